#pragma once

#include <string>

// Small content files made in code for the tests. Pictures encode which view
// they show: red = 20 x azimuth index + 1, green = 40 x frame + 1,
// blue = 100 x elevation index + 1; a picture is W x H with an opaque body
// inset by 4 pixels and a transparent border.
namespace fixtures {

inline constexpr int kPictureWidth = 24;
inline constexpr int kPictureHeight = 48;

std::string make2D(const std::string& folder, double realHeight = 68.0);
std::string make25D(const std::string& folder);          // 8 azimuths, 45 degrees apart
std::string make3D(const std::string& folder);           // 4 azimuths x elevations 0, 60
std::string make35D(const std::string& folder);          // 4 azimuths x 3 frames
std::string make3DPlus(const std::string& folder);       // a 10-inch cube, two pictures

}  // namespace fixtures
