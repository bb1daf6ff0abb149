/*
 * Supports the RawImage tests with sanitizer settings that let huge allocations fail with null, a
 * reporter that captures error messages while it lives, deterministic noise and single-colour
 * picture generators, and readers that return one pixel or the whole sample block as a vector.
 */
#include "ImageTestSupport.h"

// Huge allocations in the memory tests must come back as null under the
// sanitizers too, as they do from the plain allocator.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

// The reporter installs itself in the initializer and keeps the one it replaced, which the
// destructor restores, so nested reporters must end in reverse order.
RecordingReporter::RecordingReporter() : previous_(setImageMessageReporter(this)) {
}

RecordingReporter::~RecordingReporter() {
    setImageMessageReporter(previous_);
}

void RecordingReporter::showError(const std::string& caption, const std::string& text) {
    messages.emplace_back(caption, text);
}

RawImage noiseImage(int width, int height, int channels, uint32_t seed) {
    RawImage image(width, height, channels, nullptr);
    // The odd multiplier keeps distinct seeds on distinct starting states, and each later step
    // stores the top byte of the state.
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint64_t i = 0; i < image.getSize(); ++i) {
        state = state * 1664525u + 1013904223u;
        image.getData()[i] = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

RawImage solidImage(int width, int height, const std::vector<uint8_t>& pixel) {
    const int channels = static_cast<int>(pixel.size());
    RawImage image(width, height, channels, nullptr);
    for (uint64_t i = 0; i < image.getSize(); ++i)
        image.getData()[i] = pixel[i % channels];
    return image;
}

std::vector<uint8_t> pixelAt(const RawImage& image, int x, int y) {
    const int c = image.getChannels();
    // The row-major offset is computed in 64 bits, and x and y are not checked, so they must lie
    // inside the picture.
    const uint8_t* p = image.getData() + (static_cast<uint64_t>(y) * image.getWidth() + x) * c;
    return {p, p + c};
}

std::vector<uint8_t> bytesOf(const RawImage& image) {
    if (image.isEmpty())
        return {};
    return {image.getData(), image.getData() + image.getSize()};
}
