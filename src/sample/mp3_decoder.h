// Mp3Decoder: MPEG audio files (layer 3, and 1 and 2) through libmpg123, and loadMp3,
// their loader.
#pragma once

#include <mpg123.h>

#include <memory>
#include <string>
#include <vector>

#include "sample/byte_source.h"
#include "sample/sample_decoder.h"

class AudioSample;

// How a seek starts a fresh handle before the frame sought, for a kind of
// stream whose seeks were found exact that way (Mp3Decoder::reposition).
struct Mp3SeekPlan {
    uint64_t frameLength; // samples a frame
    // The synthesis filter's period in frames: a fresh handle starts at
    // phase 0, so the first frame it decodes is a multiple of this.
    off_t phaseFrames;
    long preframes;      // decoded and dropped by the library itself
    uint64_t leadFrames; // decoded in full on top, before the frame sought
};

// Gapless: the encoder delay and padding that LAME and ffmpeg write in
// their info frame are cut, so the frames are those of the source that was
// encoded. The length is found by scanning the frame headers when no info
// frame gives it. The stream ends where its rate or channel count changes.
//
// A seek in an MPEG-1 layer 3 or a layer 2 stream starts a fresh handle a
// few frames before the frame and decodes on to it (reposition): the
// library's seek alone leaves its synthesis filter at whatever phase the
// frames decoded before had left it, and its sums depend on that phase, so
// a seek must start decoding on a frame whose phase is that of a read from
// the start. Other versions and layers decode from frame 0 up to the frame
// (why: the plans in mp3_decoder.cpp).
class Mp3Decoder : public SampleDecoder {
  public:
    static std::unique_ptr<Mp3Decoder> open(std::unique_ptr<ByteSource> source);
    ~Mp3Decoder() override;

  private:
    size_t decode(int16_t* out, size_t frames) noexcept override;
    bool restart() noexcept override;
    bool reposition(uint64_t frame) noexcept override;

    explicit Mp3Decoder(std::unique_ptr<ByteSource> source) : source(std::move(source)) {}
    // A new handle on the source from its start, its format fixed to the
    // first frame's at 16 bits; false when the library refuses it (or,
    // reopened, finds another shape). With scan, the frame headers are
    // read for the exact length and the index of frame offsets; without,
    // the index kept from the first open is given to it.
    bool openHandle(bool scan = true) noexcept;

    std::unique_ptr<ByteSource> source;
    mpg123_handle* handle = nullptr;
    long rate_ = 0;
    int channels_ = 0;
    // The library reported the end or an error after the last frames it
    // gave: nothing is asked of it again until a restart.
    bool stopped = false;
    // How reposition finds frames exactly; none: the stream decodes from
    // frame 0 to seek.
    const Mp3SeekPlan* seekPlan = nullptr;
    // The library's index of frame offsets after the first scan: byte
    // offsets of every indexStep-th frame.
    std::vector<off_t> index;
    off_t indexStep = 0;
};

AudioSample* loadMp3(const std::string& fileName);
