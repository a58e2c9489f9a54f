// WavDecoder: WAV files piece by piece, read by the WAV reader's rules.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sample/sample_decoder.h"
#include "sample/wav_format.h"

// Gives every encoding that the WAV reader accepts as 16 bits, converted
// exactly as the store converts the reader's record. The data chunk's
// length is bounded by the file's, and a partial frame at the end is left
// out, as the reader does.
class WavDecoder : public SampleDecoder {
  public:
    // Takes the stream over (it is closed with the decoder, or at once on
    // refusal). Null when the headers are refused.
    static std::unique_ptr<WavDecoder> open(FILE* stream);
    static std::unique_ptr<WavDecoder> open(const std::string& fileName);
    ~WavDecoder() override;

  private:
    size_t decode(int16_t* out, size_t frames) noexcept override;
    bool restart() noexcept override;

    WavDecoder(FILE* stream, const WavFormat& format, uint64_t frames, uint64_t dataOffset);

    FILE* m_stream;
    WavFormat m_format;
    uint64_t m_dataOffset;
};
