// How the mixer reads a streamed sound: at voice-collection time the
// voice, copied from its track as for a loaded sample, is pointed at the
// stream's frames, which sit where a loaded sample's would (see
// stream/stream_buffer.h). The renderers then read it as any other voice,
// with the same arithmetic, so a streamed sound mixes bit for bit as the
// same sound loaded whole, whichever renderer runs.
//
// Before that, the buffer's reads are checked against what the stream
// holds: the leading side's frames from the read position up to where the
// buffer's last output frame interpolates, and the lagging side's, a
// disparity shift earlier.
#pragma once

#include "mix/mix_kernels.h"
#include "stream/stream_buffer.h"

enum class StreamRead {
    // Mix the voice and advance it.
    Play,
    // The frames are not decoded yet: the voice is silent for this buffer
    // and stays where it is, so that it goes on where the decoder is.
    Wait,
    // The stream will never hold these frames (a disparity reaching
    // further back than it keeps, or a pitch reading further ahead in one
    // buffer than it decodes): silent for this buffer, but advanced.
    Silent,
};

// Mixer. v holds the track's parameters with length the stream's length;
// sets v.data, and for a sound whose file ended early v.length and
// v.looping as for a sample that ends there.
StreamRead streamVoiceView(const StreamBuffer& stream, MixVoice& v, const MixContext& context,
                           unsigned frames) noexcept;

// Mixer, for the tail of a cut streamed sound, once streamVoiceView has
// said Play for its frames frames: makes v read no frame beyond those (the
// renderers read a voice over the whole buffer, and the frames after them
// may be being decoded). It then ends there as a sample of that length,
// and a loop's tail that would wrap ends at the loop's end.
void streamVoiceBound(MixVoice& v, unsigned frames) noexcept;

// Mixer, after a buffer: the voice is now at position (the mixer's
// advance of v), or stayed where it was (Wait). Counts the frames missed.
void streamVoiceAdvance(StreamBuffer& stream, StreamRead read, uint32_t position,
                        unsigned frames) noexcept;
