// SampleDecoder: a sound file opened for decoding piece by piece, the base
// of every format's decoder (the formats and their decoders: the format
// table, sample/format_table.h).
//
// Every whole-file loader is built on the same decoders (decodeWhole in
// sample/whole_file_decode.h), so that reading a decoder from frame 0 to its
// end gives exactly, value for value and frame for frame, the 16-bit data
// that the device stores for the same file loaded whole at volume 1.0. WAV
// files of other widths are converted to 16 bits here with the same
// functions that the sample store uses (sample/sample_conversion.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Script thread or a decoding thread of the device; one thread at a time
// per decoder.
class SampleDecoder {
  public:
    virtual ~SampleDecoder() = default;
    SampleDecoder(const SampleDecoder&) = delete;
    SampleDecoder& operator=(const SampleDecoder&) = delete;

    // Of the frames read() gives; at least 1.
    unsigned channels() const { return channels_; }
    // Frames per second.
    unsigned rate() const { return rate_; }
    // Frames of the whole stream as the headers give it, which is what a
    // whole-file load stores (up to the 4 GiB a record holds). Only damaged
    // data (a file cut short, a hard decoding error) makes read() end
    // sooner; read() never gives more.
    uint64_t frames() const { return frames_; }
    // Width of the source's samples in bits (8, 16, 24, 32 or 64), for
    // information; read() always gives 16.
    unsigned bitsPerSample() const { return bitsPerSample_; }

    // Decodes up to `frames` frames, interleaved signed 16-bit in the host's
    // byte order, into out (room for frames * channels() values). Returns
    // the frames written: fewer only at the end of the stream or on an
    // unrecoverable error (then 0 from there on, until a rewind). Never
    // throws.
    size_t read(int16_t* out, size_t frames) noexcept;
    // Back to frame 0, for looping. False when it cannot; the decoder then
    // gives nothing more.
    bool rewind() noexcept;
    // To frame (at most frames()), so that read() gives from there exactly
    // the frames a read from frame 0 gives there. False when it cannot;
    // the decoder then gives nothing more. Formats that can find a frame
    // exactly go there; the others decode from frame 0 up to it.
    bool seek(uint64_t frame) noexcept;

  protected:
    SampleDecoder() = default;
    // Called once by each decoder when its headers have been read.
    void setFormat(unsigned channels, unsigned rate, uint64_t frames, unsigned bitsPerSample) {
        channels_ = channels;
        rate_ = rate;
        frames_ = frames;
        bitsPerSample_ = bitsPerSample;
    }

    // What each format implements; read and rewind keep the count of
    // frames given, stop at frames() and remember the end.
    // The next frames of the stream, at least 1 and at most `frames`
    // (never more than are left before frames()), into out; 0 at the end
    // of the data or on an error that ends the stream. Damaged data that
    // the format can step over is stepped over here, not reported.
    virtual size_t decode(int16_t* out, size_t frames) noexcept = 0;
    // Positions the format's reader at frame 0 again, as it was when
    // opened; false when it cannot.
    virtual bool restart() noexcept = 0;
    // Positions the format's reader at frame (below frames()) so that
    // decode gives from there what it gives there from frame 0; false when
    // the format cannot find a frame exactly (the reader is then restarted
    // and decoded up to it). None can, unless a format says so.
    virtual bool reposition(uint64_t) noexcept { return false; }

  private:
    unsigned channels_ = 0;
    unsigned rate_ = 0;
    uint64_t frames_ = 0;
    unsigned bitsPerSample_ = 0;
    uint64_t position = 0; // frames given since frame 0
    bool ended = false;
};
