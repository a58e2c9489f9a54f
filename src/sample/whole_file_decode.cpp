// decodeWhole: sized from the stream's length, grown only for claims that
// the file's size cannot back.
#include "sample/whole_file_decode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "sample/audio_sample.h"
#include "sample/sample_decoder.h"

namespace {

// No real file decodes to more than this many bytes per byte of input
// (silence in a low-rate Vorbis or MP3 stream comes near a few hundred);
// beyond it the length is a claim to be checked by decoding.
constexpr uint64_t kTrustedExpansion = 2048;
constexpr uint64_t kTrustedExtra = 1u << 20;

} // namespace

AudioSample* decodeWhole(SampleDecoder& decoder, uint64_t sourceBytes) {
    const uint64_t frameBytes = uint64_t{decoder.channels()} * 2u;
    if (frameBytes == 0 || decoder.channels() > UINT16_MAX) return nullptr;
    const uint64_t maxFrames = UINT32_MAX / frameBytes;
    const uint64_t target = std::min<uint64_t>(decoder.frames(), maxFrames);
    const uint64_t trusted = (sourceBytes * kTrustedExpansion + kTrustedExtra) / frameBytes;

    uint64_t capacity = std::min(target, trusted);
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[capacity * frameBytes]);
    if (!data) return nullptr;
    uint64_t filled = 0;
    for (;;) {
        const uint64_t want = capacity - filled;
        const size_t got =
            want == 0
                ? 0
                : decoder.read(reinterpret_cast<int16_t*>(data.get()) + filled * decoder.channels(),
                               static_cast<size_t>(want));
        filled += got;
        if (got < want || capacity == target) break;
        // The claim was larger than trusted and the frames keep coming.
        const uint64_t grown = std::min(target, capacity * 2);
        std::unique_ptr<unsigned char[]> larger(
            new (std::nothrow) unsigned char[grown * frameBytes]);
        if (!larger) return nullptr;
        std::memcpy(larger.get(), data.get(), filled * frameBytes);
        data = std::move(larger);
        capacity = grown;
    }
    if (filled < capacity / 2) {
        // Mostly empty (a damaged claim): keep only what was decoded.
        std::unique_ptr<unsigned char[]> exact(
            new (std::nothrow) unsigned char[filled * frameBytes]);
        if (!exact) return nullptr;
        if (filled > 0) std::memcpy(exact.get(), data.get(), filled * frameBytes);
        data = std::move(exact);
    }
    AudioSample* sample = new (std::nothrow)
        AudioSample(data.get(), static_cast<uint32_t>(filled * frameBytes),
                    static_cast<uint16_t>(decoder.channels()), decoder.rate(), 16);
    if (sample) data.release();
    return sample;
}
