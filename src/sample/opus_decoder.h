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
// come out in the WAV channel order, as Vorbis streams do. The library's
// float output is rounded to 16 bits here, value by value: its own 16-bit
// output dithers with a random state that a seek cannot restore, and soft
// clips over whatever piece each read asks for, so that neither a seek nor
// reads of other sizes would give what one read from the start gives.
//
// A seek (reposition) lets the library seek 1.2 s before the frame and
// decodes on to it, which gives exactly the frames of a read from the
// start once the decoder's state has converged: CELT's does within that
// time, in each stream of a multistream (surround) file too. SILK's does
// not: in tonal or voiced signals (speech, tones, music at low rates) the
// frames after such a seek still differed here and there from a read from
// the start seconds later, whatever the lead-in. So a seek whose lead-in
// held any SILK or hybrid packet, in any of the streams, decodes from
// frame 0 up to the frame instead.
class OpusDecoder : public SampleDecoder {
  public:
    static std::unique_ptr<OpusDecoder> open(std::unique_ptr<ByteSource> source);
    ~OpusDecoder() override;

  private:
    size_t decode(int16_t* out, size_t frames) noexcept override;
    bool restart() noexcept override;
    bool reposition(uint64_t frame) noexcept override;
    // The library's decoding callback: notes the packets that are not
    // CELT only in every stream (or are lost), then lets the library
    // decode them as it would.
    static int notePacket(void* decoder, OpusMSDecoder*, void*, const ogg_packet* packet, int, int,
                          int, int link);

    explicit OpusDecoder(std::unique_ptr<ByteSource> source) : source(std::move(source)) {}
    bool openFile() noexcept;

    std::unique_ptr<ByteSource> source;
    OggOpusFile* file = nullptr;
    int links = 0;
    bool reorder = false;
    bool chainChecked = false; // the stream opens without losing memory
    // Since the last reposition began, every packet decoded was CELT only.
    bool celtOnly = true;
    // The library's float output for one read, up to the longest packet.
    std::unique_ptr<float[]> floats;
};

AudioSample* loadOpus(const std::string& fileName);
