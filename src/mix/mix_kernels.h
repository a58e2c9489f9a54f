// Mix kernels: the per-buffer copy of a track the mixer works from, the
// small pure functions every path of the mixer is built of (reading a word
// of a frame, interpolation, the conversions with their saturation, the
// clamp of a sum to 16 bits, the advance), and the renderers that turn a
// list of voices into one buffer of interleaved stereo frames.
//
// The plain reference renderer follows the definition literally: for each
// frame, each voice in track order, in single precision, in the stated
// order of operations. The vector renderers work voice after voice over
// chunks of frames into float accumulators, which adds the same values in
// the same order to each frame's sums, so every renderer writes the same
// bits; the tests hold them to that.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

struct MixRamp;

// One playing track as the mixer sees it for one buffer: copied from the
// track once, at the start of the buffer. The sample it points to is a
// stored 16-bit sample with at least one channel.
struct MixVoice {
    const unsigned char* data;
    uint32_t length;   // frames
    uint32_t channels; // >= 1; the frame stride is 2 * channels bytes
    uint32_t position; // frame at which this buffer starts
    // The read position's fraction of a frame at the start of the buffer,
    // in [0, 1): carried from buffer to buffer, so that a resampled sound
    // moves by exactly pitch frames per output frame whatever the buffer
    // size.
    float fraction;
    float volumeLeft;
    float volumeRight;
    float pitch;
    float disparity;
    bool looping;
    // Null for a steady voice. A voice whose gains, pitch or disparity move
    // during the buffer carries them here; its volumes above are then 1 and
    // the renderers weigh each frame by the ramp's gains (mixRampedFrame).
    const MixRamp* ramp = nullptr;
};

// A value moving linearly over a ramp of frames output frames, of which
// done were rendered before this buffer: at frame i of the buffer it is
// from + delta * (k / frames) with k = min(done + i + 1, frames), the
// quotient taken as k * inverse. A steady value is from, with delta 0 and
// done = frames = 1.
struct MixLine {
    float from;
    float delta;
    uint32_t done;
    uint32_t frames;
    float inverse;
};

// Where a gliding voice reads during one buffer: the offset from its
// position of frame i, in single precision, as every renderer forms it
// (mixGlideAt). While the pitch glides (i < rest) the offset is the
// fraction plus the sum of the pitches of the frames before i, which is
// i times the pitch reached before the buffer plus step (the pitch's
// change per frame) times i (i + 1) / 2; from frame rest on, the glide
// over, it moves by the final pitch from the offset it reached there.
struct MixGlide {
    float start; // the voice's fraction
    float pitch;
    float step;
    uint32_t rest;
    float after; // the offset at frame rest
    float endPitch;
};

// The ramps of one voice for one buffer. The gain of a side at a frame is
// its volume's value times the envelope's (the fades of a start, a stop, a
// pause and a resume, from 0 to 1 or back). A glide moves the pitch and
// the disparity shift too (in frames, the lagging side's delay); a voice
// without one reads its frames as a steady voice does.
struct MixRamp {
    MixLine left;
    MixLine right;
    MixLine envelope;
    bool glide;
    MixLine pitch;
    MixLine shift;
    MixGlide offsets; // where it reads while it glides
};

// What the mixer reads from the device once per buffer.
struct MixContext {
    float masterLeft;
    float masterRight;
    uint32_t outputRate;
    // A change of the master volumes glides over this many frames (0: at
    // once); the mixer notices a change by a new serial.
    uint32_t masterRampFrames = 0;
    uint32_t masterSerial = 0;
    // Set by the mixer while the masters glide: the renderers then mix at
    // masters of 1 and weigh each frame's sums by these two lines.
    const MixLine* masterLines = nullptr;
};

enum class MixIsa { Scalar, Sse2, Avx2, Neon };
constexpr unsigned kMixIsaCount = 4;

// The ways a vector renderer mixes one voice over one chunk of frames.
enum class MixRoute {
    Whole,        // contiguous whole frames: pitch 1, no disparity
    WholeShifted, // the same on each side at its shift: pitch 1 with a disparity
    Pair,         // two voices at once through the unmasked blocks
    Laps,         // a loop's end inside the chunk, cut into unmasked pieces
    Interior,     // unmasked interpolation blocks
    Masked,       // masked interpolation blocks
    Reference,    // the reference per-frame code
    Glide,        // a gliding voice through the unmasked blocks
    GlideMasked,  // a gliding voice through the masked blocks
};
constexpr unsigned kMixRouteCount = 9;

#ifdef OMBRIX_ROUTE_COUNTERS
// Test builds count the voice-chunks (a pair counts once) each renderer
// mixed by each route, so that tests can prove which routes ran.
uint64_t mixRouteCount(MixIsa isa, MixRoute route) noexcept;
void mixRouteCountsReset() noexcept;
void mixRouteCounted(MixIsa isa, MixRoute route) noexcept;
// And they can turn a route off, so that a benchmark measures what the
// next simpler route costs on the same work. For measuring only: without
// the whole-frame route a sound at pitch 1 that carries a fraction is
// interpolated, unlike the reference. All routes are on at the start.
void mixRouteAllow(MixRoute route, bool allowed) noexcept;
bool mixRouteAllowed(MixRoute route) noexcept;
#endif

// Whether this processor can run the renderer.
bool mixIsaAvailable(MixIsa isa) noexcept;
// The fastest renderer this processor can run.
MixIsa mixIsaBest() noexcept;

// Writes frames interleaved stereo frames of the voices to out. Allocates
// nothing, never throws. An isa that this processor cannot run falls back
// to the plain renderer. Only the renderers of the target processor are
// built: SSE2 and AVX2 on x86-64, NEON on 64-bit ARM.
void mixRender(MixIsa isa, const MixVoice* voices, unsigned nVoices, const MixContext& context,
               short* out, unsigned frames) noexcept;

void mixRenderScalar(const MixVoice* voices, unsigned nVoices, const MixContext& context,
                     short* out, unsigned frames) noexcept;
void mixRenderSse2(const MixVoice* voices, unsigned nVoices, const MixContext& context, short* out,
                   unsigned frames) noexcept;
void mixRenderAvx2(const MixVoice* voices, unsigned nVoices, const MixContext& context, short* out,
                   unsigned frames) noexcept;
void mixRenderNeon(const MixVoice* voices, unsigned nVoices, const MixContext& context, short* out,
                   unsigned frames) noexcept;

// ---- the small kernels ----

// value(k, w): word w of frame k, a signed 16-bit value in host order.
static inline float mixWord(const MixVoice& v, uint32_t k, uint32_t w) {
    int16_t value;
    std::memcpy(&value, v.data + (static_cast<size_t>(k) * v.channels + w) * 2, sizeof value);
    return static_cast<float>(value);
}

// The word the right side reads: the second one when there is one.
static inline uint32_t mixRightWord(const MixVoice& v) {
    return v.channels >= 2 ? 1u : 0u;
}

// Truncation toward zero to unsigned 32 bits: 4294967295 or more gives
// 4294967295; below 0 and NaN give 0.
static inline uint32_t mixToU32(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(x);
}

// Truncation toward zero to signed 32 bits, saturating; NaN gives 0.
static inline int32_t mixToI32(float x) {
    if (x != x) return 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// The fraction fmod(p, 1.0) narrowed to single precision. For every float
// p the difference p - trunc(p) is exact in single precision and equals
// that remainder (NaN for an infinite p, as fmod gives).
static inline float mixFraction(float p) {
    return p - std::trunc(p);
}

// Linear interpolation: the two products, then their sum.
static inline float mixLerp(float f, float a, float b) {
    return (1.0f - f) * a + f * b;
}

// The frames the disparity moves one side by, counted at the output rate.
static inline int32_t mixDisparityShift(uint32_t outputRate, float disparity) {
    return mixToI32(static_cast<float>(outputRate) * disparity);
}

// What each side adds to the read index, as a 32-bit pattern (the index
// arithmetic wraps at 2^32): the lagging side, left below 0 and right
// above, reads the shift's frames earlier; the other side, and both for a
// disparity of 0 or NaN, add 0.
struct MixShifts {
    uint32_t left;
    uint32_t right;
};

static inline MixShifts mixSideShifts(const MixVoice& v, const MixContext& c) {
    const uint32_t s = static_cast<uint32_t>(mixDisparityShift(c.outputRate, v.disparity));
    return {v.disparity < 0.0f ? s : 0u, v.disparity > 0.0f ? 0u - s : 0u};
}

// A frame's sum as a 16-bit value: clamped, NaN as 0, else truncated.
static inline short mixSumToShort(float sum) {
    if (sum > 32767.0f) return 32767;
    if (sum < -32768.0f) return -32768;
    if (sum != sum) return 0;
    return static_cast<short>(static_cast<int>(sum));
}

static inline bool mixFastPath(const MixVoice& v) {
    return v.pitch == 1.0f && v.disparity == 0.0f;
}

// One side of the general path at (possibly shifted) index k, given as the
// 32-bit pattern of the signed index.
static inline void mixGeneralSide(const MixVoice& v, uint32_t k, uint32_t w, float f, float master,
                                  float volume, float& sum) {
    if (static_cast<int32_t>(k) < 0) return;
    float value;
    if (k + 1 < v.length)
        value = mixLerp(f, mixWord(v, k, w), mixWord(v, k + 1, w));
    else if (k + 1 == v.length)
        value = mixWord(v, k, w);
    else
        return;
    sum += (value * master) * volume;
}

// Adds voice v's contribution to frame i of the buffer to the two sums,
// each side weighed by the volume given (a ramped voice's gains at that
// frame, or the voice's own volumes).
static inline void mixFrameWeighed(const MixVoice& v, const MixContext& c, uint32_t i,
                                   float volumeLeft, float volumeRight, float& sumLeft,
                                   float& sumRight) {
    if (v.looping && v.length == 0) return; // silent: nothing to wrap around
    if (mixFastPath(v)) {
        uint32_t idx = i + v.position;
        if (v.looping)
            idx %= v.length;
        else if (idx >= v.length)
            return;
        float vL = mixWord(v, idx, 0);
        float vR = v.channels >= 2 ? mixWord(v, idx, 1) : vL;
        sumLeft += (vL * c.masterLeft) * volumeLeft;
        sumRight += (vR * c.masterRight) * volumeRight;
        return;
    }
    // The integer position stays an integer: only the small offset from it
    // goes through single precision, so long sounds keep their timing.
    const float q = v.fraction + v.pitch * static_cast<float>(i);
    const uint32_t idx = v.position + mixToU32(q);
    const float f = mixFraction(q);
    const MixShifts shifts = mixSideShifts(v, c);
    uint32_t left = idx + shifts.left, right = idx + shifts.right;
    if (v.looping) {
        left = (left + v.length) % v.length;
        right = (right + v.length) % v.length;
    }
    mixGeneralSide(v, left, 0, f, c.masterLeft, volumeLeft, sumLeft);
    mixGeneralSide(v, right, mixRightWord(v), f, c.masterRight, volumeRight, sumRight);
}

// Adds voice v's contribution to frame i of the buffer to the two sums.
static inline void mixFrame(const MixVoice& v, const MixContext& c, uint32_t i, float& sumLeft,
                            float& sumRight) {
    mixFrameWeighed(v, c, i, v.volumeLeft, v.volumeRight, sumLeft, sumRight);
}

// ---- ramps ----

// The frames a ramp of seconds lasts at rate: max(1, round(seconds *
// rate)), capped at 2^30 (over six hours at 48000, as good as endless),
// which keeps the mixer's frame counts in range; 0 (at once) for 0, a
// negative time or NaN.
static inline uint32_t mixRampFrames(float seconds, uint32_t rate) {
    if (!(seconds > 0.0f)) return 0;
    constexpr double kMaxFrames = 1073741824.0;
    const double frames = std::round(static_cast<double>(seconds) * rate);
    if (frames >= kMaxFrames) return static_cast<uint32_t>(kMaxFrames);
    return frames < 1.0 ? 1u : static_cast<uint32_t>(frames);
}

static inline MixLine mixSteadyLine(float value) {
    return {value, 0.0f, 1u, 1u, 1.0f};
}

// The line's value at frame i of the buffer.
static inline float mixLineAt(const MixLine& l, uint32_t i) {
    uint32_t k = l.done + i + 1;
    if (k > l.frames) k = l.frames;
    return l.from + l.delta * (static_cast<float>(k) * l.inverse);
}

// The read offset of a gliding voice at frame i from its position: the
// fraction plus the pitch of every frame before i (frame k of the ramp
// moves by the pitch line's value at k). In double precision: the sum of
// a quadratic over a whole buffer does not keep its frames in single.
static inline double mixGlideOffset(const MixVoice& v, const MixRamp& r, uint32_t i) {
    const MixLine& p = r.pitch;
    const uint64_t rest = p.frames > p.done ? p.frames - p.done : 0;
    const uint64_t a = i < rest ? i : rest;
    const double from = p.from, delta = p.delta;
    const double da = static_cast<double>(a);
    const double ramped =
        da * from + delta * (da * p.done + da * (da + 1.0) / 2.0) / static_cast<double>(p.frames);
    return static_cast<double>(v.fraction) + ramped + static_cast<double>(i - a) * (from + delta);
}

// The glide's offset while the pitch still glides, at t = i: what every
// renderer computes, in this order.
static inline float mixGlideRamping(const MixGlide& g, float t) {
    return g.start + (g.pitch * t + g.step * ((t * (t + 1.0f)) * 0.5f));
}

// The read offset of a gliding voice at frame i of the buffer.
static inline float mixGlideAt(const MixGlide& g, uint32_t i) {
    if (i < g.rest) return mixGlideRamping(g, static_cast<float>(i));
    return g.after + g.endPitch * static_cast<float>(i - g.rest);
}

// The glide's offsets for a buffer, from the voice's fraction and its
// pitch's line (its rate of change taken in double precision, the sums
// then formed in single), ending at pitch to.
static inline MixGlide mixGlidePlan(float fraction, const MixLine& pitch, float to) {
    MixGlide g;
    const double frames = pitch.frames;
    g.start = fraction;
    g.pitch = static_cast<float>(pitch.from + pitch.delta * (pitch.done / frames));
    g.step = static_cast<float>(pitch.delta / frames);
    g.rest = pitch.frames > pitch.done ? pitch.frames - pitch.done : 0;
    g.after = mixGlideRamping(g, static_cast<float>(g.rest));
    g.endPitch = to;
    return g;
}

// Where one side of a gliding voice reads: at offset q (its whole frames
// qWhole and fraction qFraction) from the voice's position less lag
// frames (0 for the leading side, the shift for the lagging one). The
// whole frames and the fractions of the two are taken apart and the
// fractions' difference carried, so that a large lag costs the offset no
// precision: k is the frame (before a loop's wrap), f the fraction towards
// the next one. Every renderer forms them in this order.
struct MixGlideRead {
    int64_t k;
    float f;
};

static inline MixGlideRead mixGlideRead(const MixVoice& v, int32_t qWhole, float qFraction,
                                        float lag) {
    const int32_t lagWhole = static_cast<int32_t>(lag);
    const float d = (qFraction - (lag - static_cast<float>(lagWhole))) + 1.0f;
    const int32_t carry = static_cast<int32_t>(d);
    return {int64_t{v.position} + qWhole - lagWhole - 1 + carry, d - static_cast<float>(carry)};
}

// The two sides' lags at a disparity shift s (in frames): the lagging
// side, left for a negative shift and right for a positive one, lags by
// the shift, which need not be whole while it glides; the other by 0.
struct MixLags {
    float left;
    float right;
};

static inline MixLags mixGlideLags(float s) {
    return {-s > 0.0f ? -s : 0.0f, s > 0.0f ? s : 0.0f};
}

// k modulo a loop's length, in [0, length): the read indices of a glide
// mostly lie within one lap of it, where a subtraction or an addition
// does what the division would.
static inline int64_t mixLoopIndex(int64_t k, uint32_t length) {
    const int64_t len = length;
    if (k >= len) {
        k -= len;
        if (k >= len) k %= len;
    } else if (k < 0) {
        k += len;
        if (k < 0) {
            k %= len;
            if (k < 0) k += len;
        }
    }
    return k;
}

// The value word w of a gliding voice has at mixGlideRead's place (lag
// frames behind offset q), read as the general path reads a side, looping
// at the length; false where that side reads nothing.
static inline bool mixGlideValue(const MixVoice& v, int32_t qWhole, float qFraction, float lag,
                                 uint32_t w, float& value) {
    if (!(lag < 2147483648.0f)) return false;
    const MixGlideRead read = mixGlideRead(v, qWhole, qFraction, lag);
    int64_t k = read.k;
    if (v.looping)
        k = mixLoopIndex(k, v.length);
    else if (k < 0 || k >= v.length)
        return false;
    const uint32_t at = static_cast<uint32_t>(k);
    value = at + 1 < v.length ? mixLerp(read.f, mixWord(v, at, w), mixWord(v, at + 1, w))
                              : mixWord(v, at, w);
    return true;
}

// A gliding voice's contribution to frame i, each side weighed by its
// gain. Where both sides lag alike and read the same word (a mono voice
// without a lag), they read the same value, read once.
static inline void mixGlideFrame(const MixVoice& v, const MixRamp& r, const MixContext& c,
                                 uint32_t i, float gainLeft, float gainRight, float& sumLeft,
                                 float& sumRight) {
    if (v.looping && v.length == 0) return;
    const float q = mixGlideAt(r.offsets, i);
    if (!(q > -2147483648.0f && q < 2147483648.0f)) return;
    const int32_t qWhole = static_cast<int32_t>(q);
    const float qFraction = q - static_cast<float>(qWhole);
    const MixLags lags = mixGlideLags(mixLineAt(r.shift, i));
    const uint32_t wRight = mixRightWord(v);
    float value;
    const bool left = mixGlideValue(v, qWhole, qFraction, lags.left, 0, value);
    if (left) sumLeft += (value * c.masterLeft) * gainLeft;
    if (wRight == 0 && lags.left == lags.right) {
        if (left) sumRight += (value * c.masterRight) * gainRight;
        return;
    }
    if (mixGlideValue(v, qWhole, qFraction, lags.right, wRight, value))
        sumRight += (value * c.masterRight) * gainRight;
}

// A ramped voice's contribution to frame i: each side's value times the
// master, then times its gain. Every renderer forms it so.
static inline void mixRampedFrame(const MixVoice& v, const MixContext& c, uint32_t i,
                                  float& sumLeft, float& sumRight) {
    const MixRamp& r = *v.ramp;
    const float envelope = mixLineAt(r.envelope, i);
    const float gainLeft = mixLineAt(r.left, i) * envelope;
    const float gainRight = mixLineAt(r.right, i) * envelope;
    if (!r.glide) {
        // Its volumes are 1: (value * master) * 1 is value * master, and
        // weighing that by the gain is the frame at volumes of the gains.
        mixFrameWeighed(v, c, i, gainLeft, gainRight, sumLeft, sumRight);
        return;
    }
    mixGlideFrame(v, r, c, i, gainLeft, gainRight, sumLeft, sumRight);
}

// Where a voice is after a buffer: its position and the fraction carried.
struct MixPlace {
    uint32_t position;
    float fraction;
};

// The voice's place after a buffer of frames frames. Pitch 1 moves by
// whole frames and keeps the fraction; any other pitch moves by the whole
// frames of fraction + pitch * frames and carries the rest.
static inline MixPlace mixAdvance(const MixVoice& v, uint32_t frames) {
    MixPlace place{v.position, v.fraction};
    if (v.looping && v.length == 0) return place; // a silent loop keeps its place
    if (v.pitch == 1.0f) {
        place.position += frames;
    } else {
        float q = v.fraction + v.pitch * static_cast<float>(frames);
        if (!(q > 0.0f)) q = 0.0f;
        place.position += mixToU32(q);
        // An infinite step has no fraction; a NaN kept here would poison
        // every later buffer at pitch 1, which keeps the fraction as it is.
        place.fraction = std::isfinite(q) ? mixFraction(q) : 0.0f;
    }
    if (v.looping) place.position %= v.length;
    return place;
}

// A gliding voice's place after a buffer of frames frames.
static inline MixPlace mixGlideAdvance(const MixVoice& v, const MixRamp& r, uint32_t frames) {
    MixPlace place{v.position, v.fraction};
    if (v.looping && v.length == 0) return place;
    double q = mixGlideOffset(v, r, frames);
    if (!(q > 0.0)) q = 0.0;
    if (q >= 4294967296.0) q = 4294967295.0;
    const double whole = std::floor(q);
    place.position += static_cast<uint32_t>(whole);
    place.fraction = static_cast<float>(q - whole);
    // Rounding to single precision can reach 1: that is the next frame.
    if (place.fraction >= 1.0f) {
        place.fraction = 0.0f;
        ++place.position;
    }
    if (v.looping) place.position %= v.length;
    return place;
}

// Whether a sound that does not loop has ended at position: past its
// length plus twice the disparity shift.
static inline bool mixEnded(const MixVoice& v, const MixContext& c, uint32_t position) {
    if (v.looping) return false;
    int32_t d = mixToI32(static_cast<float>(c.outputRate) * -v.disparity);
    uint32_t shift = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    return position > v.length + 2u * shift;
}
