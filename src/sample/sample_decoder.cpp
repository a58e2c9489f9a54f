// SampleDecoder's read loop, and openSampleDecoder: the decoder that a
// file's extension names.
#include "sample/sample_decoder.h"

#include <algorithm>
#include <optional>

#include "sample/byte_source.h"
#include "sample/file_extension.h"
#include "sample/flac_decoder.h"
#include "sample/mp3_decoder.h"
#include "sample/opus_decoder.h"
#include "sample/vorbis_decoder.h"
#include "sample/wav_decoder.h"

size_t SampleDecoder::read(int16_t* out, size_t frames) noexcept {
    size_t got = 0;
    while (got < frames && !m_ended && m_position < m_frames) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(frames - got, m_frames - m_position));
        const size_t n = std::min(decode(out + got * m_channels, want), want);
        if (n == 0) {
            m_ended = true;
            break;
        }
        got += n;
        m_position += n;
    }
    return got;
}

bool SampleDecoder::rewind() noexcept {
    m_position = 0;
    m_ended = !restart();
    return !m_ended;
}

std::unique_ptr<SampleDecoder> openSampleDecoder(const std::string& fileName) {
    // The extension as loading by name takes it.
    const std::optional<std::string> found = fileExtension(fileName);
    if (!found) return nullptr;
    const std::string& extension = *found;
    if (extension == "wav") return WavDecoder::open(fileName);
    if (extension == "ogg" || extension == "oga")
        return VorbisDecoder::open(openFileSource(fileName));
    if (extension == "flac") return FlacDecoder::open(openFileSource(fileName));
    if (extension == "opus") return OpusDecoder::open(openFileSource(fileName));
    if (extension == "mp3") return Mp3Decoder::open(openFileSource(fileName));
    return nullptr;
}
