// flacStreamEnd: where the frames of a FLAC stream really end, for a file
// cut short after its header gave the stream's length.
#pragma once

#include <cstdint>
#include <optional>

#include "sample/byte_source.h"

// What the stream's header says about its frames.
struct FlacStreamShape {
    unsigned channels;
    unsigned bitsPerSample;
    uint32_t minBlockFrames;
    uint32_t maxBlockFrames;
    uint32_t maxFrameBytes; // 0: not known
};

// The frames up to the end of the last whole frame in the tail of source:
// the tail is searched backward for frame headers of this stream, and a
// frame counts as whole when its CRC closes at the end of the file (or
// before an ID3v1 tag) or at the next frame's header; 0 when the audio
// (from audioStart on) is no longer than the tail and holds no whole
// frame. nullopt when the tail holds no whole frame. Moves the source's
// position.
std::optional<uint64_t> flacStreamEnd(ByteSource& source, int64_t audioStart,
                                      const FlacStreamShape& shape);
