// WavDecoder: the data chunk read in bounded steps and converted.
#include "sample/wav_decoder.h"

#include <algorithm>
#include <new>
#include <utility>

#include "sample/wav_samples.h"

namespace {

// Bytes read from the source per step.
constexpr size_t kStepBytes = 16u * 1024u;

} // namespace

std::unique_ptr<WavDecoder> WavDecoder::open(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    const int64_t length = source->length();
    WavSource headers{*source, length >= 0, length >= 0 ? static_cast<uint64_t>(length) : 0};
    WavFormat format{};
    uint32_t claimed = 0;
    if (!readWavHeaders(headers, format, claimed)) return nullptr;
    uint64_t bytes = claimed;
    if (headers.lengthKnown) bytes = std::min(bytes, headers.left);
    const uint64_t frames = bytes / format.frameBytes();
    const uint64_t dataOffset = headers.consumed;
    return std::unique_ptr<WavDecoder>(
        new (std::nothrow) WavDecoder(std::move(source), format, frames, dataOffset));
}

WavDecoder::WavDecoder(std::unique_ptr<ByteSource> source, const WavFormat& format, uint64_t frames,
                       uint64_t dataOffset)
    : source(std::move(source)), format(format), dataOffset(dataOffset) {
    setFormat(format.channels, format.sampleRate, frames, format.bitsPerSample);
}

bool WavDecoder::restart() noexcept {
    return source->seek(static_cast<int64_t>(dataOffset), SEEK_SET);
}

bool WavDecoder::reposition(uint64_t frame) noexcept {
    // Frames are in place: frame k at k frame sizes into the data.
    const uint64_t offset = dataOffset + frame * format.frameBytes();
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           source->seek(static_cast<int64_t>(offset), SEEK_SET);
}

size_t WavDecoder::decode(int16_t* out, size_t frames) noexcept {
    const uint32_t frameBytes = format.frameBytes();
    const uint32_t sampleBytes = format.bitsPerSample / 8u;
    // Whole frames per step; a frame can be larger than a step (many wide
    // channels), so the step grows to one frame at least.
    unsigned char raw[kStepBytes];
    const size_t stepFrames = kStepBytes / frameBytes;
    if (stepFrames == 0) {
        // More than kStepBytes a frame: one value at a time.
        for (uint32_t c = 0; c < format.channels; ++c) {
            if (source->read(raw, sampleBytes) != sampleBytes) return 0;
            out[c] = wavSampleTo16(raw, 0, format.encoding);
        }
        return 1;
    }
    // Whole frames only, as fread counts them: a short read is the end.
    const size_t n = source->read(raw, std::min(frames, stepFrames) * frameBytes) / frameBytes;
    const uint32_t values = static_cast<uint32_t>(n * format.channels);
    for (uint32_t i = 0; i < values; ++i)
        out[i] = wavSampleTo16(raw, i, format.encoding);
    return n;
}
