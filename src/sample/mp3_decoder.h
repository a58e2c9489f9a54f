// Mp3Decoder: MPEG audio layer 3 files through libmpg123, and loadMp3,
// their loader.
#pragma once

#include <mpg123.h>

#include <memory>
#include <string>

#include "sample/byte_source.h"
#include "sample/sample_decoder.h"

class AudioSample;

// Gapless: the encoder delay and padding that LAME and ffmpeg write in
// their info frame are cut, so the frames are those of the source that was
// encoded. The length is found by scanning the frame headers when no info
// frame gives it. The stream ends where its rate or channel count changes.
class Mp3Decoder : public SampleDecoder {
  public:
    static std::unique_ptr<Mp3Decoder> open(std::unique_ptr<ByteSource> source);
    ~Mp3Decoder() override;

  private:
    size_t decode(int16_t* out, size_t frames) noexcept override;
    bool restart() noexcept override;
    // No reposition: mpg123_seek's frames after a seek differ from a read
    // from the start on some builds of the library (arm64 here), so a seek
    // decodes from frame 0 up to the frame, as for Opus.

    explicit Mp3Decoder(std::unique_ptr<ByteSource> source) : source(std::move(source)) {}
    // A new handle on the source from its start, its format fixed to the
    // first frame's at 16 bits and its length scanned; false when the
    // library refuses it (or, reopened, finds another shape).
    bool openHandle() noexcept;

    std::unique_ptr<ByteSource> source;
    mpg123_handle* handle = nullptr;
    long rate_ = 0;
    int channels_ = 0;
    // The library reported the end or an error after the last frames it
    // gave: nothing is asked of it again until a restart.
    bool stopped = false;
};

AudioSample* loadMp3(const std::string& fileName);
