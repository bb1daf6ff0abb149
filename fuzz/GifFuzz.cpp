// The GIF reader on raw bytes, with the picture budget of the program.
#include "FuzzTarget.h"

#include "GifCodec.h"
#include "ImageFile.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GifIndices gif;
    std::string reason;
    const GifDecodeResult result =
        decodeGif(std::string_view(reinterpret_cast<const char*>(data), size), kMaxPicturePixels,
                  gif, reason);
    if (result == GifDecodeResult::ok &&
        (gif.width <= 0 || gif.height <= 0 ||
         gif.indices.size() != size_t(gif.width) * size_t(gif.height)))
        std::abort(); // a success must deliver exactly its picture
    return 0;
}
