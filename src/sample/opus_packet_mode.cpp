// opusPacketCeltOnly: the mode of each stream's packet in an Opus packet,
// read from the framing alone.
#include "sample/opus_packet_mode.h"

namespace {

// A packet's first byte says its mode: configurations 16 to 31 are CELT
// only, the others SILK or hybrid.
bool celtOnlyToc(unsigned char toc) {
    return (toc >> 3) >= 16;
}

// One frame length of a packet's framing: one byte below 252, else two.
bool frameLength(const unsigned char*& at, const unsigned char* end, size_t& length) {
    if (at >= end) return false;
    if (*at < 252) {
        length = *at++;
        return true;
    }
    if (end - at < 2) return false;
    length = at[0] + 4u * at[1];
    at += 2;
    return true;
}

// The bytes of a self-delimited packet (every stream but the last of a
// multistream packet: the usual framing with the last frame's length
// written too); 0 when the bytes do not hold one.
size_t selfDelimitedBytes(const unsigned char* data, size_t bytes) {
    if (bytes < 1) return 0;
    const unsigned char* end = data + bytes;
    const unsigned char* at = data + 1;
    size_t body = 0;
    size_t length = 0;
    switch (data[0] & 3) {
    case 0: // one frame
        if (!frameLength(at, end, body)) return 0;
        break;
    case 1: // two frames of one length
        if (!frameLength(at, end, length)) return 0;
        body = 2 * length;
        break;
    case 2: // two frames, each length written
        if (!frameLength(at, end, body) || !frameLength(at, end, length)) return 0;
        body += length;
        break;
    default: { // a count of frames, padding, each or one length written
        if (at >= end) return 0;
        const unsigned count = *at & 0x3f;
        const bool padded = (*at & 0x40) != 0;
        const bool variable = (*at & 0x80) != 0;
        ++at;
        if (count == 0) return 0;
        size_t padding = 0;
        while (padded) {
            if (at >= end) return 0;
            const unsigned char p = *at++;
            padding += p == 255 ? 254 : p;
            if (p != 255) break;
        }
        if (variable) {
            for (unsigned i = 0; i < count; ++i) {
                if (!frameLength(at, end, length)) return 0;
                body += length;
            }
        } else {
            if (!frameLength(at, end, length)) return 0;
            body = count * length;
        }
        body += padding;
    }
    }
    const size_t total = static_cast<size_t>(at - data) + body;
    return total <= bytes ? total : 0;
}

} // namespace

bool opusPacketCeltOnly(const unsigned char* data, size_t bytes, int streams) {
    for (int s = 0; s + 1 < streams; ++s) {
        const size_t n = selfDelimitedBytes(data, bytes);
        if (n == 0 || !celtOnlyToc(data[0])) return false;
        data += n;
        bytes -= n;
    }
    return bytes > 0 && celtOnlyToc(data[0]);
}
