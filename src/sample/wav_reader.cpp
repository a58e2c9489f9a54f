// The WAV reader: AudioSample::readWav and AudioSample::loadWav.
//
// Sizes in a header are claims, not facts: a recorder killed mid-write
// leaves a data size larger than the file, and a damaged header can claim
// 4 GiB. The reader never allocates for bytes that are not there: when the
// file's length is known it allocates at most what is left of it, and
// through an arbitrary read function it reads in bounded steps and grows.
#include "sample/audio_sample.h"

#include "sample/load_failure.h"
#include "sample/wav_format.h"
#include "sample/wav_samples.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// First step of a read whose length is not known to be there.
constexpr uint32_t kFirstReadStep = 64u * 1024u;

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

// Wide samples as 32-bit floats, the record's one wide encoding, which the
// store's float conversion brings to 16 bits: 24- and 32-bit integers as
// value / 2^23 and value / 2^31, 64-bit floats narrowed.
std::unique_ptr<unsigned char[]> wideToFloat(const unsigned char* in, uint32_t count,
                                             WavEncoding encoding) {
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[count * 4u]);
    if (!out) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const float value = wavSampleToFloat(in, i, encoding);
        std::memcpy(out.get() + 4u * i, &value, sizeof value);
    }
    return out;
}

AudioSample* readFromSource(WavSource& source) {
    WavFormat format{};
    uint32_t claimed = 0;
    if (!readWavHeaders(source, format, claimed)) return nullptr;

    const uint32_t sampleBytes = format.bitsPerSample / 8u;
    const uint32_t frameBytes = format.frameBytes();
    // Samples of 3 bytes grow to 4; keep the converted size within the
    // record's 32-bit size by reading no more frames than fit.
    if (sampleBytes == 3) {
        const uint64_t maxFrames = UINT32_MAX / (static_cast<uint64_t>(format.channels) * 4u);
        claimed = static_cast<uint32_t>(std::min<uint64_t>(claimed, maxFrames * frameBytes));
    }

    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readData(source, claimed, size);
    if (!bytes) {
        noteLoadFailure(LoadFailure::OutOfMemory);
        return nullptr;
    }
    // A partial frame at the end (a file cut short) is not a sound.
    size -= size % frameBytes;

    uint16_t bits = format.bitsPerSample;
    if (format.encoding != WavEncoding::Unsigned8 && format.encoding != WavEncoding::Signed16 &&
        format.encoding != WavEncoding::Float32) {
        const uint32_t count = size / sampleBytes;
        bytes = wideToFloat(bytes.get(), count, format.encoding);
        if (!bytes) {
            noteLoadFailure(LoadFailure::OutOfMemory);
            return nullptr;
        }
        size = count * 4u;
        bits = 32;
    }
    AudioSample* sample =
        new (std::nothrow) AudioSample(bytes.get(), size, format.channels, format.sampleRate, bits);
    if (sample) bytes.release();
    return sample;
}

// The C library's kind of stream, read through a function shaped like
// fread: what readWav and loadWav are given. It is never sought; its
// length is only known for a regular file.
class ReadFunctionSource : public ByteSource {
  public:
    ReadFunctionSource(FILE* stream, WavReadFunction read, int64_t length)
        : stream(stream), readFunction(read), length_(length) {}

    size_t read(void* buffer, size_t count) noexcept override {
        return count == 0 ? 0 : static_cast<size_t>(readFunction(buffer, 1, count, stream));
    }
    bool seek(int64_t, int) noexcept override { return false; }
    int64_t tell() const noexcept override { return -1; }
    int64_t length() const noexcept override { return length_; }

  private:
    FILE* stream;
    WavReadFunction readFunction;
    int64_t length_;
};

// left: the bytes from here to the end, or -1 when that is not known.
AudioSample* readWhole(ByteSource& bytes, int64_t left) {
    WavSource source{bytes, left >= 0, left >= 0 ? static_cast<uint64_t>(left) : 0};
    return readFromSource(source);
}

// Closes the stream on every way out of loadWav.
struct StreamCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

} // namespace

AudioSample* AudioSample::readWav(FILE* stream, WavReadFunction read) {
    ReadFunctionSource bytes(stream, read, -1);
    return readWhole(bytes, -1);
}

AudioSample* AudioSample::readWav(ByteSource& source) {
    const int64_t length = source.length();
    const int64_t at = source.tell();
    return readWhole(source, length >= 0 && at >= 0 ? std::max<int64_t>(0, length - at) : -1);
}

AudioSample* AudioSample::loadWav(const std::string& fileName) {
    std::unique_ptr<FILE, StreamCloser> stream(std::fopen(fileName.c_str(), "rb"));
    if (!stream) {
        noteCannotOpen(fileName);
        return nullptr;
    }
    int64_t length = -1;
    struct stat info;
    const bool known = fstat(fileno(stream.get()), &info) == 0;
    // A directory opens, and then fails every read.
    if (known && S_ISDIR(info.st_mode)) {
        noteLoadFailure(LoadFailure::CannotOpen, EISDIR);
        return nullptr;
    }
    if (known && S_ISREG(info.st_mode) && info.st_size >= 0)
        length = static_cast<int64_t>(info.st_size);
    ReadFunctionSource bytes(stream.get(), std::fread, length);
    return readWhole(bytes, length);
}
