// The vector renderer, written once over a set of lane operations (Ops)
// that each instruction-set file supplies, its loads, stores, conversion
// of the sums to 16-bit frames and prefetch included: nothing here names
// an instruction set. Included by those files only,
// after their own includes and inside their anonymous namespace, so every
// function here is compiled for that file's instruction set alone.
//
// The buffer is rendered in chunks of kChunk frames into float
// accumulators: each voice adds its contribution to every frame of the
// chunk, voice after voice in track order, then the chunk is converted.
// Each frame's sums thus receive the same values in the same order as in
// the reference renderer. A voice takes one of three routes per chunk:
// - whole frames: the fast path, and the general path with pitch exactly
//   1 and no fraction carried, where every read offset is an exact integer
//   (each side then reads one frame, shifted by its disparity): contiguous
//   runs of frames, split where an index wraps;
// - interpolation: the general path, vectorised over frames, when every
//   read offset fraction + pitch * i of the chunk converts exactly (below
//   2^31), the read index position + trunc(offset) does not wrap at 2^32
//   inside the chunk and a looping index needs at most one wrap; the
//   integer position is folded into each side's shift, so the lanes work
//   on the small offsets alone;
// - the reference per-frame code for whatever else (huge offsets, NaN or
//   infinite pitch, very short loops at high pitch, 1-frame samples).

// A whole usual buffer: each voice then reads one contiguous stretch of
// its sample per buffer, which the hardware prefetcher can follow, and the
// two accumulators (8 KiB) still sit in the first-level cache.
constexpr unsigned kChunk = 1024;

// ---- where the routes may go ----
// Read offsets (fraction + pitch * i) below 2^31 fit a lane's signed
// 32-bit integer when converted.
constexpr float kLaneOffsetLimit = 2147483648.0f;
// Frame numbers below 2^24 are exact as floats, so a lane's frame counter
// steps by exactly its lane count.
constexpr uint64_t kExactFrames = uint64_t{1} << 24;
// Offsets below 2^22 lie at most 0.5 apart, so rounding moves a lane's
// index by at most one frame, which the unmasked blocks allow for.
constexpr float kInteriorOffsetLimit = 4194304.0f;
// Up to this pitch the 8 lanes of a block lie within 14 frames of the
// first (7 * 1.7 + 1 for the truncation + 1 for the rounding < 15), so one
// 16-word load holds every lane's frame and the next.
constexpr float kInteriorMaxPitch = 1.7f;
// Below this pitch they lie within 7 frames (floor(7 * pitch + 1) + 1 <= 7
// below 6/7), so one 8-word load each holds the frames and the next ones.
constexpr float kNarrowPitch = 0.85f;
// An unmasked block reads up to this many frames from its first lane's,
// so every read index keeps this far from the sample's end.
constexpr int64_t kInteriorMargin = 16;
// Shorter loops are cut into laps too short for the unmasked blocks to
// pay; they take the masked blocks.
constexpr uint32_t kLapsMinLength = 64;
// An index folded by a lap reaches twice the length, which must stay a
// signed 32-bit lane value.
constexpr uint32_t kLapsMaxLength = 1u << 30;

// The per-block helpers must melt into the frame loop: called out of line
// they pass their vectors through memory and cost more than they do.
#define MIX_BLOCK inline __attribute__((always_inline))

// Linear interpolation on lanes as mixLerp forms it: g * a + f * b with
// g = 1 - f (given, so that two sides can share it), the two products,
// then their sum.
template <class Ops>
MIX_BLOCK typename Ops::F lerp(typename Ops::F g, typename Ops::F f, typename Ops::F a,
                               typename Ops::F b) {
    return Ops::add(Ops::mul(g, a), Ops::mul(f, b));
}

// Counts a route in test builds; nothing otherwise.
template <class Ops> inline void countRoute(MixRoute route) {
#ifdef OMBRIX_ROUTE_COUNTERS
    mixRouteCounted(Ops::kIsa, route);
#else
    (void)route;
#endif
}

// Whether a route may be taken: always, except where a benchmark of a
// test build turned it off.
inline bool routeAllowed(MixRoute route) {
#ifdef OMBRIX_ROUTE_COUNTERS
    return mixRouteAllowed(route);
#else
    (void)route;
    return true;
#endif
}

// The two sides' shifts as the lanes add them: signed 32-bit.
struct LaneShifts {
    int32_t left;
    int32_t right;
};

inline LaneShifts laneShifts(const MixVoice& v, const MixContext& c) {
    const MixShifts s = mixSideShifts(v, c);
    return {static_cast<int32_t>(s.left), static_cast<int32_t>(s.right)};
}

// (value * master) * volume, the products in that order. A master of
// exactly 1 leaves every value as it is (NaN included), so its product is
// skipped there.
template <class Ops>
MIX_BLOCK typename Ops::F weigh(typename Ops::F value, bool unitMaster, typename Ops::F master,
                                typename Ops::F volume) {
    return Ops::mul(unitMaster ? value : Ops::mul(value, master), volume);
}

// Adds count contiguous frames, starting at sample frame first, to both
// sides (the fast path and unshifted whole-frame reads).
template <class Ops>
void addRunBoth(const MixVoice& v, const MixContext& c, uint32_t first, unsigned count, float* accL,
                float* accR) {
    constexpr unsigned W = Ops::kLanes;
    const unsigned char* p = v.data + static_cast<size_t>(first) * v.channels * 2;
    const typename Ops::F mL = Ops::fset(c.masterLeft), mR = Ops::fset(c.masterRight);
    const typename Ops::F gL = Ops::fset(v.volumeLeft), gR = Ops::fset(v.volumeRight);
    const bool unitL = c.masterLeft == 1.0f, unitR = c.masterRight == 1.0f;
    unsigned j = 0;
    if (v.channels == 1) {
        for (; j + W <= count; j += W) {
            const typename Ops::F x = Ops::loadMono(p + 2 * j);
            Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), weigh<Ops>(x, unitL, mL, gL)));
            Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), weigh<Ops>(x, unitR, mR, gR)));
        }
    } else if (v.channels == 2) {
        for (; j + W <= count; j += W) {
            typename Ops::F l, r;
            Ops::loadStereo(p + 4 * j, l, r);
            Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), weigh<Ops>(l, unitL, mL, gL)));
            Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), weigh<Ops>(r, unitR, mR, gR)));
        }
    }
    for (; j < count; ++j) {
        const float l = mixWord(v, first + j, 0);
        const float r = v.channels >= 2 ? mixWord(v, first + j, 1) : l;
        accL[j] += (l * c.masterLeft) * v.volumeLeft;
        accR[j] += (r * c.masterRight) * v.volumeRight;
    }
}

// Adds count contiguous frames, word w of each, to one side.
template <class Ops>
void addRunOne(const MixVoice& v, uint32_t first, unsigned count, uint32_t w, float master,
               float volume, float* acc) {
    constexpr unsigned W = Ops::kLanes;
    const unsigned char* p = v.data + static_cast<size_t>(first) * v.channels * 2;
    const typename Ops::F m = Ops::fset(master), g = Ops::fset(volume);
    const bool unit = master == 1.0f;
    unsigned j = 0;
    if (v.channels == 1) {
        for (; j + W <= count; j += W) {
            const typename Ops::F x = Ops::loadMono(p + 2 * j);
            Ops::fstore(acc + j, Ops::add(Ops::fload(acc + j), weigh<Ops>(x, unit, m, g)));
        }
    } else if (v.channels == 2) {
        for (; j + W <= count; j += W) {
            typename Ops::F l, r;
            Ops::loadStereo(p + 4 * j, l, r);
            const typename Ops::F x = w ? r : l;
            Ops::fstore(acc + j, Ops::add(Ops::fload(acc + j), weigh<Ops>(x, unit, m, g)));
        }
    }
    for (; j < count; ++j)
        acc[j] += (mixWord(v, first + j, w) * master) * volume;
}

// Whole-frame reads for m frames: frame j of the chunk reads index
// u = base + j (wrapping at 2^32); a looping voice reads u mod length, one
// that does not loop reads u when it is below length and nothing else.
// run(first, j, count) adds count contiguous sample frames from first.
template <class Run> void wholeFrames(const MixVoice& v, uint32_t base, unsigned m, Run run) {
    unsigned j = 0;
    while (j < m) {
        const uint32_t u = base + j;
        unsigned span = m - j;
        const uint64_t untilWrap = (uint64_t{1} << 32) - u;
        if (span > untilWrap) span = static_cast<unsigned>(untilWrap);
        if (v.looping) {
            const uint32_t r = u % v.length;
            const unsigned count = span < v.length - r ? span : v.length - r;
            run(r, j, count);
            j += count;
        } else if (u >= v.length) {
            j += span; // nothing until the index wraps
        } else {
            const unsigned count = span < v.length - u ? span : v.length - u;
            run(u, j, count);
            j += count;
        }
    }
}

// The reference per-frame code for frames c0 .. c0 + m - 1 of one voice.
inline void referenceFrames(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m,
                            float* accL, float* accR) {
    for (unsigned j = 0; j < m; ++j)
        mixFrame(v, c, c0 + j, accL[j], accR[j]);
}

// One side of the interpolated general path for one block of lanes.
template <class Ops> struct SideRead {
    typename Ops::I valid;    // the side reads something
    typename Ops::I interior; // it interpolates (else: the last frame alone)
    typename Ops::I k;        // a safe frame index (0 where not valid)
    typename Ops::I raw;      // the index itself, after the loop's wrap
};

template <class Ops>
MIX_BLOCK SideRead<Ops> sideRead(const MixVoice& v, typename Ops::I idx, int32_t offset) {
    using I = typename Ops::I;
    const I length = Ops::iset(static_cast<int32_t>(v.length));
    I k = Ops::iadd(idx, Ops::iset(offset));
    if (v.looping) k = Ops::iadd(k, Ops::iand(Ops::icmplt(k, Ops::iset(0)), length));
    SideRead<Ops> s;
    s.valid = Ops::iand(Ops::icmpgt(k, Ops::iset(-1)), Ops::icmplt(k, length));
    s.interior = Ops::iand(s.valid, Ops::icmplt(k, Ops::iset(static_cast<int32_t>(v.length) - 1)));
    s.k = Ops::iand(s.valid, k);
    s.raw = k;
    return s;
}

// The two words a side interpolates between, for a mono voice. Where the
// lanes read within a short stretch of the sample, one contiguous load and
// permutes give them (Ops::contiguousPair, when the lane set has one);
// otherwise one 32-bit read per lane at frame min(k, length - 2) holds
// frames k and k + 1, or (for the last frame) frames k - 1 and k; neither
// reaches past the data.
template <class Ops>
MIX_BLOCK void monoPair(const MixVoice& v, const SideRead<Ops>& s, typename Ops::F& a,
                        typename Ops::F& b) {
    using I = typename Ops::I;
    if (Ops::contiguousPair(v.data, v.length, s.raw, a, b)) return;
    const I last = Ops::iset(static_cast<int32_t>(v.length) - 2);
    const I g = Ops::iselect(Ops::icmpgt(s.k, last), last, s.k);
    const I word = Ops::gather32(v.data, g);
    const I lo = Ops::lowWord(word), hi = Ops::highWord(word);
    a = Ops::cvtif(Ops::iselect(s.interior, lo, hi));
    b = Ops::cvtif(hi);
}

// The words 0 and 1 of frame k and of the frame interpolated towards, for
// a voice of two or more channels (one 32-bit read within each frame).
template <class Ops>
MIX_BLOCK void multiPairs(const MixVoice& v, const SideRead<Ops>& s, typename Ops::I words[4]) {
    using I = typename Ops::I;
    const I ka = Ops::imulConst(s.k, v.channels);
    const I kb = Ops::imulConst(Ops::isub(s.k, s.interior), v.channels); // interior: k + 1
    const I wa = Ops::gather32(v.data, ka);
    const I wb = Ops::gather32(v.data, kb);
    words[0] = Ops::lowWord(wa);
    words[1] = Ops::highWord(wa);
    words[2] = Ops::lowWord(wb);
    words[3] = Ops::highWord(wb);
}

template <class Ops>
MIX_BLOCK typename Ops::F sideValue(const SideRead<Ops>& s, typename Ops::F f, typename Ops::F a,
                                    typename Ops::F b) {
    const typename Ops::F g = Ops::sub(Ops::fset(1.0f), f);
    return Ops::fselect(s.interior, lerp<Ops>(g, f, a, b), a);
}

template <class Ops>
MIX_BLOCK void addSide(const SideRead<Ops>& s, typename Ops::F value, float master, float volume,
                       float* acc) {
    const typename Ops::F c = Ops::mul(Ops::mul(value, Ops::fset(master)), Ops::fset(volume));
    const typename Ops::F sum = Ops::fload(acc);
    Ops::fstore(acc, Ops::fselect(s.valid, Ops::add(sum, c), sum));
}

// How the two sides of an unmasked chunk get their contributions.
enum class Sides {
    Apart,  // each side reads at its own shift
    Shared, // both sides read the same value, each weighs it
    Same,   // the same value and the same weights: one contribution for both
};

// The blocks of an unmasked chunk (see interiorRoute); the number of
// frames done. With masters of exactly 1 (UnitMaster) the product by the
// master is skipped, as in weigh.
template <class Ops, bool Narrow, Sides S, bool UnitMaster>
unsigned interiorBlocks(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m,
                        int32_t offL, int32_t offR, float* accL, float* accR) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    constexpr unsigned W = Ops::kLanes;
    const F fracV = Ops::fset(v.fraction), pitchV = Ops::fset(v.pitch);
    const F one = Ops::fset(1.0f), step = Ops::fset(static_cast<float>(W));
    const F mL = Ops::fset(c.masterLeft), gL = Ops::fset(v.volumeLeft);
    const F mR = Ops::fset(c.masterRight), gR = Ops::fset(v.volumeRight);
    const I shiftL = Ops::iset(offL), shiftR = Ops::iset(offR);
    F frame = Ops::cvtif(Ops::iadd(Ops::iset(static_cast<int32_t>(c0)), Ops::iramp()));
    unsigned j = 0;
    for (; j + W <= m; j += W, frame = Ops::add(frame, step)) {
        const F q = Ops::add(fracV, Ops::mul(pitchV, frame));
        const I idx = Ops::cvtfi(q);
        const F f = Ops::sub(q, Ops::cvtif(idx));
        const F g = Ops::sub(one, f);
        F a, b;
        Ops::interiorPair(v.data, Ops::iadd(idx, shiftL), Narrow, a, b);
        const F valueL = lerp<Ops>(g, f, a, b);
        const F cL = weigh<Ops>(valueL, UnitMaster, mL, gL);
        F cR;
        if (S == Sides::Same) {
            cR = cL;
        } else if (S == Sides::Shared) {
            cR = weigh<Ops>(valueL, UnitMaster, mR, gR);
        } else {
            Ops::interiorPair(v.data, Ops::iadd(idx, shiftR), Narrow, a, b);
            const F valueR = lerp<Ops>(g, f, a, b);
            cR = weigh<Ops>(valueR, UnitMaster, mR, gR);
        }
        Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), cL));
        Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), cR));
    }
    return j;
}

inline bool sameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

template <class Ops, bool Narrow, bool UnitMaster>
unsigned interiorSides(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m,
                       int32_t offL, int32_t offR, float* accL, float* accR) {
    if (offL != offR)
        return interiorBlocks<Ops, Narrow, Sides::Apart, UnitMaster>(v, c, c0, m, offL, offR, accL,
                                                                     accR);
    // Equal weights give equal products: the right side's are the left's.
    if (sameBits(c.masterLeft, c.masterRight) && sameBits(v.volumeLeft, v.volumeRight))
        return interiorBlocks<Ops, Narrow, Sides::Same, UnitMaster>(v, c, c0, m, offL, offR, accL,
                                                                    accR);
    return interiorBlocks<Ops, Narrow, Sides::Shared, UnitMaster>(v, c, c0, m, offL, offR, accL,
                                                                  accR);
}

// The unmasked interpolation of frames c0 .. c0 + m - 1 of a mono voice at
// pitch up to 1.7, read offsets below 2^22 and frame numbers below 2^24,
// whose every read index (the offset's integer part plus offL on the
// left, offR on the right, the shifts with the position folded in) lies in
// 0 .. length - 16: every lane of every block then interpolates (no
// masks), and the lanes of a block lie within 14 frames of its first lane
// (7 * pitch plus at most 1 for the truncation and 1 for the rounding of
// offsets whose spacing is at most 0.5). The frames after the last whole
// block go to the reference code.
template <class Ops>
void interiorRoute(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m, int32_t offL,
                   int32_t offR, float* accL, float* accR) {
    const bool unit = sameBits(c.masterLeft, 1.0f) && sameBits(c.masterRight, 1.0f);
    // Below 6/7 the lanes lie within 7 frames of the first: floor(7 * pitch
    // + 1) + 1 <= 7.
    unsigned j;
    if (v.pitch < kNarrowPitch)
        j = unit ? interiorSides<Ops, true, true>(v, c, c0, m, offL, offR, accL, accR)
                 : interiorSides<Ops, true, false>(v, c, c0, m, offL, offR, accL, accR);
    else
        j = unit ? interiorSides<Ops, false, true>(v, c, c0, m, offL, offR, accL, accR)
                 : interiorSides<Ops, false, false>(v, c, c0, m, offL, offR, accL, accR);
    referenceFrames(v, c, c0 + j, m - j, accL + j, accR + j);
}

// Where a chunk reads: the read offsets fraction + pitch * i of its first
// and last frames, and the read indices position + trunc(offset) they
// give (before any disparity shift).
struct ChunkSpan {
    float qFirst, qLast;
    int64_t first, last;
};

// The chunk's span; false when an offset does not convert in a lane (2^31
// or more, NaN) or the index wraps at 2^32 inside the chunk. The offsets
// never decrease along the chunk (pitch is not negative).
inline bool chunkSpan(const MixVoice& v, uint32_t c0, unsigned m, ChunkSpan& s) {
    s.qLast = v.fraction + v.pitch * static_cast<float>(c0 + m - 1);
    if (!(s.qLast < kLaneOffsetLimit)) return false;
    s.qFirst = v.fraction + v.pitch * static_cast<float>(c0);
    if (!(s.qFirst >= 0.0f)) return false;
    const uint32_t first = v.position + mixToU32(s.qFirst);
    const uint32_t last = v.position + mixToU32(s.qLast);
    if (last < first) return false;
    s.first = first;
    s.last = last;
    return true;
}

// A side's shift as the lanes apply it to trunc(offset): the shift off
// plus the position, in the 32-bit arithmetic the index is formed in.
inline int32_t laneShift(const MixVoice& v, int64_t off) {
    return static_cast<int32_t>(v.position + static_cast<uint32_t>(off));
}

// Whether the chunk qualifies for interiorRoute apart from where its reads
// fall.
inline bool interiorKind(const MixVoice& v, uint32_t c0, unsigned m, const ChunkSpan& span) {
    if (v.channels != 1 || !(v.pitch >= 0.0f && v.pitch <= kInteriorMaxPitch)) return false;
    if (!(span.qLast < kInteriorOffsetLimit)) return false;
    return uint64_t{c0} + m <= kExactFrames;
}

// The chunk through interiorRoute when every read falls inside the sample
// away from its last 16 frames; false when the chunk is not of that kind.
template <class Ops>
bool interpolateInterior(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m,
                         int32_t offL, int32_t offR, const ChunkSpan& span, float* accL,
                         float* accR) {
    if (!interiorKind(v, c0, m, span)) return false;
    const int64_t first = span.first, last = span.last, len = v.length;
    if (first + offL < 0 || last + offL + kInteriorMargin > len) return false;
    if (first + offR < 0 || last + offR + kInteriorMargin > len) return false;
    interiorRoute<Ops>(v, c, c0, m, laneShift(v, offL), laneShift(v, offR), accL, accR);
    return true;
}

// The read index of frame i on a side shifted by off, computed as the
// blocks compute it (the offset below 2^22, not negative; the index not
// wrapping inside the chunk).
inline int64_t interiorIndex(const MixVoice& v, uint32_t i, int32_t off) {
    const float q = v.fraction + v.pitch * static_cast<float>(i);
    return static_cast<int64_t>(v.position + static_cast<uint32_t>(q)) + off;
}

// The first j in from .. m - 1 whose index on that side is at least t, or
// m: the index never decreases along the chunk (pitch not negative).
inline unsigned interiorReach(const MixVoice& v, uint32_t c0, unsigned from, unsigned m,
                              int32_t off, int64_t t) {
    // Most chunks lie within one lap: no search then.
    if (interiorIndex(v, c0 + m - 1, off) < t) return m;
    unsigned lo = from, hi = m;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (interiorIndex(v, c0 + mid, off) >= t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// A looping mono voice whose chunk runs across the end of its loop (or,
// shifted, across its start): the chunk is cut where a side's index
// leaves one lap of the loop (below 0, within, or past the length), each
// piece away from a lap's last 16 frames goes through interiorRoute with
// the side's lap folded into its shift, and the frames near a lap's end go
// to the reference code. False when the chunk is not of that kind.
template <class Ops>
bool interpolateLaps(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m, int32_t offL,
                     int32_t offR, const ChunkSpan& span, float* accL, float* accR) {
    if (!v.looping || !interiorKind(v, c0, m, span)) return false;
    const int64_t len = v.length;
    if (len < kLapsMinLength || len >= kLapsMaxLength) return false;
    const int64_t first = span.first, last = span.last;
    if (first + offL < -len || last + offL >= 2 * len) return false;
    if (first + offR < -len || last + offR >= 2 * len) return false;
    unsigned j = 0;
    while (j < m) {
        // Each side's lap at frame j: the multiple of the length that folds
        // its index into the loop, and the index at which the lap ends.
        const int64_t kL = interiorIndex(v, c0 + j, offL), kR = interiorIndex(v, c0 + j, offR);
        const int64_t foldL = kL < 0 ? len : kL < len ? 0 : -len;
        const int64_t foldR = kR < 0 ? len : kR < len ? 0 : -len;
        const int64_t endL = len - foldL, endR = len - foldR;
        if (kL + kInteriorMargin <= endL && kR + kInteriorMargin <= endR) {
            const unsigned untilL = interiorReach(v, c0, j, m, offL, endL - kInteriorMargin + 1);
            const unsigned untilR = interiorReach(v, c0, j, m, offR, endR - kInteriorMargin + 1);
            const unsigned until = untilL < untilR ? untilL : untilR;
            interiorRoute<Ops>(v, c, c0 + j, until - j, laneShift(v, offL + foldL),
                               laneShift(v, offR + foldR), accL + j, accR + j);
            j = until;
        } else {
            const unsigned untilL = interiorReach(v, c0, j, m, offL, endL);
            const unsigned untilR = interiorReach(v, c0, j, m, offR, endR);
            const unsigned until = untilL < untilR ? untilL : untilR;
            referenceFrames(v, c, c0 + j, until - j, accL + j, accR + j);
            j = until;
        }
    }
    return true;
}

// The interpolated general path, or false when the chunk needs the
// reference code.
template <class Ops>
bool interpolate(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m, float* accL,
                 float* accR) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    constexpr unsigned W = Ops::kLanes;
    if (v.length < 2 || c0 + m - 1 > 0x7FFFFFFFu) return false;
    ChunkSpan span;
    if (!chunkSpan(v, c0, m, span)) return false; // also NaN or infinite pitch

    const LaneShifts shifts = laneShifts(v, c);
    const int32_t offL = shifts.left, offR = shifts.right;
    if (routeAllowed(MixRoute::Laps) &&
        interpolateLaps<Ops>(v, c, c0, m, offL, offR, span, accL, accR)) {
        countRoute<Ops>(MixRoute::Laps);
        return true;
    }
    if (v.looping) {
        // Every shifted index must lie in [-length, length): one wrap at most.
        const int64_t first = span.first, last = span.last;
        const int64_t len = v.length;
        if (first + offL < -len || last + offL >= len) return false;
        if (first + offR < -len || last + offR >= len) return false;
    }

    if (routeAllowed(MixRoute::Interior) &&
        interpolateInterior<Ops>(v, c, c0, m, offL, offR, span, accL, accR)) {
        countRoute<Ops>(MixRoute::Interior);
        return true;
    }
    if (!routeAllowed(MixRoute::Masked)) return false;

    countRoute<Ops>(MixRoute::Masked);

    const F fracV = Ops::fset(v.fraction), pitchV = Ops::fset(v.pitch);
    const bool shared = offL == offR;
    const int32_t shiftL = laneShift(v, offL), shiftR = laneShift(v, offR);
    unsigned j = 0;
    for (; j + W <= m; j += W) {
        const I frame = Ops::iadd(Ops::iset(static_cast<int32_t>(c0 + j)), Ops::iramp());
        const F q = Ops::add(fracV, Ops::mul(pitchV, Ops::cvtif(frame)));
        const I idx = Ops::cvtfi(q);
        const F f = Ops::sub(q, Ops::cvtif(idx));
        if (v.channels == 1) {
            F a, b;
            const SideRead<Ops> left = sideRead<Ops>(v, idx, shiftL);
            monoPair<Ops>(v, left, a, b);
            const F valueL = sideValue<Ops>(left, f, a, b);
            addSide<Ops>(left, valueL, c.masterLeft, v.volumeLeft, accL + j);
            if (shared) {
                addSide<Ops>(left, valueL, c.masterRight, v.volumeRight, accR + j);
            } else {
                const SideRead<Ops> right = sideRead<Ops>(v, idx, shiftR);
                monoPair<Ops>(v, right, a, b);
                addSide<Ops>(right, sideValue<Ops>(right, f, a, b), c.masterRight, v.volumeRight,
                             accR + j);
            }
        } else {
            I words[4];
            const SideRead<Ops> left = sideRead<Ops>(v, idx, shiftL);
            multiPairs<Ops>(v, left, words);
            addSide<Ops>(left, sideValue<Ops>(left, f, Ops::cvtif(words[0]), Ops::cvtif(words[2])),
                         c.masterLeft, v.volumeLeft, accL + j);
            const SideRead<Ops> right = shared ? left : sideRead<Ops>(v, idx, shiftR);
            if (!shared) multiPairs<Ops>(v, right, words);
            // Two or more channels: the right side reads word 1.
            addSide<Ops>(right,
                         sideValue<Ops>(right, f, Ops::cvtif(words[1]), Ops::cvtif(words[3])),
                         c.masterRight, v.volumeRight, accR + j);
        }
    }
    referenceFrames(v, c, c0 + j, m - j, accL + j, accR + j);
    return true;
}

// Adds one voice's contribution to frames c0 .. c0 + m - 1.
template <class Ops>
void renderVoice(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m, float* accL,
                 float* accR) {
    if (v.looping && v.length == 0) return;
    auto both = [&](uint32_t first, unsigned j, unsigned count) {
        addRunBoth<Ops>(v, c, first, count, accL + j, accR + j);
    };
    if (mixFastPath(v) && routeAllowed(MixRoute::Whole)) {
        countRoute<Ops>(MixRoute::Whole);
        wholeFrames(v, v.position + c0, m, both);
        return;
    }
    if (v.pitch == 1.0f && v.fraction == 0.0f && uint64_t{c0} + m - 1 < kExactFrames &&
        routeAllowed(MixRoute::WholeShifted)) {
        // Every read offset is the exact integer i and its fraction 0; the
        // interpolation then gives that frame's word exactly.
        countRoute<Ops>(MixRoute::WholeShifted);
        const MixShifts shifts = mixSideShifts(v, c);
        const uint32_t offL = shifts.left, offR = shifts.right;
        const uint32_t idx0 = v.position + c0;
        const uint32_t wrap = v.looping ? v.length : 0u;
        if (offL == offR) {
            wholeFrames(v, idx0 + offL + wrap, m, both);
        } else {
            wholeFrames(v, idx0 + offL + wrap, m, [&](uint32_t first, unsigned j, unsigned n) {
                addRunOne<Ops>(v, first, n, 0, c.masterLeft, v.volumeLeft, accL + j);
            });
            const uint32_t wR = mixRightWord(v);
            wholeFrames(v, idx0 + offR + wrap, m, [&](uint32_t first, unsigned j, unsigned n) {
                addRunOne<Ops>(v, first, n, wR, c.masterRight, v.volumeRight, accR + j);
            });
        }
        return;
    }
    if (interpolate<Ops>(v, c, c0, m, accL, accR)) return;
    countRoute<Ops>(MixRoute::Reference);
    referenceFrames(v, c, c0, m, accL, accR);
}

// ---- two voices per pass ----
//
// Two consecutive voices that both go through the interior route over the
// whole chunk with one shift for both sides are mixed in one pass: each
// block's sums are loaded once, get the first voice's contribution, then
// the second's, and are stored once, the same additions in the same order
// as voice after voice.

// The shift (the side's disparity shift with the loop's lap folded in)
// with which voice v goes through the interior route over all of frames
// c0 .. c0 + m - 1, both sides alike; false when it does not qualify.
// Pitch 1 stays on the whole-frame route, which is cheaper.
inline bool pairOffset(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m,
                       int32_t& off) {
    if (m == 0 || v.pitch == 1.0f || v.length < kLapsMinLength || v.length >= kLapsMaxLength)
        return false;
    const LaneShifts shifts = laneShifts(v, c);
    const int32_t offL = shifts.left, offR = shifts.right;
    if (offL != offR) return false;
    ChunkSpan span;
    if (!chunkSpan(v, c0, m, span) || !interiorKind(v, c0, m, span)) return false;
    const int64_t len = v.length;
    const int64_t first = span.first + offL;
    const int64_t last = span.last + offL;
    int64_t fold = 0;
    if (v.looping) {
        if (first < -len || first >= 2 * len) return false;
        fold = first < 0 ? len : first < len ? 0 : -len;
    }
    if (first + fold < 0 || last + fold + kInteriorMargin > len) return false;
    off = laneShift(v, offL + fold);
    return true;
}

// The weights of a pair: which interiorBlocks variant each voice would use.
inline bool pairSame(const MixVoice& v, const MixContext& c) {
    return sameBits(c.masterLeft, c.masterRight) && sameBits(v.volumeLeft, v.volumeRight);
}

template <class Ops, bool Narrow, bool Same, bool UnitMaster>
unsigned pairBlocks(const MixVoice& v0, int32_t off0, const MixVoice& v1, int32_t off1,
                    const MixContext& c, uint32_t c0, unsigned m, float* accL, float* accR) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    constexpr unsigned W = Ops::kLanes;
    const F frac0 = Ops::fset(v0.fraction), pitch0 = Ops::fset(v0.pitch);
    const F frac1 = Ops::fset(v1.fraction), pitch1 = Ops::fset(v1.pitch);
    const F one = Ops::fset(1.0f), step = Ops::fset(static_cast<float>(W));
    const F mL = Ops::fset(c.masterLeft), mR = Ops::fset(c.masterRight);
    const F gL0 = Ops::fset(v0.volumeLeft), gR0 = Ops::fset(v0.volumeRight);
    const F gL1 = Ops::fset(v1.volumeLeft), gR1 = Ops::fset(v1.volumeRight);
    const I shift0 = Ops::iset(off0), shift1 = Ops::iset(off1);
    F frame = Ops::cvtif(Ops::iadd(Ops::iset(static_cast<int32_t>(c0)), Ops::iramp()));
    unsigned j = 0;
    for (; j + W <= m; j += W, frame = Ops::add(frame, step)) {
        F a, b;
        const F q0 = Ops::add(frac0, Ops::mul(pitch0, frame));
        const I idx0 = Ops::cvtfi(q0);
        const F f0 = Ops::sub(q0, Ops::cvtif(idx0));
        Ops::interiorPair(v0.data, Ops::iadd(idx0, shift0), Narrow, a, b);
        const F value0 = lerp<Ops>(Ops::sub(one, f0), f0, a, b);
        const F cL0 = weigh<Ops>(value0, UnitMaster, mL, gL0);
        const F cR0 = Same ? cL0 : weigh<Ops>(value0, UnitMaster, mR, gR0);

        const F q1 = Ops::add(frac1, Ops::mul(pitch1, frame));
        const I idx1 = Ops::cvtfi(q1);
        const F f1 = Ops::sub(q1, Ops::cvtif(idx1));
        Ops::interiorPair(v1.data, Ops::iadd(idx1, shift1), Narrow, a, b);
        const F value1 = lerp<Ops>(Ops::sub(one, f1), f1, a, b);
        const F cL1 = weigh<Ops>(value1, UnitMaster, mL, gL1);
        const F cR1 = Same ? cL1 : weigh<Ops>(value1, UnitMaster, mR, gR1);

        Ops::fstore(accL + j, Ops::add(Ops::add(Ops::fload(accL + j), cL0), cL1));
        Ops::fstore(accR + j, Ops::add(Ops::add(Ops::fload(accR + j), cR0), cR1));
    }
    return j;
}

template <class Ops, bool Narrow, bool UnitMaster>
unsigned pairSides(const MixVoice& v0, int32_t off0, const MixVoice& v1, int32_t off1,
                   const MixContext& c, uint32_t c0, unsigned m, float* accL, float* accR) {
    if (pairSame(v0, c))
        return pairBlocks<Ops, Narrow, true, UnitMaster>(v0, off0, v1, off1, c, c0, m, accL, accR);
    return pairBlocks<Ops, Narrow, false, UnitMaster>(v0, off0, v1, off1, c, c0, m, accL, accR);
}

// Mixes voices v0 and v1 (in that order) over frames c0 .. c0 + m - 1 in
// one pass, or returns false (nothing mixed) when they are not such a pair.
template <class Ops>
bool renderPair(const MixVoice& v0, const MixVoice& v1, const MixContext& c, uint32_t c0,
                unsigned m, float* accL, float* accR) {
    int32_t off0, off1;
    if (v0.ramp || v1.ramp) return false;
    if (!pairOffset(v0, c, c0, m, off0) || !pairOffset(v1, c, c0, m, off1)) return false;
    // One variant of the blocks for both voices.
    const bool narrow = v0.pitch < kNarrowPitch;
    if (narrow != (v1.pitch < kNarrowPitch) || pairSame(v0, c) != pairSame(v1, c)) return false;
    countRoute<Ops>(MixRoute::Pair);
    const bool unit = sameBits(c.masterLeft, 1.0f) && sameBits(c.masterRight, 1.0f);
    unsigned j;
    if (narrow)
        j = unit ? pairSides<Ops, true, true>(v0, off0, v1, off1, c, c0, m, accL, accR)
                 : pairSides<Ops, true, false>(v0, off0, v1, off1, c, c0, m, accL, accR);
    else
        j = unit ? pairSides<Ops, false, true>(v0, off0, v1, off1, c, c0, m, accL, accR)
                 : pairSides<Ops, false, false>(v0, off0, v1, off1, c, c0, m, accL, accR);
    // The frames after the last whole block: each frame still gets the
    // first voice, then the second.
    referenceFrames(v0, c, c0 + j, m - j, accL + j, accR + j);
    referenceFrames(v1, c, c0 + j, m - j, accL + j, accR + j);
    return true;
}

// Asks for the stretch of the sample a voice will read in frames c0 ..
// c0 + m - 1 while the voice before it is being mixed: with hundreds of
// voices each one's data is cold by the time its turn comes.
constexpr unsigned kPrefetchAhead = 2;
// One buffer's worth at high pitch: the hardware prefetcher follows a
// longer stretch on its own once it is under way.
constexpr uint32_t kPrefetchMaxFrames = 8192;
// The unit a prefetch brings in.
constexpr unsigned kCacheLine = 64;

template <class Ops>
void prefetchVoice(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m) {
    if (v.length == 0) return;
    const float start = v.fraction + v.pitch * static_cast<float>(c0);
    if (!(start < 4294967296.0f)) return;
    uint32_t first = v.position + mixToU32(start);
    if (v.looping)
        first %= v.length;
    else if (first >= v.length)
        return;
    // The lagging side's shift is the one that is not 0, and reads back.
    const MixShifts shifts = mixSideShifts(v, c);
    const uint32_t back = 0u - (shifts.left + shifts.right);
    first = first > back ? first - back : 0;
    const float span = v.pitch * static_cast<float>(m) + static_cast<float>(back) + 2.0f;
    uint32_t frames = span < kPrefetchMaxFrames ? static_cast<uint32_t>(span) : kPrefetchMaxFrames;
    if (frames > v.length - first) frames = v.length - first;
    const size_t stride = static_cast<size_t>(v.channels) * 2;
    const unsigned char* p = v.data + first * stride;
    const unsigned char* end = p + static_cast<size_t>(frames) * stride;
    for (; p < end; p += kCacheLine)
        Ops::prefetch(p);
}

// ---- ramped voices ----
//
// A ramped voice is mixed at volume 1 into sums of its own, by the routes
// above (or frame by frame while it glides), then each frame is weighed by
// its gains and added: the same products as mixRampedFrame forms.

// The line's value on the lanes at frames i .. i + W - 1 of the buffer.
template <class Ops> MIX_BLOCK typename Ops::F lineLanes(const MixLine& l, uint32_t i) {
    using I = typename Ops::I;
    I k = Ops::iadd(Ops::iset(static_cast<int32_t>(l.done + i + 1)), Ops::iramp());
    const I last = Ops::iset(static_cast<int32_t>(l.frames));
    k = Ops::iselect(Ops::icmpgt(k, last), last, k);
    return Ops::add(Ops::fset(l.from),
                    Ops::mul(Ops::fset(l.delta), Ops::mul(Ops::cvtif(k), Ops::fset(l.inverse))));
}

template <class Ops>
void renderRamped(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m, float* accL,
                  float* accR, float* unitL, float* unitR) {
    constexpr unsigned W = Ops::kLanes;
    const MixRamp& r = *v.ramp;
    for (unsigned j = 0; j < m; ++j)
        unitL[j] = unitR[j] = 0.0f;
    if (r.glide) {
        for (unsigned j = 0; j < m; ++j)
            mixGlideFrame(v, r, c, c0 + j, unitL[j], unitR[j]);
    } else {
        renderVoice<Ops>(v, c, c0, m, unitL, unitR);
    }
    unsigned j = 0;
    for (; j + W <= m; j += W) {
        const typename Ops::F envelope = lineLanes<Ops>(r.envelope, c0 + j);
        const typename Ops::F gL = Ops::mul(lineLanes<Ops>(r.left, c0 + j), envelope);
        const typename Ops::F gR = Ops::mul(lineLanes<Ops>(r.right, c0 + j), envelope);
        Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), Ops::mul(Ops::fload(unitL + j), gL)));
        Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), Ops::mul(Ops::fload(unitR + j), gR)));
    }
    for (; j < m; ++j) {
        const float envelope = mixLineAt(r.envelope, c0 + j);
        accL[j] += unitL[j] * (mixLineAt(r.left, c0 + j) * envelope);
        accR[j] += unitR[j] * (mixLineAt(r.right, c0 + j) * envelope);
    }
}

template <class Ops>
void renderSimd(const MixVoice* voices, unsigned nVoices, const MixContext& c, short* out,
                unsigned frames) {
    // One block for both sums, the right ones 4 KiB + 64 bytes after the
    // left ones: exactly 4 KiB apart, every load of one would wait on the
    // store to the other at the same offset (4 KiB aliasing).
    constexpr unsigned kGap = kCacheLine / sizeof(float);
    alignas(kCacheLine) float sums[2 * kChunk + kGap];
    float* accL = sums;
    float* accR = sums + kChunk + kGap;
    // A ramped voice's own sums, laid out alike.
    alignas(kCacheLine) float unitSums[2 * kChunk + kGap];
    float* unitL = unitSums;
    float* unitR = unitSums + kChunk + kGap;
    for (uint64_t c0 = 0; c0 < frames; c0 += kChunk) {
        const unsigned m =
            static_cast<unsigned>(frames - c0 < kChunk ? frames - c0 : uint64_t{kChunk});
        for (unsigned j = 0; j < m; ++j)
            accL[j] = accR[j] = 0.0f;
        for (unsigned t = 0; t < kPrefetchAhead && t < nVoices; ++t)
            prefetchVoice<Ops>(voices[t], c, static_cast<uint32_t>(c0), m);
        // Voices before t + kPrefetchAhead have been asked for.
        for (unsigned t = 0; t < nVoices;) {
            if (t + kPrefetchAhead < nVoices)
                prefetchVoice<Ops>(voices[t + kPrefetchAhead], c, static_cast<uint32_t>(c0), m);
            if (voices[t].ramp) {
                renderRamped<Ops>(voices[t], c, static_cast<uint32_t>(c0), m, accL, accR, unitL,
                                  unitR);
                ++t;
                continue;
            }
            if (t + 1 < nVoices && routeAllowed(MixRoute::Pair) &&
                renderPair<Ops>(voices[t], voices[t + 1], c, static_cast<uint32_t>(c0), m, accL,
                                accR)) {
                if (t + kPrefetchAhead + 1 < nVoices)
                    prefetchVoice<Ops>(voices[t + kPrefetchAhead + 1], c, static_cast<uint32_t>(c0),
                                       m);
                t += 2;
                continue;
            }
            renderVoice<Ops>(voices[t], c, static_cast<uint32_t>(c0), m, accL, accR);
            ++t;
        }
        if (c.masterLines) {
            for (unsigned j = 0; j < m; ++j) {
                accL[j] *= mixLineAt(c.masterLines[0], static_cast<uint32_t>(c0 + j));
                accR[j] *= mixLineAt(c.masterLines[1], static_cast<uint32_t>(c0 + j));
            }
        }
        Ops::storeFrames(accL, accR, out + 2 * c0, m);
    }
}

#undef MIX_BLOCK
