// OpusDecoder: Ogg Opus files through libopusfile, and loadOpus, their
// loader.
#pragma once

#include <opus/opusfile.h>

#include <memory>
#include <string>

#include "sample/byte_source.h"
#include "sample/sample_decoder.h"

class AudioSample;

// Always 48000 frames per second, the rate Opus decodes at, with the
// encoder's pre-skip and end trimming honoured (libopusfile's own 16-bit
// output). Chained links are read while the channel count stays that of
// the first, holes are skipped, and streams of the Vorbis channel mapping
// come out in the WAV channel order, as Vorbis streams do.
class OpusDecoder : public SampleDecoder {
  public:
    static std::unique_ptr<OpusDecoder> open(std::unique_ptr<ByteSource> source);
    ~OpusDecoder() override;

  private:
    size_t decode(int16_t* out, size_t frames) noexcept override;
    bool restart() noexcept override;

    explicit OpusDecoder(std::unique_ptr<ByteSource> source) : source(std::move(source)) {}
    bool openFile() noexcept;

    std::unique_ptr<ByteSource> source;
    OggOpusFile* file = nullptr;
    int links = 0;
    bool reorder = false;
    bool chainChecked = false; // the stream opens without losing memory
};

AudioSample* loadOpus(const std::string& fileName);
