/*
 * Builds a sphere mesh of radius 36 resting on the ground at z = 0, with a 64 x 64 gradient
 * picture, and aborts rather than return a path when the content file cannot be written.
 */
#pragma once

#include "ContentFile.h"

#include <QDir>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// A textured 3D+ sphere 72 inches across standing on the ground, of
// 2 x 100 x 100 = 20 000 triangles, written to a temporary content file
// named `name`; its path.
inline std::string sphereContent(const std::string& name) {
    // Both the ring count (theta) and the segment count (phi); the grid holds 101 x 101 = 10 201
    // vertices.
    constexpr int kSlices = 100;
    vel::ContentData data;
    data.kind = vel::ContentKind::k3DPlus;
    data.name = "Sphere";
    data.realHeight = 72;
    std::vector<unsigned char> rgba(64 * 64 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Red follows the pixel's column (0 to 252 in steps of 4) and blue its row, so texture
        // coordinates show as a gradient.
        rgba[i] = static_cast<unsigned char>(i / 4 % 64 * 4);
        rgba[i + 1] = 120;
        rgba[i + 2] = static_cast<unsigned char>(i / 256 * 4);
        rgba[i + 3] = 255;
    }
    vel::EncodedPicture picture;
    picture.bytes = vel::encodePng(rgba.data(), 64, 64, false);
    picture.hasAlpha = false;
    data.pictures.push_back(picture);
    for (int i = 0; i <= kSlices; ++i)
        for (int j = 0; j <= kSlices; ++j) {
            // Theta 0 is the top (z = 72) and theta pi the ground contact (z = 0); phi 0 and 2 pi
            // give duplicate seam vertices so u can run from 0 to 1.
            const double theta = M_PI * i / kSlices, phi = 2 * M_PI * j / kSlices;
            data.mesh.vertices.insert(data.mesh.vertices.end(),
                                      {36 * std::sin(theta) * std::cos(phi),
                                       36 * std::sin(theta) * std::sin(phi),
                                       36 + 36 * std::cos(theta)});
            data.mesh.texCoords.insert(data.mesh.texCoords.end(),
                                       {double(j) / kSlices, double(i) / kSlices});
        }
    for (int i = 0; i < kSlices; ++i)
        for (int j = 0; j < kSlices; ++j) {
            // For i = 0, j = 0: a = 0, b = 1, c = 101, d = 102, the quad between two neighbouring
            // rings and columns.
            const int a = i * (kSlices + 1) + j, b = a + 1, c = a + kSlices + 1, d = c + 1;
            data.mesh.triangles.insert(data.mesh.triangles.end(), {a, c, b, b, c, d});
            // One picture index per triangle, two per quad, all on picture 0.
            data.mesh.trianglePicture.insert(data.mesh.trianglePicture.end(), {0, 0});
        }
    const std::string path = QDir::tempPath().toStdString() + "/" + name;
    std::string error;
    if (!vel::writeContentFile(data, path, error))
        std::abort();
    return path;
}
