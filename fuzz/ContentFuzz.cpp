// A content file as a user meets it through the content library's interface:
// load it, ask for the views and meshes around it and for its pictures at a
// small size.
#include "FuzzTarget.h"

#include "Api.h"
#include "velapi/VELapi.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

template <typename T> using Held = VELapi::Held<T>;

VELapi* api() {
    // Created once per process and reused for every input.
    static VELapi* instance = vel::makeApi();
    return instance;
}

template <typename T> Held<T> make(int kind) {
    // An object of another type gives an empty holder.
    return Held<T>(dynamic_cast<T*>(api()->createObject(kind)));
}

void readPicture(const VELapi::Image& image) {
    for (int channel : {VELapi::kChannelColour, VELapi::kChannelAlpha}) {
        int w = 0, h = 0;
        (void)image.imageSize(channel, w, h);
        // The reported size is ignored: each channel is asked for at 24 by 24, giving 1728 colour
        // bytes (3 per pixel) or 576 alpha bytes.
        w = h = 24;
        unsigned char* pixels = nullptr;
        if (image.getImage(pixels, 1, channel, 1, w, h)) {
            // The volatile sum keeps every pixel read from being optimised away.
            volatile unsigned sum = 0;
            const int bytes = w * h * (channel == VELapi::kChannelColour ? 3 : 1);
            for (int i = 0; i < bytes; ++i)
                sum = sum + pixels[i];
        }
        // The buffer is freed whether or not getImage succeeded.
        delete[] pixels;
    }
}

void lookAround(VELapi::Instance& instance) {
    // The last direction is the zero vector, a degenerate view.
    const double directions[][3] = {{0, -1, 0}, {1, 0, 0.3}, {0, 0, 1}, {-0.2, 0.7, -1}, {0, 0, 0}};
    for (const auto& d : directions) {
        Held<VELapi::Vector> view = make<VELapi::Vector>(VELapi::kVector);
        if (!view)
            return;
        view->set(d[0], d[1], d[2]);
        if (Held<VELapi::GeometryMesh> mesh(instance.geometryMesh(0, view.get())); mesh) {
            volatile double sum = 0;
            // Each vertex is read as three values and each face as six.
            for (int i = 0; i < mesh->vertexCount() * 3; ++i)
                sum = sum + mesh->vertices()[i];
            for (int i = 0; i < mesh->faceCount() * 6; ++i)
                sum = sum + mesh->faces()[i];
        }
        int count = 0;
        VELapi::Image** images = nullptr;
        VELapi::TextureMesh* texture = nullptr;
        if (instance.textureMesh(view.get(), count, images, texture)) {
            // At most four pictures are read, but the array is freed with its full count.
            for (int i = 0; i < count && i < 4; ++i)
                if (images[i])
                    readPicture(*images[i]);
            VELapi::freeImageArray(images, count);
            if (texture)
                texture->destroy();
        }
        if (Held<VELapi::Image> image(instance.viewImage(view.get())); image)
            readPicture(*image);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        "/tmp/photoloom-fuzz-content-" + std::to_string(::getpid()) + ".vel";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    Held<VELapi::Instance> instance = make<VELapi::Instance>(VELapi::kInstance);
    if (!instance)
        return 0;
    if (instance->loadContent(path.c_str())) {
        for (int i = 0; i < instance->parameterCount(); ++i)
            Held<VELapi::Param> param(instance->parameterAt(i));
        lookAround(*instance);
    } else {
        Held<VELapi::Status> status(instance->status());
        if (std::getenv("PHOTOLOOM_FUZZ_VERBOSE")) // to check that the seeds are read
            std::fprintf(stderr, "refused: %s\n", status->message().c_str());
    }
    return 0;
}
