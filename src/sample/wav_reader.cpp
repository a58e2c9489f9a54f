// The WAV reader: AudioSample::readWav and AudioSample::loadWav.
//
// A RIFF/WAVE file is a sequence of chunks, each an id of 4 bytes and a
// little-endian 32-bit size, its contents padded to an even length. Real
// files carry more than "fmt " and "data" (ffmpeg writes a LIST chunk into
// every file, others write fact, bext, JUNK...) and their format chunk can
// be 18 or 40 bytes long, so the reader walks the chunks instead of reading
// fixed offsets.
//
// Sizes in a header are claims, not facts: a recorder killed mid-write
// leaves a data size larger than the file, and a damaged header can claim
// 4 GiB. The reader never allocates for bytes that are not there: when the
// file's length is known it allocates at most what is left of it, and
// through an arbitrary read function it reads in bounded steps and grows.
#include "sample/audio_sample.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kFormatFieldsSize = 16;
constexpr uint32_t kExtensibleFormatSize = 40;
// The sub-format GUID of integer PCM in an extensible format chunk, as its
// 16 bytes stand in the file.
constexpr unsigned char kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// First step of a read whose length is not known to be there.
constexpr uint32_t kFirstReadStep = 64u * 1024u;

uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The stream as the reader sees it: every byte comes through the read
// function; when the stream is a regular file, the number of bytes left in
// it bounds every allocation.
struct WavSource {
    FILE* stream;
    WavReadFunction read;
    bool lengthKnown;
    uint64_t left; // bytes left in the file, when lengthKnown

    // Up to count bytes into buffer; the number read. A short count means
    // the end of the stream (or an error), as with fread.
    uint32_t readSome(unsigned char* buffer, uint32_t count) {
        if (count == 0) return 0;
        const unsigned long got = read(buffer, 1, count, stream);
        const uint32_t n = got < count ? static_cast<uint32_t>(got) : count;
        if (lengthKnown) left -= std::min<uint64_t>(n, left);
        return n;
    }

    bool readExact(unsigned char* buffer, uint32_t count) {
        return readSome(buffer, count) == count;
    }

    // Reads and drops count bytes; false when the stream ends first.
    bool skip(uint64_t count) {
        if (lengthKnown && count > left) return false;
        unsigned char scratch[4096];
        while (count > 0) {
            const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof scratch));
            if (!readExact(scratch, step)) return false;
            count -= step;
        }
        return true;
    }
};

struct WavFormat {
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bitsPerSample;
};

// Reads the rest of a "fmt " chunk of the given size, whose header has been
// read. False for a chunk that is too short or a format this system cannot
// play: only integer PCM, plain or extensible, of 8, 16, 24 or 32 bits with
// at least one channel.
bool readFormat(WavSource& source, uint32_t chunkSize, WavFormat& format) {
    if (chunkSize < kFormatFieldsSize) return false;
    unsigned char fields[kExtensibleFormatSize];
    if (!source.readExact(fields, kFormatFieldsSize)) return false;
    uint32_t consumed = kFormatFieldsSize;

    const uint16_t tag = le16(fields);
    if (tag == kFormatExtensible) {
        if (chunkSize < kExtensibleFormatSize) return false;
        if (!source.readExact(fields + kFormatFieldsSize,
                              kExtensibleFormatSize - kFormatFieldsSize))
            return false;
        consumed = kExtensibleFormatSize;
        if (std::memcmp(fields + 24, kSubFormatPcm, sizeof kSubFormatPcm) != 0) return false;
    } else if (tag != kFormatPcm) {
        return false;
    }

    format.channels = le16(fields + 2);
    format.sampleRate = le32(fields + 4);
    format.bitsPerSample = le16(fields + 14);
    if (format.channels == 0) return false;
    switch (format.bitsPerSample) {
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    return source.skip(static_cast<uint64_t>(chunkSize - consumed) + (chunkSize & 1u));
}

// The data chunk's bytes: at most claimed, as many as the stream holds.
// Sets size to the number read; null only when memory runs out.
std::unique_ptr<unsigned char[]> readData(WavSource& source, uint32_t claimed, uint32_t& size) {
    size = 0;
    if (source.lengthKnown) {
        const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(claimed, source.left));
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
        if (!buffer) return nullptr;
        size = source.readSome(buffer.get(), capacity);
        return buffer;
    }

    // Length unknown: grow a buffer by doubling, never beyond the claim,
    // and hand back one of exactly the size read.
    uint32_t capacity = std::min(claimed, kFirstReadStep);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
    if (!buffer) return nullptr;
    for (;;) {
        const uint32_t want = capacity - size;
        const uint32_t got = source.readSome(buffer.get() + size, want);
        size += got;
        if (got < want || size == claimed) break;
        const uint32_t grown =
            static_cast<uint32_t>(std::min<uint64_t>(claimed, static_cast<uint64_t>(capacity) * 2));
        std::unique_ptr<unsigned char[]> larger(new (std::nothrow) unsigned char[grown]);
        if (!larger) return nullptr;
        std::memcpy(larger.get(), buffer.get(), size);
        buffer = std::move(larger);
        capacity = grown;
    }
    if (size == capacity) return buffer;
    std::unique_ptr<unsigned char[]> exact(new (std::nothrow) unsigned char[size]);
    if (!exact) return nullptr;
    if (size > 0) std::memcpy(exact.get(), buffer.get(), size);
    return exact;
}

// 24- and 32-bit integer samples as 32-bit floats (value / 2^23 and
// value / 2^31), the record's one wide encoding, which the store's float
// conversion brings to 16 bits.
std::unique_ptr<unsigned char[]> integerToFloat(const unsigned char* in, uint32_t count,
                                                uint16_t bits) {
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[count * 4u]);
    if (!out) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        float value;
        if (bits == 24) {
            const unsigned char* p = in + 3u * i;
            const uint32_t raw = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                 (static_cast<uint32_t>(p[2]) << 16);
            // Sign-extend from bit 23.
            const int32_t v = static_cast<int32_t>(raw ^ 0x800000u) - 0x800000;
            value = static_cast<float>(v) * (1.0f / 8388608.0f);
        } else {
            const int32_t v = static_cast<int32_t>(le32(in + 4u * i));
            value = static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
        std::memcpy(out.get() + 4u * i, &value, sizeof value);
    }
    return out;
}

AudioSample* readFromSource(WavSource& source) {
    unsigned char header[12];
    if (!source.readExact(header, sizeof header)) return nullptr;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return nullptr;

    bool haveFormat = false;
    WavFormat format{};
    uint32_t claimed = 0;
    for (;;) {
        unsigned char chunk[8];
        if (!source.readExact(chunk, sizeof chunk)) return nullptr; // no "data"
        const uint32_t chunkSize = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!readFormat(source, chunkSize, format)) return nullptr;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return nullptr;
            claimed = chunkSize;
            break;
        } else if (!source.skip(static_cast<uint64_t>(chunkSize) + (chunkSize & 1u))) {
            return nullptr;
        }
    }

    const uint32_t sampleBytes = format.bitsPerSample / 8u;
    const uint32_t frameBytes = format.channels * sampleBytes;
    // Wide samples grow to 4 bytes each; keep the converted size within the
    // record's 32-bit size by reading no more frames than fit.
    if (sampleBytes > 2) {
        const uint64_t maxFrames = UINT32_MAX / (static_cast<uint64_t>(format.channels) * 4u);
        claimed = static_cast<uint32_t>(std::min<uint64_t>(claimed, maxFrames * frameBytes));
    }

    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readData(source, claimed, size);
    if (!bytes) return nullptr;
    // A partial frame at the end (a file cut short) is not a sound.
    size -= size % frameBytes;

    uint16_t bits = format.bitsPerSample;
    if (bits == 24 || bits == 32) {
        const uint32_t count = size / sampleBytes;
        bytes = integerToFloat(bytes.get(), count, bits);
        if (!bytes) return nullptr;
        size = count * 4u;
        bits = 32;
    }
    AudioSample* sample =
        new (std::nothrow) AudioSample(bytes.get(), size, format.channels, format.sampleRate, bits);
    if (sample) bytes.release();
    return sample;
}

// Closes the stream on every way out of loadWav.
struct StreamCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

} // namespace

AudioSample* AudioSample::readWav(FILE* stream, WavReadFunction read) {
    WavSource source{stream, read, false, 0};
    return readFromSource(source);
}

AudioSample* AudioSample::loadWav(const std::string& fileName) {
    std::unique_ptr<FILE, StreamCloser> stream(std::fopen(fileName.c_str(), "rb"));
    if (!stream) return nullptr;
    WavSource source{stream.get(), std::fread, false, 0};
    struct stat info;
    if (fstat(fileno(stream.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
        source.lengthKnown = true;
        source.left = static_cast<uint64_t>(info.st_size);
    }
    return readFromSource(source);
}
