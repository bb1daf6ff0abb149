// The two packets of the host link as a host (or anything that can write the
// shared section) may hand them over; what reads back must write back the same.
#include "FuzzTarget.h"

#include "HostPackets.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExternalImageData image;
    if (image.read(data, size)) {
        std::vector<uint8_t> out(image.write(nullptr));
        if (out.size() > size || image.write(out.data()) != out.size() ||
            std::memcmp(out.data(), data, out.size()) != 0)
            std::abort();
    }
    LayerData layer;
    if (layer.read(data, size)) {
        size_t written = 0;
        const auto out = layer.write(written);
        if (written > size || std::memcmp(out.get(), data, written) != 0)
            std::abort();
        (void)layer.nameText();
    }
    return 0;
}
