#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The packets that cross the host link's shared section. Every integer is
// an unsigned 32-bit little-endian value; pixels are in RawImage layout.

// A photograph from the host: a 24-byte header (version 1, total size,
// width, height, channels, data size) followed by the pixels.
class ExternalImageData {
public:
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kHeaderSize = 24;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    uint32_t dataSize = 0;
    std::vector<uint8_t> data;

    // Writes the packet into buffer when given one; returns the total size.
    size_t write(uint8_t* buffer) const;
    // Reads a packet of version 1 whose sizes agree with each other (data
    // size = width × height × channels, total = 24 + data size) and with the
    // bytes available; otherwise leaves this unchanged and returns false.
    [[nodiscard]] bool read(const uint8_t* buffer, size_t available);
};

// One layer for the host: a 64-byte header of sixteen values followed by the
// name (zero-terminated), the picture, the shadow and an empty fourth block.
class LayerData {
public:
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kHeaderSize = 64;

    uint32_t version = kVersion;
    uint32_t totalSize = kHeaderSize;
    uint32_t nameSize = 0;
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    uint32_t pictureX = 0; // signed positions travel as their two's complement
    uint32_t pictureY = 0;
    uint32_t pictureChannels = 0;
    uint32_t pictureSize = 0;
    uint32_t shadowWidth = 0;
    uint32_t shadowHeight = 0;
    uint32_t shadowX = 0;
    uint32_t shadowY = 0;
    uint32_t shadowChannels = 0;
    uint32_t shadowSize = 0;
    uint32_t fourthSize = 0;
    std::vector<uint8_t> name; // with its terminating zero
    std::vector<uint8_t> picture;
    std::vector<uint8_t> shadow;
    std::vector<uint8_t> fourth;

    void setName(const std::string& text);
    std::string nameText() const;
    // A new buffer holding the packet; size receives its length.
    std::unique_ptr<uint8_t[]> write(size_t& size) const;
    // Reads a packet of version 1 whose block sizes fit the bytes available;
    // otherwise leaves this unchanged and returns false.
    [[nodiscard]] bool read(const uint8_t* buffer, size_t available);
};
