// WavDecoder: the data chunk read in bounded steps and converted.
#include "sample/wav_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "sample/wav_samples.h"

namespace {

// Bytes read from the file per step.
constexpr size_t kStepBytes = 16u * 1024u;

} // namespace

std::unique_ptr<WavDecoder> WavDecoder::open(FILE* stream) {
    if (!stream) return nullptr;
    WavSource source{stream, std::fread, false, 0};
    struct stat info;
    if (fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
        source.lengthKnown = true;
        source.left = static_cast<uint64_t>(info.st_size);
    }
    WavFormat format{};
    uint32_t claimed = 0;
    if (!readWavHeaders(source, format, claimed)) {
        std::fclose(stream);
        return nullptr;
    }
    uint64_t bytes = claimed;
    if (source.lengthKnown) bytes = std::min(bytes, source.left);
    std::unique_ptr<WavDecoder> decoder(new (std::nothrow) WavDecoder(
        stream, format, bytes / format.frameBytes(), source.consumed));
    if (!decoder) std::fclose(stream);
    return decoder;
}

std::unique_ptr<WavDecoder> WavDecoder::open(const std::string& fileName) {
    return open(std::fopen(fileName.c_str(), "rb"));
}

WavDecoder::WavDecoder(FILE* stream, const WavFormat& format, uint64_t frames, uint64_t dataOffset)
    : m_stream(stream), m_format(format), m_dataOffset(dataOffset) {
    setFormat(format.channels, format.sampleRate, frames, format.bitsPerSample);
}

WavDecoder::~WavDecoder() {
    std::fclose(m_stream);
}

bool WavDecoder::restart() noexcept {
    return fseeko(m_stream, static_cast<off_t>(m_dataOffset), SEEK_SET) == 0;
}

size_t WavDecoder::decode(int16_t* out, size_t frames) noexcept {
    const uint32_t frameBytes = m_format.frameBytes();
    const uint32_t sampleBytes = m_format.bitsPerSample / 8u;
    // Whole frames per step; a frame can be larger than a step (many wide
    // channels), so the step grows to one frame at least.
    unsigned char raw[kStepBytes];
    const size_t stepFrames = kStepBytes / frameBytes;
    if (stepFrames == 0) {
        // More than kStepBytes a frame: one value at a time.
        for (uint32_t c = 0; c < m_format.channels; ++c) {
            if (std::fread(raw, sampleBytes, 1, m_stream) != 1) return 0;
            out[c] = wavSampleTo16(raw, 0, m_format.encoding);
        }
        return 1;
    }
    const size_t n = std::fread(raw, frameBytes, std::min(frames, stepFrames), m_stream);
    const uint32_t values = static_cast<uint32_t>(n * m_format.channels);
    for (uint32_t i = 0; i < values; ++i)
        out[i] = wavSampleTo16(raw, i, m_format.encoding);
    return n;
}
