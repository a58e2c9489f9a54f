// opusPacketCeltOnly: packets built by hand, one stream and several, in
// each framing code. The frames' bytes are 0x00 (a SILK configuration) and
// the last stream's first byte CELT, so that reading a length wrong lands
// on a byte that says SILK.
#include "sample/opus_packet_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kCelt = 31 << 3; // fullband CELT, 20 ms
constexpr unsigned char kSilk = 1 << 3;  // narrowband SILK, 20 ms
constexpr unsigned char kHybrid = 13 << 3;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes zeros(size_t n) {
    return Bytes(n, 0);
}

TEST(OpusPacketMode, ReadsEachStreamsConfiguration) {
    struct Case {
        const char* name;
        Bytes packet;
        int streams;
        bool celtOnly;
    };
    const Case cases[] = {
        {"one CELT stream", cat({{kCelt}, zeros(5)}), 1, true},
        {"one SILK stream", cat({{kSilk}, zeros(5)}), 1, false},
        {"one hybrid stream", cat({{kHybrid}, zeros(5)}), 1, false},
        {"a lost packet", {}, 1, false},
        {"code 0, then CELT", cat({{kCelt, 3}, zeros(3), {kCelt, 0}}), 2, true},
        {"code 0, then SILK", cat({{kCelt, 3}, zeros(3), {kSilk, 0}}), 2, false},
        {"SILK first", cat({{kSilk, 3}, zeros(3), {kCelt, 0}}), 2, false},
        // 252 and up take a second byte: 252 + 4 * 1 = 256.
        {"a two-byte length", cat({{kCelt, 252, 1}, zeros(256), {kCelt}}), 2, true},
        {"code 1: two frames of one length", cat({{kCelt | 1, 2}, zeros(4), {kCelt}}), 2, true},
        {"code 2: two lengths", cat({{kCelt | 2, 1, 2}, zeros(3), {kCelt}}), 2, true},
        {"code 3, one length", cat({{kCelt | 3, 3, 2}, zeros(6), {kCelt}}), 2, true},
        // Variable lengths (0x80) and padding (0x40): 255 means 254 and
        // another byte, so 255, 1 is 255 bytes of padding.
        {"code 3, lengths and padding",
         cat({{kCelt | 3, 0xC2, 255, 1, 1, 2}, zeros(3 + 255), {kCelt}}), 2, true},
        {"three streams", cat({{kCelt, 1, 0}, {kCelt | 2, 1, 1, 0, 0}, {kCelt, 0}}), 3, true},
        {"three streams, the second SILK", cat({{kCelt, 1, 0}, {kSilk, 1, 0}, {kCelt, 0}}), 3,
         false},
        {"a length past the end", cat({{kCelt, 10}, zeros(3)}), 2, false},
        {"no byte left for the last stream", cat({{kCelt, 2}, zeros(2)}), 2, false},
        {"a count of 0 frames", cat({{kCelt | 3, 0}, {kCelt}}), 2, false},
        {"a cut second length byte", {kCelt, 252}, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opusPacketCeltOnly(c.packet.data(), c.packet.size(), c.streams), c.celtOnly)
            << c.name;
}

} // namespace
