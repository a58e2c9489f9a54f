// FlacDecoder: FLAC files through libFLAC, and loadFlac, their loader.
#pragma once

#include <FLAC/stream_decoder.h>

#include <memory>
#include <string>
#include <vector>

#include "sample/byte_source.h"
#include "sample/sample_decoder.h"

class AudioSample;

// Any rate, 4 to 32 bits a sample: up to 16 bits shifted up to 16 (8 bits
// as 8-bit WAV), wider ones through the float conversion, as wide WAV
// samples are (sample/sample_conversion.h). The channels are in the WAV
// order already. A stream whose header gives no length is counted by one
// decoding pass first; one cut short ends with its last whole frame. A
// damaged frame comes out as silence, as libFLAC gives it, and so do the
// frames lost where the stream had to be searched for the next one: the
// frames after them keep their place.
class FlacDecoder : public SampleDecoder {
  public:
    // Null when the source is not a FLAC stream that can be decoded.
    static std::unique_ptr<FlacDecoder> open(std::unique_ptr<ByteSource> source);
    ~FlacDecoder() override;

  private:
    size_t decode(int16_t* out, size_t frames) noexcept override;
    bool restart() noexcept override;
    bool reposition(uint64_t frame) noexcept override;

    explicit FlacDecoder(std::unique_ptr<ByteSource> source);
    bool start() noexcept;
    // One decoding step; false at the end or on a hard error.
    bool step() noexcept;
    // The library's next search for a frame from byte from on; false when
    // that is no further than the last one began, or past the end.
    bool searchFrom(int64_t from) noexcept;
    // Decodes until frames are queued; false at the end or on a hard error.
    bool nextBlock() noexcept;
    // Queues silence frames of silence, then the written block less its
    // first skip frames: false when memory runs out.
    bool queue(uint64_t silence, const FLAC__Frame& frame, const FLAC__int32* const buffer[],
               size_t skip) noexcept;
    void addRun(uint64_t frames, bool silent) noexcept;

    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte[],
                                                      size_t*, void*);
    static FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64,
                                                      void*);
    static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64*,
                                                      void*);
    static FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64*,
                                                          void*);
    static FLAC__bool eofCallback(const FLAC__StreamDecoder*, void*);
    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*,
                                                        const FLAC__Frame*,
                                                        const FLAC__int32* const[], void*);
    static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*);
    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*);

    std::unique_ptr<ByteSource> source;
    FLAC__StreamDecoder* decoder = nullptr;
    bool haveInfo = false;
    unsigned infoChannels = 0;
    unsigned infoRate = 0;
    unsigned infoBits = 0;
    uint64_t infoFrames = 0;
    uint32_t infoMinBlock = 0;
    uint32_t infoMaxBlock = 0;
    uint32_t infoMaxFrameBytes = 0;
    bool counting = false;     // the pass that counts frames keeps no samples
    uint64_t next = 0;         // the frames placed so far: where the next block belongs
    bool damagedNext = false;  // the library reported a damaged block, which it writes next
    int64_t stepEnd = 0;       // the byte where the last good step ended
    unsigned errors = 0;       // reported by the library, counted during a seek
    int64_t searchedFrom = -1; // where the last search after an unreadable frame began

    // What the decoding steps wrote, in order. Past damaged data the
    // library writes more than one block in a step, and frames lost are
    // given as silence: so the blocks are queued, runs of silence as a
    // count, any other block's values in values.
    struct Run {
        uint64_t frames;
        bool silent;
    };
    std::vector<Run> runs;
    std::vector<int16_t> values; // the runs that are not silent, converted, one after the other
    size_t runsUsed = 0;         // runs given whole
    uint64_t runFramesUsed = 0;  // frames given of the run runsUsed
    size_t valuesUsed = 0;       // of values
};

// The loader for "flac": the whole file decoded into a new 16-bit record, or
// null.
AudioSample* loadFlac(const std::string& fileName);
