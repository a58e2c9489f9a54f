// WavDecoder: WAV files piece by piece, read by the WAV reader's rules.
#pragma once

#include <memory>

#include "sample/byte_source.h"
#include "sample/sample_decoder.h"
#include "sample/wav_format.h"

// Gives every encoding that the WAV reader accepts as 16 bits, converted
// exactly as the store converts the reader's record. The data chunk's
// length is bounded by the source's, and a partial frame at the end is
// left out, as the reader does.
class WavDecoder : public SampleDecoder {
  public:
    // Null when the source is missing or its headers are refused.
    static std::unique_ptr<WavDecoder> open(std::unique_ptr<ByteSource> source);

  private:
    size_t decode(int16_t* out, size_t frames) noexcept override;
    bool restart() noexcept override;
    bool reposition(uint64_t frame) noexcept override;

    WavDecoder(std::unique_ptr<ByteSource> source, const WavFormat& format, uint64_t frames,
               uint64_t dataOffset);

    std::unique_ptr<ByteSource> source;
    WavFormat format;
    uint64_t dataOffset;
};
