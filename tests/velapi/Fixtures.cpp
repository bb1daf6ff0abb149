/*
 * Builds small content files for the tests, one for each content kind, writes each into the given
 * folder and returns its path. picture() encodes an RGBA image whose body is inset 4 pixels inside
 * a transparent border. addView() appends such a picture together with a view that points at it by
 * index. save() writes the whole ContentData and aborts the test process if writing fails, so
 * every returned path names a file that was written.
 */
#include "Fixtures.h"

#include <cstdlib>
#include <vector>

#include "ContentData.h"
#include "ContentFile.h"

namespace fixtures {
namespace {

vel::EncodedPicture picture(int red, int green, int blue, int width = kPictureWidth, int height = kPictureHeight)
{
    // Zero-filled, so the border stays fully transparent, alpha included. Only rows and columns 4
    // .. size-5 get the body, so a 24 x 48 picture has a 16 x 40 body.
    std::vector<unsigned char> rgba(std::size_t(width) * height * 4, 0);
    for (int y = 4; y < height - 4; ++y)
        for (int x = 4; x < width - 4; ++x) {
            unsigned char* p = &rgba[(std::size_t(y) * width + x) * 4];
            p[0] = static_cast<unsigned char>(red);
            p[1] = static_cast<unsigned char>(green);
            p[2] = static_cast<unsigned char>(blue);
            p[3] = 255;
        }
    vel::EncodedPicture result;
    result.bytes = vel::encodePng(rgba.data(), width, height, true);
    return result;
}

void addView(vel::ContentData& data, double azimuth, double elevation, int frame, int azIndex, int elIndex)
{
    // Each channel is an index scaled and offset by 1, so index 0 still differs from the all-zero
    // border. The largest channel used is 20 x 7 + 1 = 141, which fits a byte.
    data.pictures.push_back(picture(20 * azIndex + 1, 40 * frame + 1, 100 * elIndex + 1));
    vel::ViewInfo view;
    view.azimuth = azimuth;
    view.elevation = elevation;
    view.frame = frame;
    // The picture pushed just above is the last one, so its index is size - 1.
    view.picture = int(data.pictures.size()) - 1;
    view.footX = kPictureWidth / 2.0;
    view.footY = kPictureHeight - 4;  // the body's lowest row stands on the ground
    // The body spans kPictureHeight - 8 = 40 rows, so the default 68-inch make2D gives 68 / 40 =
    // 1.7 inches per pixel.
    view.inchesPerPixel = data.realHeight / (kPictureHeight - 8);
    data.views.push_back(view);
}

std::string save(const vel::ContentData& data, const std::string& path)
{
    std::string error;
    if (!vel::writeContentFile(data, path, error))
        std::abort();
    return path;
}

}  // namespace

std::string make2D(const std::string& folder, double realHeight)
{
    vel::ContentData data;
    data.kind = vel::ContentKind::k2D;
    data.name = "Flat";
    data.realHeight = realHeight;
    addView(data, 0, 0, 0, 0, 0);
    return save(data, folder + "/flat.vel");
}

std::string make25D(const std::string& folder)
{
    vel::ContentData data;
    data.kind = vel::ContentKind::k25D;
    data.name = "Turntable";
    data.realHeight = 40;
    for (int i = 0; i < 8; ++i)
        addView(data, 45.0 * i, 0, 0, i, 0);
    return save(data, folder + "/turntable.vel");
}

std::string make3D(const std::string& folder)
{
    vel::ContentData data;
    data.kind = vel::ContentKind::k3D;
    data.name = "Sphere views";
    data.realHeight = 30;
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 4; ++i)
            addView(data, 90.0 * i, 60.0 * e, 0, i, e);
    return save(data, folder + "/views3d.vel");
}

std::string make35D(const std::string& folder)
{
    vel::ContentData data;
    data.kind = vel::ContentKind::k35D;
    data.name = "Walker";
    data.realHeight = 70;
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i)
            addView(data, 90.0 * i, 0, f, i, 0);
    return save(data, folder + "/walker.vel");
}

std::string make3DPlus(const std::string& folder)
{
    vel::ContentData data;
    data.kind = vel::ContentKind::k3DPlus;
    data.name = "Cube";
    data.realHeight = 10;
    data.pictures.push_back(picture(200, 10, 10, 8, 8));
    data.pictures.push_back(picture(10, 200, 10, 16, 8));
    data.pictures[0].hasAlpha = false;
    data.pictures[1].oneSided = true;
    const double c[8][3] = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0},
                            {-5, -5, 10}, {5, -5, 10}, {5, 5, 10}, {-5, 5, 10}};
    for (const auto& v : c) {
        data.mesh.vertices.insert(data.mesh.vertices.end(), {v[0], v[1], v[2]});
        // Texture u is 1 on the +x side and 0 on the -x side; v is 0 at the top (z = 10) and 1 at
        // the bottom (z = 0).
        data.mesh.texCoords.insert(data.mesh.texCoords.end(), {v[0] > 0 ? 1.0 : 0.0, v[2] > 0 ? 0.0 : 1.0});
    }
    const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (int q = 0; q < 6; ++q) {
        const int* f = quads[q];
        // Each quad is split along its f0-f2 diagonal into two triangles that keep the quad's
        // corner order.
        data.mesh.triangles.insert(data.mesh.triangles.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
        // Each triangle gets one picture index. The first three quads (bottom, top and the y = -5
        // side) use picture 0, and the other three use picture 1.
        data.mesh.trianglePicture.insert(data.mesh.trianglePicture.end(), {q < 3 ? 0 : 1, q < 3 ? 0 : 1});
    }
    return save(data, folder + "/cube.vel");
}

}  // namespace fixtures
