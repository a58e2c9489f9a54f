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
// decoding pass first. Data lost in the stream is skipped.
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
    // The next block into m_block; false at the end or on a hard error.
    bool nextBlock() noexcept;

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

    std::unique_ptr<ByteSource> m_source;
    FLAC__StreamDecoder* m_decoder = nullptr;
    bool m_haveInfo = false;
    unsigned m_infoChannels = 0;
    unsigned m_infoRate = 0;
    unsigned m_infoBits = 0;
    uint64_t m_infoFrames = 0;
    bool m_counting = false; // the pass that counts frames keeps no samples
    uint64_t m_counted = 0;
    std::vector<int16_t> m_block; // the current block, converted; its capacity fixed at open
    size_t m_blockFrames = 0;
    size_t m_blockUsed = 0;
};

// The loader for "flac": the whole file decoded into a new 16-bit record, or
// null.
AudioSample* loadFlac(const std::string& fileName);
