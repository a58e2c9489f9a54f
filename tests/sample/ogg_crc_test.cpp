// oggCrc against the checksum computed a bit at a time from its
// definition, over lengths around every step of the folding, in one piece
// and in several, and against libogg's own on a page.

#include "sample/ogg_crc.h"

#include <ogg/ogg.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// CRC-32 with polynomial 0x04C11DB7, first bit most significant, from 0.
uint32_t bitByBit(uint32_t crc, const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::vector<unsigned char> noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

TEST(OggCrc, IsTheChecksumBitByBit) {
    std::printf("carry-less multiplication: %s\n", oggCrcIsFast() ? "yes" : "no");
    const std::vector<unsigned char> bytes = noise(70000, 1);
    // Every length up to a few folds of 64 bytes, then long ones with every
    // remainder of 16, from aligned and unaligned starts.
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 300; ++n)
        sizes.push_back(n);
    for (size_t n = 65000; n < 65032; ++n)
        sizes.push_back(n);
    for (const size_t start : {0u, 1u, 7u, 13u})
        for (const size_t size : sizes)
            for (const uint32_t from : {0u, 0xFFFFFFFFu, 0x80000001u}) {
                ASSERT_EQ(oggCrc(from, bytes.data() + start, size),
                          bitByBit(from, bytes.data() + start, size))
                    << "start " << start << ", " << size << " bytes, from " << from;
            }
}

TEST(OggCrc, InPiecesAsInOne) {
    const std::vector<unsigned char> bytes = noise(5000, 2);
    const uint32_t whole = oggCrc(0, bytes.data(), bytes.size());
    for (const size_t cut : {1u, 15u, 16u, 63u, 64u, 65u, 1000u, 4999u}) {
        const uint32_t first = oggCrc(0, bytes.data(), cut);
        EXPECT_EQ(oggCrc(first, bytes.data() + cut, bytes.size() - cut), whole) << cut;
    }
}

TEST(OggCrc, IsLiboggsOnAPage) {
    std::vector<unsigned char> header = noise(27 + 255, 3);
    std::vector<unsigned char> body = noise(255 * 255, 4);
    header[26] = 255;
    ogg_page page{header.data(), static_cast<long>(header.size()), body.data(),
                  static_cast<long>(body.size())};
    ogg_page_checksum_set(&page); // zeros the field, then writes the checksum there
    const uint32_t stored =
        header[22] | header[23] << 8 | header[24] << 16 | static_cast<uint32_t>(header[25]) << 24;
    header[22] = header[23] = header[24] = header[25] = 0;
    const uint32_t crc = oggCrc(oggCrc(0, header.data(), header.size()), body.data(), body.size());
    EXPECT_EQ(crc, stored);
}

} // namespace
