// vel-starter: makes the placement object and the starter content library
// from the procedural models in this folder. Run at build time:
//   vel-starter OUTPUT_FOLDER  (writes OUTPUT_FOLDER/setup.vel and OUTPUT_FOLDER/VEL/*.vel)
#include <QDir>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ContentFile.h"
#include "Models.h"
#include "Raster.h"

namespace {

using starter::Frame;
using starter::Model;
using starter::ViewAngle;

// One picture to render: the camera angle, the animation frame it is filed under, and the model,
// which must outlive the request.
struct ViewRequest {
    ViewAngle angle;
    int frame = 0;
    const Model* model = nullptr;
};

double topOf(const Model& model) {
    // Starts at 0, so a model lying wholly below the ground gives 0.
    double top = 0;
    for (const auto& t : model.mesh.triangles)
        for (const auto& p : t.p)
            top = std::max(top, p.z);
    return top;
}

vel::EncodedPicture encode(const QImage& image, bool alpha) {
    // Packs the rows into one contiguous buffer of width * 4 bytes per row for the PNG encoder;
    // alpha tells the encoder whether to keep the alpha channel.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<unsigned char> bytes(std::size_t(rgba.width()) * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y)
        std::copy_n(rgba.constScanLine(y), rgba.width() * 4,
                    bytes.data() + std::size_t(y) * rgba.width() * 4);
    vel::EncodedPicture picture;
    picture.bytes = vel::encodePng(bytes.data(), rgba.width(), rgba.height(), alpha);
    picture.hasAlpha = alpha;
    picture.width = rgba.width();
    picture.height = rgba.height();
    return picture;
}

// Image-set content: every view rendered into one shared frame.
vel::ContentData imageSet(vel::ContentKind kind, const std::string& name,
                          const std::vector<ViewRequest>& views, int targetHeight) {
    // Parallel lists, so frameFor can fit one frame around every view of every model in the set.
    std::vector<const starter::Mesh*> meshes;
    std::vector<ViewAngle> angles;
    for (const auto& v : views) {
        meshes.push_back(&v.model->mesh);
        angles.push_back(v.angle);
    }
    // targetHeight is the picture's height: items seen from above are made
    // smaller in it than their own height would make them.
    Frame frame = starter::frameFor(meshes, angles, targetHeight);
    // Views from above can make the frame taller than asked, so the target is scaled back by the
    // overshoot: at 1024, a frame 1400 high gives 1024 * 1024 / 1400 = 748, and the new picture
    // comes out near 1024 again. Up to 8 pixels over is accepted.
    if (frame.height > targetHeight + 8)
        frame = starter::frameFor(meshes, angles, targetHeight * targetHeight / frame.height);
    vel::ContentData data;
    data.kind = kind;
    data.name = name;
    // The height of the first view's model, rounded to a tenth of an inch: 67.96 becomes 68.0.
    data.realHeight = std::round(topOf(*views.front().model) * 10) / 10;
    // Views are rendered and encoded on every core: the build waits for them.
    data.pictures.resize(views.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each next++ hands out one index atomically, so every view is rendered exactly once, by
        // whichever thread takes it.
        for (std::size_t i = next++; i < views.size(); i = next++)
            data.pictures[i] = encode(starter::render(views[i].model->mesh, views[i].model->paints,
                                                      views[i].angle, frame),
                                      true);
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may report 0; the clamp gives 1 to 8 threads, counting the calling
    // thread, which works too.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();
    // Every view shares the one frame, so each records the same foot point and scale; picture p
    // belongs to view p.
    for (std::size_t p = 0; p < views.size(); ++p) {
        const ViewRequest& v = views[p];
        vel::ViewInfo info;
        info.azimuth = v.angle.azimuth;
        info.elevation = v.angle.elevation;
        info.frame = v.frame;
        info.picture = int(p);
        info.footX = frame.originX;
        info.footY = frame.originY;
        info.inchesPerPixel = 1.0 / frame.pixelsPerInch;
        data.views.push_back(info);
    }
    return data;
}

// Textured content: the model's triangles, one banded texture per material.
vel::ContentData textured(const std::string& name, const Model& model) {
    vel::ContentData data;
    data.kind = vel::ContentKind::k3DPlus;
    data.name = name;
    data.realHeight = std::round(topOf(model) * 10) / 10;
    for (const auto& paint : model.paints)
        data.pictures.push_back(encode(starter::bandedTexture(paint, 64), false));
    for (const auto& t : model.mesh.triangles) {
        // Picks one band per triangle from its face normal, which need not be unit length here.
        const int band = starter::bandFor(starter::cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
        // Three doubles per vertex, so this is the index of the next vertex; vertices are never
        // shared between triangles.
        const int base = int(data.mesh.vertices.size() / 3);
        for (int k = 0; k < 3; ++k) {
            data.mesh.vertices.insert(data.mesh.vertices.end(), {t.p[k].x, t.p[k].y, t.p[k].z});
            // Maps the triangle's v into its band, a quarter of the texture, inset 2 percent at
            // each edge: band 2 with v 0.5 gives (2 + 0.02 + 0.48) / 4 = 0.625.
            const double v = (band + 0.02 + 0.96 * std::clamp(t.v[k], 0.0, 1.0)) / 4.0;
            data.mesh.texCoords.insert(data.mesh.texCoords.end(),
                                       {std::clamp(t.u[k], 0.0, 1.0), v});
            data.mesh.triangles.push_back(base + k);
        }
        // A picture index for each triangle; pictures were pushed in paint order, so material k
        // uses picture k.
        data.mesh.trianglePicture.push_back(t.material);
    }
    return data;
}

// The placement object. Calibration takes its whole picture as the object, so
// the picture is exactly the figure, feet to crown, without a border, and its
// height is a whole number of inches (the model is stretched to it).
vel::ContentData placementObject(Model model, int pictureHeight) {
    double bottom = 1e300;
    for (const auto& t : model.mesh.triangles)
        for (const auto& p : t.p)
            bottom = std::min(bottom, p.z);
    const double top = topOf(model);
    // Rounds to whole inches: a figure 67.6 high becomes 68, and the loop below stretches z so the
    // soles sit at 0 and the crown at exactly that height.
    const double inches = std::round(top - bottom);
    double half = 0;
    for (auto& t : model.mesh.triangles)
        for (auto& p : t.p) {
            p.z = (p.z - bottom) * inches / (top - bottom); // the soles on the ground
            // The widest reach along x, which is the picture's horizontal axis at azimuth 0.
            half = std::max(half, std::abs(p.x));
        }
    Frame frame;
    // For example, 360 pixels over 68 inches is about 5.29 pixels an inch; unlike frameFor, this
    // leaves no margin.
    frame.pixelsPerInch = pictureHeight / inches;
    frame.height = pictureHeight;
    frame.width = int(std::ceil(2 * half * frame.pixelsPerInch));
    frame.originX = frame.width / 2.0;
    // The ground point is the bottom edge, so the soles sit on the last row.
    frame.originY = pictureHeight;
    vel::ContentData data;
    data.kind = vel::ContentKind::k2D;
    data.name = "Ondrelle";
    data.realHeight = inches;
    data.pictures.push_back(
        encode(starter::render(model.mesh, model.paints, ViewAngle{0, 0}, frame), true));
    vel::ViewInfo info;
    info.picture = 0;
    info.footX = frame.originX;
    info.footY = frame.originY;
    info.inchesPerPixel = 1.0 / frame.pixelsPerInch;
    data.views.push_back(info);
    return data;
}

bool save(const vel::ContentData& data, const QString& path) {
    std::string error;
    // On failure, prints the writer's message and returns false; main then writes no further
    // files.
    if (!vel::writeContentFile(data, path.toStdString(), error)) {
        std::fprintf(stderr, "vel-starter: error: %s\n", error.c_str());
        return false;
    }
    std::printf("wrote %s (%zu pictures)\n", qPrintable(path), data.pictures.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Set before the application is made, so Qt picks the offscreen platform and needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Wrong usage returns 2; a folder that cannot be made or a failed write returns 1.
    if (argc != 2) {
        std::fprintf(stderr, "Usage: vel-starter OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath("VEL")) {
        std::fprintf(stderr, "vel-starter: error: cannot create %s/VEL\n", argv[1]);
        return 1;
    }

    // Every picture at least kPictureHeight pixels high: sharp on a full-size photograph.
    constexpr int kPictureHeight = 1024;
    // The same standing model feeds both the placement object, which takes a copy, and the
    // one-view library item.
    const Model standing = starter::person(0, false);
    const vel::ContentData ondrelle = imageSet(vel::ContentKind::k2D, "Ondrelle",
                                               {{ViewAngle{0, 0}, 0, &standing}}, kPictureHeight);

    const Model treeModel = starter::tree();
    std::vector<ViewRequest> treeViews;
    // Twelve views 30 degrees apart, all at ground level and all frame 0.
    for (int i = 0; i < 12; ++i)
        treeViews.push_back({ViewAngle{30.0 * i, 0}, 0, &treeModel});

    // From the ground up to looking down on it from a few feet away at a
    // standing eye height.
    const Model crateModel = starter::crate();
    std::vector<ViewRequest> crateViews;
    // Four elevations times eight azimuths make 32 views, all frame 0.
    for (double elevation : {0.0, 20.0, 40.0, 60.0})
        for (int i = 0; i < 8; ++i)
            crateViews.push_back({ViewAngle{45.0 * i, elevation}, 0, &crateModel});

    // Filled completely before walkViews takes pointers into it; a later push_back could move the
    // models.
    std::vector<Model> steps;
    for (int f = 0; f < 4; ++f)
        steps.push_back(starter::person(f / 4.0, true));
    std::vector<ViewRequest> walkViews;
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 8; ++i)
            walkViews.push_back({ViewAngle{45.0 * i, 0}, f, &steps[std::size_t(f)]});

    // Each && stops at the first failed save, so later files are not written.
    bool ok = save(placementObject(standing, 360), out.filePath("setup.vel"));
    ok = ok && save(ondrelle, out.filePath("VEL/ondrelle.vel"));
    ok = ok && save(imageSet(vel::ContentKind::k25D, "Tree", treeViews, kPictureHeight),
                    out.filePath("VEL/tree.vel"));
    ok = ok && save(imageSet(vel::ContentKind::k3D, "Crate", crateViews, kPictureHeight),
                    out.filePath("VEL/crate.vel"));
    ok = ok && save(imageSet(vel::ContentKind::k35D, "Walking Person", walkViews, kPictureHeight),
                    out.filePath("VEL/walking-person.vel"));
    ok = ok && save(textured("Bench", starter::bench()), out.filePath("VEL/bench.vel"));
    ok = ok &&
         save(textured("Street Lamp", starter::streetLamp()), out.filePath("VEL/street-lamp.vel"));
    return ok ? 0 : 1;
}
