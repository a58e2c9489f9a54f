// VorbisDecoder: Ogg Vorbis through libvorbisfile, the reference decoder,
// and loadOgg, its loader.
#pragma once

#include <vorbis/vorbisfile.h>

#include <memory>
#include <string>

#include "sample/byte_source.h"
#include "sample/sample_decoder.h"

class AudioSample;

// A chained stream (several logical streams one after the other) is read
// link after link while the channels and the rate stay those of the first,
// and ends at the first link where they change. A hole in the data is
// skipped; a hard error ends the stream where it stands. Streams of 3 to 8
// channels come out in the WAV channel order (sample/channel_order.h).
class VorbisDecoder : public SampleDecoder {
  public:
    // Null when the source is not an Ogg Vorbis stream whose headers and
    // length can be read.
    static std::unique_ptr<VorbisDecoder> open(std::unique_ptr<ByteSource> source);
    ~VorbisDecoder() override;

  private:
    size_t decode(int16_t* out, size_t frames) noexcept override;
    bool restart() noexcept override;
    bool reposition(uint64_t frame) noexcept override;

    explicit VorbisDecoder(std::unique_ptr<ByteSource> source);
    // The library's open on the source from its start; false on refusal.
    bool openFile() noexcept;

    std::unique_ptr<ByteSource> source;
    OggVorbis_File file;
    bool open_ = false;
    bool chainChecked = false; // the stream opens without losing memory
    int links = 0;             // the links read: those of the first one's shape
};

// The loader for "ogg" and "oga": the whole file decoded into a new 16-bit
// record owned by the caller, or null when the file cannot be opened or
// decoded.
AudioSample* loadOgg(const std::string& fileName);
