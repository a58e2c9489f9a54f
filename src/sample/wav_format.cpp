// The WAV headers.
//
// A RIFF/WAVE file is a sequence of chunks, each an id of 4 bytes and a
// little-endian 32-bit size, its contents padded to an even length. Real
// files carry more than "fmt " and "data" (ffmpeg writes a LIST chunk into
// every file, others write fact, bext, JUNK...) and their format chunk can
// be 18 or 40 bytes long, so the reader walks the chunks instead of reading
// fixed offsets.
#include "sample/wav_format.h"

#include "sample/load_failure.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatFloat = 0x0003;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kFormatFieldsSize = 16;
constexpr uint32_t kExtensibleFormatSize = 40;
// The sub-format GUIDs of an extensible format chunk, as their 16 bytes
// stand in the file: they differ from each other in the first byte only,
// which is the plain format tag.
constexpr unsigned char kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr unsigned char kSubFormatFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Notes why the headers are refused (sample/load_failure.h); false.
bool refused(LoadFailure cause) {
    noteLoadFailure(cause);
    return false;
}

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads the rest of a "fmt " chunk of the given size, whose header has been
// read. False for a chunk that is too short or a format this system cannot
// play.
bool readFormat(WavSource& source, uint32_t chunkSize, WavFormat& format) {
    if (chunkSize < kFormatFieldsSize) return refused(LoadFailure::NotThisFormat);
    unsigned char fields[kExtensibleFormatSize];
    if (!source.readExact(fields, kFormatFieldsSize)) return refused(LoadFailure::Truncated);
    uint32_t consumed = kFormatFieldsSize;

    uint16_t tag = le16(fields);
    if (tag == kFormatExtensible) {
        if (chunkSize < kExtensibleFormatSize) return refused(LoadFailure::NotThisFormat);
        if (!source.readExact(fields + kFormatFieldsSize,
                              kExtensibleFormatSize - kFormatFieldsSize))
            return refused(LoadFailure::Truncated);
        consumed = kExtensibleFormatSize;
        if (std::memcmp(fields + 24, kSubFormatPcm, sizeof kSubFormatPcm) == 0)
            tag = kFormatPcm;
        else if (std::memcmp(fields + 24, kSubFormatFloat, sizeof kSubFormatFloat) == 0)
            tag = kFormatFloat;
        else
            return refused(LoadFailure::UnsupportedEncoding);
    }

    format.channels = le16(fields + 2);
    format.sampleRate = le32(fields + 4);
    format.bitsPerSample = le16(fields + 14);
    if (format.channels == 0) return refused(LoadFailure::NotThisFormat);
    if (tag == kFormatPcm) {
        switch (format.bitsPerSample) {
        case 8:
            format.encoding = WavEncoding::Unsigned8;
            break;
        case 16:
            format.encoding = WavEncoding::Signed16;
            break;
        case 24:
            format.encoding = WavEncoding::Signed24;
            break;
        case 32:
            format.encoding = WavEncoding::Signed32;
            break;
        default:
            return refused(LoadFailure::UnsupportedEncoding);
        }
    } else if (tag == kFormatFloat) {
        if (format.bitsPerSample == 32)
            format.encoding = WavEncoding::Float32;
        else if (format.bitsPerSample == 64)
            format.encoding = WavEncoding::Float64;
        else
            return refused(LoadFailure::UnsupportedEncoding);
    } else {
        // ADPCM, mu-law, MPEG and the other compressed tags.
        return refused(LoadFailure::UnsupportedEncoding);
    }
    if (!source.skip(static_cast<uint64_t>(chunkSize - consumed) + (chunkSize & 1u)))
        return refused(LoadFailure::Truncated);
    return true;
}

} // namespace

uint32_t WavSource::readSome(unsigned char* buffer, uint32_t count) {
    if (count == 0) return 0;
    const size_t got = bytes.read(buffer, count);
    const uint32_t n = got < count ? static_cast<uint32_t>(got) : count;
    if (lengthKnown) left -= std::min<uint64_t>(n, left);
    consumed += n;
    return n;
}

bool WavSource::skip(uint64_t count) {
    if (lengthKnown && count > left) return false;
    unsigned char scratch[4096];
    while (count > 0) {
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof scratch));
        if (!readExact(scratch, step)) return false;
        count -= step;
    }
    return true;
}

bool readWavHeaders(WavSource& source, WavFormat& format, uint32_t& dataBytes) {
    unsigned char header[12];
    const uint32_t got = source.readSome(header, sizeof header);
    // A short file is cut short only when what it holds starts as a WAV
    // file would.
    const bool riff = std::memcmp(header, "RIFF", std::min<uint32_t>(got, 4)) == 0;
    const bool wave =
        got <= 8 || std::memcmp(header + 8, "WAVE", std::min<uint32_t>(got - 8, 4)) == 0;
    if (!riff || !wave) return refused(LoadFailure::NotThisFormat);
    if (got < sizeof header) return refused(LoadFailure::Truncated);

    bool haveFormat = false;
    for (;;) {
        unsigned char chunk[8];
        // The file ends before its "data" chunk.
        if (!source.readExact(chunk, sizeof chunk)) return refused(LoadFailure::Truncated);
        const uint32_t chunkSize = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!readFormat(source, chunkSize, format)) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return refused(LoadFailure::NotThisFormat);
            dataBytes = chunkSize;
            return true;
        } else if (!source.skip(static_cast<uint64_t>(chunkSize) + (chunkSize & 1u))) {
            return refused(LoadFailure::Truncated);
        }
    }
}
