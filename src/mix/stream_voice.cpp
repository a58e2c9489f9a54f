// The mixer's view of a streamed sound: what a buffer reads, checked
// against the stream's window.

#include "mix/stream_voice.h"

namespace {

// Frames after the read position that a buffer's leading side may read,
// the frame after the last one included (it interpolates): the whole
// frames of fraction + pitch * i for the buffer's last frame, fraction
// below 1. The last term is a margin against rounding in the product.
uint64_t leadingReach(const MixVoice& v, unsigned frames) {
    if (mixFastPath(v)) return frames;
    const float last = v.pitch * static_cast<float>(frames);
    const uint64_t step = mixToU32(last);
    return step + 3 + ((static_cast<uint64_t>(v.position) + step) >> 22);
}

// Frames the lagging side of a disparity reads behind the leading one,
// with the same allowance for rounding.
uint64_t laggingShift(const MixVoice& v, const MixContext& c) {
    if (v.disparity == 0.0f) return 0;
    const int64_t s = mixDisparityShift(c.outputRate, v.disparity);
    return static_cast<uint64_t>(s < 0 ? -s : s) + 2 + (static_cast<uint64_t>(v.position) >> 22);
}

} // namespace

StreamRead streamVoiceView(const StreamBuffer& stream, MixVoice& v, const MixContext& context,
                           unsigned frames) noexcept {
    v.data = stream.data();
    const uint64_t length = stream.length();
    const uint64_t consumed = stream.consumed();
    const uint64_t lapStart = stream.looping() ? consumed / length * length : 0;
    // The end before the decoded count: seeing an end means seeing every
    // frame decoded before it.
    const uint64_t end = stream.end();
    const uint64_t decoded = stream.decoded();
    if (end != StreamBuffer::kNoEnd && end <= lapStart + length) {
        // The sound ends in this lap: it plays as a sample of that length.
        v.looping = false;
        v.length = static_cast<uint32_t>(end - lapStart);
    }
    // A resident sound is whole before it starts, or, started for a seek,
    // waits until its producer has made it whole. Started as the next sound
    // of a switch, it is decoded from frame 0 on by the decoding thread, far
    // faster than it plays: it plays once the frames the buffer reads are
    // in, or, for a loop with a disparity (whose lagging side starts at the
    // sample's end), once it is whole.
    const bool resident = stream.resident();
    if (resident && (stream.whole() || stream.start() != 0 || (v.looping && v.disparity != 0.0f)))
        return stream.whole() ? StreamRead::Play : StreamRead::Wait;

    const uint64_t reach = leadingReach(v, frames);
    uint64_t need = consumed + reach;
    if (!v.looping) need = std::min<uint64_t>(need, lapStart + v.length);
    if (resident) return need > decoded ? StreamRead::Wait : StreamRead::Play;
    if (need > decoded) {
        if (reach > stream.window().ahead) return StreamRead::Silent;
        return StreamRead::Wait;
    }
    if (laggingShift(v, context) > stream.window().behind) return StreamRead::Silent;
    return StreamRead::Play;
}

void streamVoiceBound(MixVoice& v, unsigned frames) noexcept {
    const uint64_t end = v.position + leadingReach(v, frames);
    if (end < v.length) v.length = static_cast<uint32_t>(end);
    v.looping = false;
}

void streamVoiceAdvance(StreamBuffer& stream, StreamRead read, uint32_t position,
                        unsigned frames) noexcept {
    if (read != StreamRead::Play) stream.countMissed(frames);
    if (read != StreamRead::Wait) stream.advanceConsumer(position);
}
