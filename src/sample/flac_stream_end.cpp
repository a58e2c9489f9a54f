// flacStreamEnd: the tail of a FLAC stream searched backward for its last
// whole frame.
#include "sample/flac_stream_end.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// CRC-8 of frame headers: polynomial x^8 + x^2 + x + 1, initial 0.
uint8_t crc8(const unsigned char* p, size_t n) {
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
    }
    return static_cast<uint8_t>(crc);
}

// CRC-16 of whole frames: polynomial x^16 + x^15 + x^2 + 1, initial 0,
// table-driven (a tail can be a few megabytes).
struct Crc16Table {
    uint16_t t[256];
    Crc16Table() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i << 8;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
            t[i] = static_cast<uint16_t>(crc);
        }
    }
};

uint16_t crc16Step(uint16_t crc, unsigned char byte) {
    static const Crc16Table table;
    return static_cast<uint16_t>((crc << 8) ^ table.t[(crc >> 8) ^ byte]);
}

// One frame header as it stands at p (up to end): its first sample and its
// length in frames, or false when the bytes there are no header of this
// stream.
struct Header {
    uint64_t firstSample;
    uint32_t blockFrames;
};

bool parseHeader(const unsigned char* p, const unsigned char* end, const FlacStreamShape& shape,
                 Header& header) {
    // Sync code, a reserved 0, the blocking strategy.
    if (end - p < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    const bool variable = p[1] & 1;
    const unsigned sizeCode = p[2] >> 4;
    const unsigned rateCode = p[2] & 0x0F;
    const unsigned assignment = p[3] >> 4;
    const unsigned bitsCode = (p[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || (p[3] & 1) != 0 || bitsCode == 3) return false;
    const unsigned channels = assignment < 8 ? assignment + 1 : assignment <= 10 ? 2 : 0;
    if (channels != shape.channels) return false;
    static const unsigned kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    if (bitsCode != 0 && kBits[bitsCode] != shape.bitsPerSample) return false;

    // The frame or sample number, coded as UTF-8 is (up to 7 bytes).
    const unsigned char* q = p + 4;
    unsigned extra = 0;
    uint64_t number = *q;
    if ((*q & 0x80) == 0) {
        extra = 0;
    } else if ((*q & 0xE0) == 0xC0) {
        extra = 1, number = *q & 0x1F;
    } else if ((*q & 0xF0) == 0xE0) {
        extra = 2, number = *q & 0x0F;
    } else if ((*q & 0xF8) == 0xF0) {
        extra = 3, number = *q & 0x07;
    } else if ((*q & 0xFC) == 0xF8) {
        extra = 4, number = *q & 0x03;
    } else if ((*q & 0xFE) == 0xFC) {
        extra = 5, number = *q & 0x01;
    } else if (*q == 0xFE && variable) {
        extra = 6, number = 0;
    } else {
        return false;
    }
    ++q;
    if (static_cast<size_t>(end - q) < extra) return false;
    for (unsigned i = 0; i < extra; ++i, ++q) {
        if ((*q & 0xC0) != 0x80) return false;
        number = (number << 6) | (*q & 0x3F);
    }

    uint32_t blockFrames = 0;
    if (sizeCode == 1) {
        blockFrames = 192;
    } else if (sizeCode <= 5) {
        blockFrames = 576u << (sizeCode - 2);
    } else if (sizeCode == 6) {
        if (end - q < 1) return false;
        blockFrames = *q++ + 1u;
    } else if (sizeCode == 7) {
        if (end - q < 2) return false;
        blockFrames = ((uint32_t{q[0]} << 8) | q[1]) + 1u;
        q += 2;
    } else {
        blockFrames = 256u << (sizeCode - 8);
    }
    const size_t rateBytes = rateCode == 12 ? 1 : rateCode >= 13 ? 2 : 0;
    if (static_cast<size_t>(end - q) < rateBytes + 1) return false;
    q += rateBytes;
    if (crc8(p, static_cast<size_t>(q - p)) != *q) return false;
    if (blockFrames > shape.maxBlockFrames) return false;

    // A fixed-size stream counts frames: its frame n starts at n times the
    // stream's block size.
    const uint32_t step =
        shape.minBlockFrames == shape.maxBlockFrames ? shape.maxBlockFrames : blockFrames;
    header.firstSample = variable ? number : number * step;
    header.blockFrames = blockFrames;
    return true;
}

} // namespace

std::optional<uint64_t> flacStreamEnd(ByteSource& source, int64_t audioStart,
                                      const FlacStreamShape& shape) {
    const int64_t length = source.length();
    if (audioStart < 0 || length <= audioStart || shape.channels == 0) return std::nullopt;
    // Two of the largest frames the stream may hold: the last one and the
    // one before it, which shows where a frame cut short begins.
    uint64_t frameBytes = shape.maxFrameBytes;
    if (frameBytes == 0) frameBytes = uint64_t{shape.maxBlockFrames} * shape.channels * 4u + 64u;
    const uint64_t window = std::min<uint64_t>(2 * frameBytes + 64, uint64_t(length - audioStart));
    std::vector<unsigned char> tail;
    try {
        tail.resize(static_cast<size_t>(window));
    } catch (...) {
        return std::nullopt;
    }
    if (!source.seek(length - static_cast<int64_t>(window), SEEK_SET) ||
        source.read(tail.data(), tail.size()) != tail.size())
        return std::nullopt;

    const unsigned char* begin = tail.data();
    const unsigned char* end = begin + tail.size();
    // Where a frame may end: the end of the file, the start of a 128-byte
    // ID3v1 tag after the audio, or the start of a later frame header.
    const unsigned char* tag =
        tail.size() >= 128 && std::equal(end - 128, end - 125, "TAG") ? end - 128 : nullptr;
    std::vector<const unsigned char*> later;
    std::vector<Header> laterHeaders;
    for (const unsigned char* p = end - 2; p >= begin; --p) {
        Header header;
        if (!parseHeader(p, end, shape, header)) continue;
        // Whole when the CRC-16 over the frame, its own CRC included, comes
        // to 0 at one of the places a frame may end.
        uint16_t crc = 0;
        size_t next = later.size(); // the nearest later header first
        for (const unsigned char* q = p; q < end; ++q) {
            crc = crc16Step(crc, *q);
            const unsigned char* after = q + 1;
            if (crc != 0) continue;
            if (after == end || after == tag) return header.firstSample + header.blockFrames;
            while (next > 0 && later[next - 1] < after)
                --next;
            if (next > 0 && later[next - 1] == after &&
                laterHeaders[next - 1].firstSample == header.firstSample + header.blockFrames)
                return header.firstSample + header.blockFrames;
        }
        try {
            later.push_back(p);
            laterHeaders.push_back(header);
        } catch (...) {
            return std::nullopt;
        }
    }
    // No whole frame: none at all when the search covered every byte of
    // the audio, else not known.
    if (window == static_cast<uint64_t>(length - audioStart)) return 0;
    return std::nullopt;
}
