/*
 * Tests two binary packet formats, an external image and a layer. Each is written as a
 * little-endian header followed by data blocks. Reading back checks the version, the sizes and the
 * buffer length. Damaged input must be rejected without changing the object being read into. A
 * helper reads a 32-bit little-endian field at a byte offset, whatever the machine's byte order.
 */
#include "HostPackets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Puts the four bytes together lowest first. The top byte is cast to uint32_t before shifting so
// that the shift into bit 31 is not made on a signed int.
uint32_t at(const uint8_t* p, size_t offset) {
    return p[offset] | p[offset + 1] << 8 | p[offset + 2] << 16 |
           static_cast<uint32_t>(p[offset + 3]) << 24;
}

// The header is six 32-bit fields, 24 bytes: version 1, total size 30, width 2, height 1, channels
// 3 and data size 6. The 6 data bytes follow. Writing to a null buffer only returns the size.
TEST(ExternalImageData, WritesTheLittleEndianLayoutAndReadsItBack) {
    ExternalImageData image;
    image.width = 2;
    image.height = 1;
    image.channels = 3;
    image.dataSize = 6;
    image.data = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(image.write(nullptr), 30u);
    std::vector<uint8_t> buffer(30);
    ASSERT_EQ(image.write(buffer.data()), 30u);
    EXPECT_EQ(at(buffer.data(), 0), 1u);
    EXPECT_EQ(at(buffer.data(), 4), 30u);
    EXPECT_EQ(at(buffer.data(), 8), 2u);
    EXPECT_EQ(at(buffer.data(), 12), 1u);
    EXPECT_EQ(at(buffer.data(), 16), 3u);
    EXPECT_EQ(at(buffer.data(), 20), 6u);
    EXPECT_EQ(buffer[29], 6);

    ExternalImageData back;
    ASSERT_TRUE(back.read(buffer.data(), buffer.size()));
    EXPECT_EQ(back.data, image.data);
    EXPECT_EQ(back.width, 2u);
}

struct BadImage {
    const char* name;
    size_t offset;
    uint32_t value;
    size_t available;
};

void PrintTo(const BadImage& c, std::ostream* os) {
    *os << c.name;
}

class ExternalImageDamaged : public ::testing::TestWithParam<BadImage> {};

// A 2 by 2 single-channel picture makes a 28 byte packet. Each case overwrites one header field or
// shortens the available length. The read must then fail and leave the width at 77 with no data.
TEST_P(ExternalImageDamaged, IsRejectedAndLeavesTheObjectUnchanged) {
    ExternalImageData image;
    image.width = image.height = 2;
    image.channels = 1;
    image.dataSize = 4;
    image.data = {9, 9, 9, 9};
    std::vector<uint8_t> buffer(28);
    image.write(buffer.data());
    const uint32_t v = GetParam().value;
    std::memcpy(buffer.data() + GetParam().offset, &v, 4);
    ExternalImageData target;
    target.width = 77;
    EXPECT_FALSE(target.read(buffer.data(), GetParam().available));
    EXPECT_EQ(target.width, 77u);
    EXPECT_TRUE(target.data.empty());
}

// For example, size_disagrees sets the width to 3, so 3 × 2 × 1 = 6 no longer matches the data
// size of 4. total_too_small claims 24 bytes, the header alone, although the data needs 4 more.
INSTANTIATE_TEST_SUITE_P(Cases, ExternalImageDamaged,
                         ::testing::Values(BadImage{"version", 0, 2, 28},
                                           BadImage{"size_beyond_buffer", 20, 4000, 28},
                                           BadImage{"size_disagrees", 8, 3, 28},
                                           BadImage{"short_buffer", 8, 2, 27},
                                           BadImage{"overflowing_dims", 8, 0x80000000u, 28},
                                           BadImage{"total_too_large", 4, 29, 28},
                                           BadImage{"total_too_small", 4, 24, 28}),
                         [](const auto& info) { return info.param.name; });

TEST(ExternalImageData, SizesWhoseProductWrapsPast64BitsAreRejected) {
    // 2^31 x 2^31 x 4 is 2^64, which a plain 64-bit product makes 0: an
    // empty data block would pass as a picture of 4 billion rows.
    std::vector<uint8_t> buffer(ExternalImageData::kHeaderSize);
    const uint32_t header[6] = {1, 24, 0x80000000u, 0x80000000u, 4, 0};
    std::memcpy(buffer.data(), header, sizeof header);
    ExternalImageData target;
    EXPECT_FALSE(target.read(buffer.data(), buffer.size()));
    // The rejected read leaves the width at its default 0.
    EXPECT_EQ(target.width, 0u);
    // The control: an honest empty picture is read.
    const uint32_t empty[6] = {1, 24, 0, 7, 3, 0};
    std::memcpy(buffer.data(), empty, sizeof empty);
    // A width of 0 with a data size of 0 is consistent, so this header is accepted and its height
    // of 7 is taken.
    EXPECT_TRUE(target.read(buffer.data(), buffer.size()));
    EXPECT_EQ(target.height, 7u);
}

// The packet is a 64 byte header, then the name with its terminating zero (3 bytes for "Ab"), the
// 4 picture bytes and the 1 shadow byte: 72 in all. The name length field at offset 8 counts the
// zero.
TEST(LayerData, WritesTheHeaderAndBlocksInOrder) {
    LayerData layer;
    layer.setName("Ab");
    layer.pictureWidth = 1;
    layer.pictureHeight = 1;
    layer.pictureX = static_cast<uint32_t>(-5);
    layer.pictureY = 7;
    layer.pictureChannels = 4;
    layer.picture = {1, 2, 3, 4};
    layer.pictureSize = 4;
    layer.shadow = {8};
    layer.shadowSize = 1;
    layer.shadowChannels = 1;
    size_t size = 0;
    auto buffer = layer.write(size);
    ASSERT_EQ(size, 64u + 3u + 4u + 1u);
    const uint8_t* p = buffer.get();
    EXPECT_EQ(at(p, 0), 1u);
    EXPECT_EQ(at(p, 4), size);
    EXPECT_EQ(at(p, 8), 3u);
    EXPECT_EQ(at(p, 20), 0xfffffffbu);
    EXPECT_EQ(at(p, 24), 7u);
    EXPECT_EQ(at(p, 28), 4u);
    EXPECT_EQ(at(p, 32), 4u);
    EXPECT_EQ(at(p, 52), 1u);
    EXPECT_EQ(at(p, 56), 1u);
    EXPECT_EQ(at(p, 60), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 64)), "Ab");
    EXPECT_EQ(p[67], 1);
    EXPECT_EQ(p[71], 8);

    LayerData back;
    ASSERT_TRUE(back.read(p, size));
    EXPECT_EQ(back.nameText(), "Ab");
    EXPECT_EQ(back.picture, layer.picture);
    EXPECT_EQ(back.shadow, layer.shadow);
    // pictureX is stored unsigned, so the cast back to int32_t recovers -5.
    EXPECT_EQ(static_cast<int32_t>(back.pictureX), -5);
    // One byte short of the recorded total is refused.
    EXPECT_FALSE(back.read(p, size - 1));
}

} // namespace
