/*
 * Serializes and parses the two host-link packets byte by byte, low byte first, whatever the
 * machine's own byte order. The writers take each block size from its vector. The readers check
 * every stated size against the others and against the bytes available before changing any member,
 * so a rejected packet leaves the object as it was.
 */
#include "HostPackets.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Low byte first: 0x01020304 is stored as the bytes 04 03 02 01.
void put32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

} // namespace

// With a null buffer it only measures, so a caller can size the buffer first: 100 data bytes give
// 124.
size_t ExternalImageData::write(uint8_t* buffer) const {
    const size_t total = kHeaderSize + dataSize;
    if (!buffer)
        return total;
    const uint32_t header[6] = {kVersion, static_cast<uint32_t>(total), width, height, channels,
                                dataSize};
    for (int i = 0; i < 6; ++i)
        put32(buffer + 4 * i, header[i]);
    // A data block shorter than its stated size is padded with zeros rather
    // than leaving whatever the buffer held.
    const size_t have = std::min<size_t>(dataSize, data.size());
    if (have != 0)
        std::memcpy(buffer + kHeaderSize, data.data(), have);
    // dataSize - have never underflows, because have is at most dataSize.
    std::memset(buffer + kHeaderSize + have, 0, dataSize - have);
    return total;
}

bool ExternalImageData::read(const uint8_t* buffer, size_t available) {
    if (!buffer || available < kHeaderSize || get32(buffer) != kVersion)
        return false;
    const uint32_t total = get32(buffer + 4);
    const uint32_t w = get32(buffer + 8);
    const uint32_t h = get32(buffer + 12);
    const uint32_t c = get32(buffer + 16);
    const uint32_t size = get32(buffer + 20);
    // w × h × c can pass 2^64 on its way; every step is checked.
    uint64_t pixels = 0, bytes = 0;
    // Example: a 2 x 3 picture with 4 channels must state a size of 24. The same size with 3
    // channels is refused.
    if (__builtin_mul_overflow(static_cast<uint64_t>(w), static_cast<uint64_t>(h), &pixels) ||
        __builtin_mul_overflow(pixels, static_cast<uint64_t>(c), &bytes) || bytes != size)
        return false;
    // available - kHeaderSize cannot wrap, since available was checked against kHeaderSize above.
    if (static_cast<uint64_t>(total) != kHeaderSize + static_cast<uint64_t>(size) ||
        size > available - kHeaderSize)
        return false;
    width = w;
    height = h;
    channels = c;
    dataSize = size;
    data.assign(buffer + kHeaderSize, buffer + kHeaderSize + size);
    return true;
}

// The stored name keeps a terminating zero and nameSize counts it, so "ab" gives 3 bytes.
void LayerData::setName(const std::string& text) {
    name.assign(text.begin(), text.end());
    name.push_back(0);
    nameSize = static_cast<uint32_t>(name.size());
}

// strnlen stops at the first zero or at the vector's end, so a name read without its terminator
// still yields its text.
std::string LayerData::nameText() const {
    if (name.empty())
        return {};
    return std::string(reinterpret_cast<const char*>(name.data()),
                       strnlen(reinterpret_cast<const char*>(name.data()), name.size()));
}

std::unique_ptr<uint8_t[]> LayerData::write(size_t& size) const {
    // Block sizes come from the vectors rather than from the stored size fields, so the header
    // always matches the blocks written.
    size = kHeaderSize + name.size() + picture.size() + shadow.size() + fourth.size();
    auto buffer = std::make_unique<uint8_t[]>(size);
    const uint32_t header[16] = {version,
                                 static_cast<uint32_t>(size),
                                 static_cast<uint32_t>(name.size()),
                                 pictureWidth,
                                 pictureHeight,
                                 pictureX,
                                 pictureY,
                                 pictureChannels,
                                 static_cast<uint32_t>(picture.size()),
                                 shadowWidth,
                                 shadowHeight,
                                 shadowX,
                                 shadowY,
                                 shadowChannels,
                                 static_cast<uint32_t>(shadow.size()),
                                 static_cast<uint32_t>(fourth.size())};
    for (int i = 0; i < 16; ++i)
        put32(buffer.get() + 4 * i, header[i]);
    uint8_t* at = buffer.get() + kHeaderSize;
    for (const std::vector<uint8_t>* block : {&name, &picture, &shadow, &fourth}) {
        if (!block->empty())
            std::memcpy(at, block->data(), block->size());
        at += block->size();
    }
    return buffer;
}

bool LayerData::read(const uint8_t* buffer, size_t available) {
    if (!buffer || available < kHeaderSize || get32(buffer) != kVersion)
        return false;
    uint32_t h[16];
    for (int i = 0; i < 16; ++i)
        h[i] = get32(buffer + 4 * i);
    // Summed in 64 bits so that four large 32-bit sizes cannot wrap to a small total.
    const uint64_t blocks = static_cast<uint64_t>(h[2]) + h[8] + h[14] + h[15];
    // The stated total must equal the header plus the blocks: a 3-byte name and a 12-byte picture
    // require a total of 79.
    if (blocks > available - kHeaderSize || h[1] != kHeaderSize + blocks)
        return false;
    version = h[0];
    totalSize = h[1];
    nameSize = h[2];
    pictureWidth = h[3];
    pictureHeight = h[4];
    pictureX = h[5];
    pictureY = h[6];
    pictureChannels = h[7];
    pictureSize = h[8];
    shadowWidth = h[9];
    shadowHeight = h[10];
    shadowX = h[11];
    shadowY = h[12];
    shadowChannels = h[13];
    shadowSize = h[14];
    fourthSize = h[15];
    const uint8_t* at = buffer + kHeaderSize;
    // Each block takes its stated count of bytes in header order. The check above keeps every read
    // inside available.
    for (auto [block, n] : {std::pair{&name, nameSize}, std::pair{&picture, pictureSize},
                            std::pair{&shadow, shadowSize}, std::pair{&fourth, fourthSize}}) {
        block->assign(at, at + n);
        at += n;
    }
    return true;
}
