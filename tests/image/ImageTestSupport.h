#pragma once

#include "ImageMessages.h"
#include "RawImage.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Records the messages the picture code reports while it is installed, and
// puts the previous reporter back when it goes.
class RecordingReporter : public ImageMessageReporter {
public:
    RecordingReporter();
    ~RecordingReporter() override;
    void showError(const std::string& caption, const std::string& text) override;

    std::vector<std::pair<std::string, std::string>> messages;

private:
    ImageMessageReporter* previous_ = nullptr;
};

// A picture whose samples follow a fixed pseudo-random sequence.
RawImage noiseImage(int width, int height, int channels, uint32_t seed = 1);
// A picture of one colour; `pixel` holds `channels` samples.
RawImage solidImage(int width, int height, const std::vector<uint8_t>& pixel);
// The samples of pixel (x, y).
std::vector<uint8_t> pixelAt(const RawImage& image, int x, int y);
// The whole block as a vector, for comparisons.
std::vector<uint8_t> bytesOf(const RawImage& image);
