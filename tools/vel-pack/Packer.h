#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ContentData.h"

// Turning the user's pictures and models into content. Every operation fills
// a ContentData or returns false with one clear sentence in error; nothing is
// written to disk here.
namespace velpack {

inline constexpr int kMaxPictureSide = 8192;
inline constexpr long long kMaxTriangles = 5'000'000;
// What the content library reads back; more would make a file nobody can open.
inline constexpr long long kMaxVertices = 8'000'000;

// Called with (done, total) while long work runs.
using Progress = std::function<void(int done, int total)>;
// Called with one sentence about something repaired or left out.
using Warn = std::function<void(const std::string& message)>;

struct PictureInput {
    std::string path;
    double azimuth = 0.0;
    double elevation = 0.0;
    int frame = 0;
};

// A cutout picture with alpha (PNG or any format Qt reads) as 2D content.
[[nodiscard]] bool packPicture(const std::string& path, const std::string& name, double height,
                               vel::ContentData& out, std::string& error);

// Pictures taken around an item as 2.5D, 3D or 3.5D content. kind 0 chooses
// from the views: frames make 3.5D, elevations 3D, else 2.5D.
[[nodiscard]] bool packViews(const std::vector<PictureInput>& pictures, int kind,
                             const std::string& name, double height, vel::ContentData& out,
                             std::string& error, const Progress& progress = {});

// The pictures of a folder, named like "az045_el30_f2.png" (elevation and
// frame optional; "azimuth", "elevation", "frame" spelled out also work), or
// listed in a text file of lines "file azimuth [elevation [frame]]".
[[nodiscard]] bool listFolder(const std::string& folder, std::vector<PictureInput>& out,
                              std::string& error);
[[nodiscard]] bool readList(const std::string& listFile, std::vector<PictureInput>& out,
                            std::string& error);

// A model file that the importer reads (OBJ, glTF, FBX, DAE, ...) as 3D+
// content scaled to height and standing on the ground at the origin, with a
// soft sky light baked into its vertex colours. upAxis: the model's up axis,
// "y" (most formats), "z", "x" or any of them signed ("-y", "+z").
[[nodiscard]] bool packModel(const std::string& path, const std::string& name, double height,
                             const std::string& upAxis, vel::ContentData& out, std::string& error,
                             const Progress& progress = {}, const Warn& warn = {});

[[nodiscard]] bool validHeight(double height);

} // namespace velpack
