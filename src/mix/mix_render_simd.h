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

inline bool sameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// The volumes a route weighs a voice's frames by: one per side for the
// whole chunk (a steady voice), or a gain per frame (a ramped one,
// LineGains below), which the route forms on its lanes as it mixes.
// lanes(j) gives the weights of frames j .. j + W - 1 of the range mixed
// (left() and right()), and next() moves them on by a block, for a loop
// over blocks; lanesLeft(j) and lanesRight(j) give them at any j, atLeft(j)
// and atRight(j) at frame j alone. from(j) is the same weights for a range
// starting j frames later.
template <class Ops> struct SteadyGains {
    using F = typename Ops::F;
    float left;
    float right;
    struct Lanes {
        F l, r;
        MIX_BLOCK F left() const { return l; }
        MIX_BLOCK F right() const { return r; }
        MIX_BLOCK void next() {}
    };
    MIX_BLOCK Lanes lanes(unsigned) const { return {Ops::fset(left), Ops::fset(right)}; }
    MIX_BLOCK F lanesLeft(unsigned) const { return Ops::fset(left); }
    MIX_BLOCK F lanesRight(unsigned) const { return Ops::fset(right); }
    float atLeft(unsigned) const { return left; }
    float atRight(unsigned) const { return right; }
    SteadyGains from(unsigned) const { return *this; }
    // Equal weights on both sides: one product serves both.
    bool same() const { return sameBits(left, right); }
};

template <class Ops> inline SteadyGains<Ops> steadyGains(const MixVoice& v) {
    return {v.volumeLeft, v.volumeRight};
}

// A ramped voice's gains over a piece of a chunk in which no line reaches
// its last frame: each side's volume times the envelope, the product
// mixRampedFrame forms, each factor a line's value (from + delta * (k *
// inverse), mixLineAt's arithmetic) or one value throughout. The routes
// form them in their loops, the lines' numbers held in registers and the
// counts of a block's lanes stepped on from block to block, instead of
// reading them from memory.
//
// A line at frame j of the range is at count k0 + j. The two volumes are
// of one ramp, one count for both. A factor that stays at one value is
// either the product's other factor (a scale), or, where the other moves
// as well, a line of delta 0, which gives that value (-0 aside, which
// gives +0; it weighs a frame to a zero of the other sign, which adds the
// same to the sums: they start at +0 and never hold -0).
//
// The usual ramp, one line for both sides and nothing to scale it by
// (SharedGains), is small enough to be passed in registers, and takes no
// copy through memory from route to route.

// A line's numbers on the lanes, and its value at counts k.
template <class Ops> struct LaneLine {
    typename Ops::F from, delta, inverse;
    MIX_BLOCK typename Ops::F at(typename Ops::I k) const {
        return Ops::add(from, Ops::mul(delta, Ops::mul(Ops::cvtif(k), inverse)));
    }
};

template <class Ops> MIX_BLOCK LaneLine<Ops> laneLine(float from, float delta, float inverse) {
    return {Ops::fset(from), Ops::fset(delta), Ops::fset(inverse)};
}

// The counts k .. k + W - 1 on the lanes, and k moved on by a block.
template <class Ops> MIX_BLOCK typename Ops::I laneCounts(uint32_t k) {
    return Ops::iadd(Ops::iset(static_cast<int32_t>(k)), Ops::iramp());
}

template <class Ops> MIX_BLOCK typename Ops::I nextCounts(typename Ops::I k) {
    return Ops::iadd(k, Ops::iset(static_cast<int32_t>(Ops::kLanes)));
}

inline float lineValue(uint32_t k, float inverse, float from, float delta) {
    return from + delta * (static_cast<float>(k) * inverse);
}

// One line for both sides, unscaled: the volumes glide alike with the
// envelope at exactly 1, or the envelope moves alone with both volumes
// exactly 1 (a product by exactly 1 leaves the line's value as it is).
template <class Ops> struct SharedGains {
    using F = typename Ops::F;
    using I = typename Ops::I;
    uint32_t k0;
    float inverse;
    float lineFrom, lineDelta;

    struct Lanes {
        I k;
        LaneLine<Ops> line;
        MIX_BLOCK F left() const { return line.at(k); }
        MIX_BLOCK F right() const { return line.at(k); }
        MIX_BLOCK void next() { k = nextCounts<Ops>(k); }
    };
    MIX_BLOCK Lanes lanes(unsigned j) const {
        return {laneCounts<Ops>(k0 + j), laneLine<Ops>(lineFrom, lineDelta, inverse)};
    }
    MIX_BLOCK F lanesLeft(unsigned j) const { return lanes(j).left(); }
    MIX_BLOCK F lanesRight(unsigned j) const { return lanes(j).left(); }
    float atLeft(unsigned j) const { return lineValue(k0 + j, inverse, lineFrom, lineDelta); }
    float atRight(unsigned j) const { return atLeft(j); }
    SharedGains from(unsigned j) const { return {k0 + j, inverse, lineFrom, lineDelta}; }
    bool same() const { return true; }
};

// Envelope false: one line per side, each times a scale: the volumes
// glide, times the envelope's value; or the envelope moves alone, times
// each side's volume (the same product: the factors commute). Envelope
// true: both move, each side's volume line times the envelope's line.
template <class Ops, bool Envelope> struct LineGains {
    using F = typename Ops::F;
    using I = typename Ops::I;
    uint32_t k0;
    float inverse;
    float fromLeft, deltaLeft;
    float fromRight, deltaRight;
    // Envelope false: each side's scale.
    float scaleLeft, scaleRight;
    // Envelope true: the envelope's line.
    uint32_t envelopeK0;
    float envelopeInverse, envelopeFrom, envelopeDelta;

    struct Lanes {
        I k, envelopeK;
        LaneLine<Ops> lineLeft, lineRight, envelope;
        F scaleLeft, scaleRight;
        MIX_BLOCK F side(const LaneLine<Ops>& line, F scale) const {
            const F v = line.at(k);
            return Ops::mul(v, Envelope ? envelope.at(envelopeK) : scale);
        }
        MIX_BLOCK F left() const { return side(lineLeft, scaleLeft); }
        MIX_BLOCK F right() const { return side(lineRight, scaleRight); }
        MIX_BLOCK void next() {
            k = nextCounts<Ops>(k);
            if (Envelope) envelopeK = nextCounts<Ops>(envelopeK);
        }
    };
    MIX_BLOCK Lanes lanes(unsigned j) const {
        Lanes l{};
        l.k = laneCounts<Ops>(k0 + j);
        l.lineLeft = laneLine<Ops>(fromLeft, deltaLeft, inverse);
        l.lineRight = laneLine<Ops>(fromRight, deltaRight, inverse);
        if (Envelope) {
            l.envelopeK = laneCounts<Ops>(envelopeK0 + j);
            l.envelope = laneLine<Ops>(envelopeFrom, envelopeDelta, envelopeInverse);
        } else {
            l.scaleLeft = Ops::fset(scaleLeft);
            l.scaleRight = Ops::fset(scaleRight);
        }
        return l;
    }
    MIX_BLOCK F lanesLeft(unsigned j) const { return lanes(j).left(); }
    MIX_BLOCK F lanesRight(unsigned j) const { return lanes(j).right(); }

    float sideAt(unsigned j, float from, float delta, float scale) const {
        const float v = lineValue(k0 + j, inverse, from, delta);
        return v * (Envelope
                        ? lineValue(envelopeK0 + j, envelopeInverse, envelopeFrom, envelopeDelta)
                        : scale);
    }
    float atLeft(unsigned j) const { return sideAt(j, fromLeft, deltaLeft, scaleLeft); }
    float atRight(unsigned j) const { return sideAt(j, fromRight, deltaRight, scaleRight); }
    LineGains from(unsigned j) const {
        LineGains g = *this;
        g.k0 += j;
        g.envelopeK0 += j;
        return g;
    }
    bool same() const {
        return sameBits(fromLeft, fromRight) && sameBits(deltaLeft, deltaRight) &&
               (Envelope || sameBits(scaleLeft, scaleRight));
    }
};

// Adds count contiguous frames, starting at sample frame first, to both
// sides (the fast path and unshifted whole-frame reads). With masters of
// exactly 1 (UnitMaster) their products are skipped, which leaves every
// value as it is; Same: a mono voice with the same weights on both sides,
// whose one contribution serves both.
template <class Ops, bool UnitMaster, bool Same, class G>
void runBoth(const MixVoice& v, const G g, const MixContext& c, uint32_t first, unsigned count,
             float* accL, float* accR) {
    constexpr unsigned W = Ops::kLanes;
    const unsigned char* p = v.data + static_cast<size_t>(first) * v.channels * 2;
    const typename Ops::F mL = Ops::fset(c.masterLeft), mR = Ops::fset(c.masterRight);
    auto gains = g.lanes(0);
    unsigned j = 0;
    if (v.channels == 1) {
        for (; j + W <= count; j += W, gains.next()) {
            const typename Ops::F x = Ops::loadMono(p + 2 * j);
            const typename Ops::F cL = weigh<Ops>(x, UnitMaster, mL, gains.left());
            const typename Ops::F cR = Same ? cL : weigh<Ops>(x, UnitMaster, mR, gains.right());
            Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), cL));
            Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), cR));
        }
    } else if (v.channels == 2) {
        for (; j + W <= count; j += W, gains.next()) {
            typename Ops::F l, r;
            Ops::loadStereo(p + 4 * j, l, r);
            const typename Ops::F cL = weigh<Ops>(l, UnitMaster, mL, gains.left());
            const typename Ops::F cR = weigh<Ops>(r, UnitMaster, mR, gains.right());
            Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), cL));
            Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), cR));
        }
    }
    for (; j < count; ++j) {
        const float l = mixWord(v, first + j, 0);
        const float r = v.channels >= 2 ? mixWord(v, first + j, 1) : l;
        accL[j] += (l * c.masterLeft) * g.atLeft(j);
        accR[j] += (r * c.masterRight) * g.atRight(j);
    }
}

template <class Ops, class G>
void addRunBoth(const MixVoice& v, const G g, const MixContext& c, uint32_t first, unsigned count,
                float* accL, float* accR) {
    const bool unit = c.masterLeft == 1.0f && c.masterRight == 1.0f;
    const bool same = v.channels == 1 && sameBits(c.masterLeft, c.masterRight) && g.same();
    if (unit)
        same ? runBoth<Ops, true, true>(v, g, c, first, count, accL, accR)
             : runBoth<Ops, true, false>(v, g, c, first, count, accL, accR);
    else
        same ? runBoth<Ops, false, true>(v, g, c, first, count, accL, accR)
             : runBoth<Ops, false, false>(v, g, c, first, count, accL, accR);
}

// Adds count contiguous frames, word w of each, to one side (the right one
// when Right), weighed by that side's gains; UnitMaster as for runBoth.
template <class Ops, bool Right, bool UnitMaster, class G>
void runOne(const MixVoice& v, const G gains, uint32_t first, unsigned count, uint32_t w,
            float master, float* acc) {
    constexpr unsigned W = Ops::kLanes;
    const unsigned char* p = v.data + static_cast<size_t>(first) * v.channels * 2;
    const typename Ops::F m = Ops::fset(master);
    auto lanes = gains.lanes(0);
    unsigned j = 0;
    if (v.channels == 1) {
        for (; j + W <= count; j += W, lanes.next()) {
            const typename Ops::F x = Ops::loadMono(p + 2 * j);
            const typename Ops::F g = Right ? lanes.right() : lanes.left();
            Ops::fstore(acc + j, Ops::add(Ops::fload(acc + j), weigh<Ops>(x, UnitMaster, m, g)));
        }
    } else if (v.channels == 2) {
        for (; j + W <= count; j += W, lanes.next()) {
            typename Ops::F l, r;
            Ops::loadStereo(p + 4 * j, l, r);
            const typename Ops::F x = w ? r : l;
            const typename Ops::F g = Right ? lanes.right() : lanes.left();
            Ops::fstore(acc + j, Ops::add(Ops::fload(acc + j), weigh<Ops>(x, UnitMaster, m, g)));
        }
    }
    for (; j < count; ++j)
        acc[j] +=
            (mixWord(v, first + j, w) * master) * (Right ? gains.atRight(j) : gains.atLeft(j));
}

template <class Ops, bool Right, class G>
void addRunOne(const MixVoice& v, const G gains, uint32_t first, unsigned count, uint32_t w,
               float master, float* acc) {
    if (master == 1.0f)
        runOne<Ops, Right, true>(v, gains, first, count, w, master, acc);
    else
        runOne<Ops, Right, false>(v, gains, first, count, w, master, acc);
}

// Adds count contiguous frames to each side, the left side's from sample
// frame firstL (word 0), the right side's from firstR (mixRightWord): a
// voice with a disparity, both sides in one pass. UnitMaster as for
// runBoth.
template <class Ops, bool UnitMaster, class G>
void runApart(const MixVoice& v, const G g, const MixContext& c, uint32_t firstL, uint32_t firstR,
              unsigned count, float* accL, float* accR) {
    constexpr unsigned W = Ops::kLanes;
    const size_t stride = size_t{v.channels} * 2;
    const unsigned char* pL = v.data + firstL * stride;
    const unsigned char* pR = v.data + firstR * stride;
    const typename Ops::F mL = Ops::fset(c.masterLeft), mR = Ops::fset(c.masterRight);
    auto gains = g.lanes(0);
    unsigned j = 0;
    if (v.channels == 1) {
        for (; j + W <= count; j += W, gains.next()) {
            const typename Ops::F xL = Ops::loadMono(pL + 2 * j), xR = Ops::loadMono(pR + 2 * j);
            const typename Ops::F cL = weigh<Ops>(xL, UnitMaster, mL, gains.left());
            const typename Ops::F cR = weigh<Ops>(xR, UnitMaster, mR, gains.right());
            Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), cL));
            Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), cR));
        }
    } else if (v.channels == 2) {
        for (; j + W <= count; j += W, gains.next()) {
            typename Ops::F l, r, unused;
            Ops::loadStereo(pL + 4 * j, l, unused);
            Ops::loadStereo(pR + 4 * j, unused, r);
            const typename Ops::F cL = weigh<Ops>(l, UnitMaster, mL, gains.left());
            const typename Ops::F cR = weigh<Ops>(r, UnitMaster, mR, gains.right());
            Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), cL));
            Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), cR));
        }
    }
    const uint32_t wR = mixRightWord(v);
    for (; j < count; ++j) {
        accL[j] += (mixWord(v, firstL + j, 0) * c.masterLeft) * g.atLeft(j);
        accR[j] += (mixWord(v, firstR + j, wR) * c.masterRight) * g.atRight(j);
    }
}

template <class Ops, class G>
void addRunApart(const MixVoice& v, const G g, const MixContext& c, uint32_t firstL,
                 uint32_t firstR, unsigned count, float* accL, float* accR) {
    if (c.masterLeft == 1.0f && c.masterRight == 1.0f)
        runApart<Ops, true>(v, g, c, firstL, firstR, count, accL, accR);
    else
        runApart<Ops, false>(v, g, c, firstL, firstR, count, accL, accR);
}

// Whole-frame reads for m frames: frame j of the chunk reads index
// u = base + j (wrapping at 2^32); a looping voice reads u mod length, one
// that does not loop reads u when it is below length and nothing else.
// The stretch from frame j: whether it reads, the sample frame it starts
// at, and its frames (contiguous, or read nothing), up to m - j.
struct WholeRun {
    bool reads;
    uint32_t first;
    unsigned count;
};

inline WholeRun wholeRun(const MixVoice& v, uint32_t base, unsigned j, unsigned m) {
    const uint32_t u = base + j;
    unsigned span = m - j;
    const uint64_t untilWrap = (uint64_t{1} << 32) - u;
    if (span > untilWrap) span = static_cast<unsigned>(untilWrap);
    if (v.looping) {
        const uint32_t r = u % v.length;
        return {true, r, span < v.length - r ? span : v.length - r};
    }
    if (u >= v.length) return {false, 0, span}; // nothing until the index wraps
    return {true, u, span < v.length - u ? span : v.length - u};
}

// run(first, j, count) adds count contiguous sample frames from first.
// Taken by reference: a copy of its captures, stored just before, would be
// read back wider than it was written, which stalls the load.
template <class Run>
void wholeFrames(const MixVoice& v, uint32_t base, unsigned m, const Run& run) {
    unsigned j = 0;
    while (j < m) {
        const WholeRun r = wholeRun(v, base, j, m);
        if (r.reads) run(r.first, j, r.count);
        j += r.count;
    }
}

// The same for two sides reading from bases of their own, in one pass
// where both read: apart(firstL, firstR, j, count), else left(first, j,
// count) or right(first, j, count) for the side that reads.
template <class Apart, class Left, class Right>
void wholeFramesApart(const MixVoice& v, uint32_t baseL, uint32_t baseR, unsigned m,
                      const Apart& apart, const Left& left, const Right& right) {
    unsigned j = 0;
    while (j < m) {
        const WholeRun l = wholeRun(v, baseL, j, m), r = wholeRun(v, baseR, j, m);
        const unsigned count = l.count < r.count ? l.count : r.count;
        if (l.reads && r.reads)
            apart(l.first, r.first, j, count);
        else if (l.reads)
            left(l.first, j, count);
        else if (r.reads)
            right(r.first, j, count);
        j += count;
    }
}

// The reference per-frame code for frames c0 .. c0 + m - 1 of one voice.
template <class G>
void referenceFrames(const MixVoice& v, const G g, const MixContext& c, uint32_t c0, unsigned m,
                     float* accL, float* accR) {
    for (unsigned j = 0; j < m; ++j)
        mixFrameWeighed(v, c, c0 + j, g.atLeft(j), g.atRight(j), accL[j], accR[j]);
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
MIX_BLOCK void addSide(const SideRead<Ops>& s, typename Ops::F value, float master,
                       typename Ops::F volume, float* acc) {
    const typename Ops::F c = Ops::mul(Ops::mul(value, Ops::fset(master)), volume);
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
template <class Ops, bool Narrow, Sides S, bool UnitMaster, class G>
unsigned interiorBlocks(const MixVoice& v, const G gains, const MixContext& c, uint32_t c0,
                        unsigned m, int32_t offL, int32_t offR, float* accL, float* accR) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    constexpr unsigned W = Ops::kLanes;
    const F fracV = Ops::fset(v.fraction), pitchV = Ops::fset(v.pitch);
    const F one = Ops::fset(1.0f), step = Ops::fset(static_cast<float>(W));
    const F mL = Ops::fset(c.masterLeft), mR = Ops::fset(c.masterRight);
    const I shiftL = Ops::iset(offL), shiftR = Ops::iset(offR);
    F frame = Ops::cvtif(Ops::iadd(Ops::iset(static_cast<int32_t>(c0)), Ops::iramp()));
    auto lanes = gains.lanes(0);
    unsigned j = 0;
    for (; j + W <= m; j += W, frame = Ops::add(frame, step), lanes.next()) {
        const F q = Ops::add(fracV, Ops::mul(pitchV, frame));
        const I idx = Ops::cvtfi(q);
        const F f = Ops::sub(q, Ops::cvtif(idx));
        const F g = Ops::sub(one, f);
        F a, b;
        Ops::interiorPair(v.data, Ops::iadd(idx, shiftL), Narrow, a, b);
        const F valueL = lerp<Ops>(g, f, a, b);
        const F cL = weigh<Ops>(valueL, UnitMaster, mL, lanes.left());
        F cR;
        if (S == Sides::Same) {
            cR = cL;
        } else if (S == Sides::Shared) {
            cR = weigh<Ops>(valueL, UnitMaster, mR, lanes.right());
        } else {
            Ops::interiorPair(v.data, Ops::iadd(idx, shiftR), Narrow, a, b);
            const F valueR = lerp<Ops>(g, f, a, b);
            cR = weigh<Ops>(valueR, UnitMaster, mR, lanes.right());
        }
        Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), cL));
        Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), cR));
    }
    return j;
}

template <class Ops, bool Narrow, bool UnitMaster, class G>
unsigned interiorSides(const MixVoice& v, const G g, const MixContext& c, uint32_t c0, unsigned m,
                       int32_t offL, int32_t offR, float* accL, float* accR) {
    if (offL != offR)
        return interiorBlocks<Ops, Narrow, Sides::Apart, UnitMaster>(v, g, c, c0, m, offL, offR,
                                                                     accL, accR);
    // Equal weights give equal products: the right side's are the left's.
    if (sameBits(c.masterLeft, c.masterRight) && g.same())
        return interiorBlocks<Ops, Narrow, Sides::Same, UnitMaster>(v, g, c, c0, m, offL, offR,
                                                                    accL, accR);
    return interiorBlocks<Ops, Narrow, Sides::Shared, UnitMaster>(v, g, c, c0, m, offL, offR, accL,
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
template <class Ops, class G>
void interiorRoute(const MixVoice& v, const G g, const MixContext& c, uint32_t c0, unsigned m,
                   int32_t offL, int32_t offR, float* accL, float* accR) {
    const bool unit = sameBits(c.masterLeft, 1.0f) && sameBits(c.masterRight, 1.0f);
    // Below 6/7 the lanes lie within 7 frames of the first: floor(7 * pitch
    // + 1) + 1 <= 7.
    unsigned j;
    if (v.pitch < kNarrowPitch)
        j = unit ? interiorSides<Ops, true, true>(v, g, c, c0, m, offL, offR, accL, accR)
                 : interiorSides<Ops, true, false>(v, g, c, c0, m, offL, offR, accL, accR);
    else
        j = unit ? interiorSides<Ops, false, true>(v, g, c, c0, m, offL, offR, accL, accR)
                 : interiorSides<Ops, false, false>(v, g, c, c0, m, offL, offR, accL, accR);
    referenceFrames(v, g.from(j), c, c0 + j, m - j, accL + j, accR + j);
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
template <class Ops, class G>
bool interpolateInterior(const MixVoice& v, const G g, const MixContext& c, uint32_t c0, unsigned m,
                         int32_t offL, int32_t offR, const ChunkSpan& span, float* accL,
                         float* accR) {
    if (!interiorKind(v, c0, m, span)) return false;
    const int64_t first = span.first, last = span.last, len = v.length;
    if (first + offL < 0 || last + offL + kInteriorMargin > len) return false;
    if (first + offR < 0 || last + offR + kInteriorMargin > len) return false;
    interiorRoute<Ops>(v, g, c, c0, m, laneShift(v, offL), laneShift(v, offR), accL, accR);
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
template <class Ops, class G>
bool interpolateLaps(const MixVoice& v, const G g, const MixContext& c, uint32_t c0, unsigned m,
                     int32_t offL, int32_t offR, const ChunkSpan& span, float* accL, float* accR) {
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
            interiorRoute<Ops>(v, g.from(j), c, c0 + j, until - j, laneShift(v, offL + foldL),
                               laneShift(v, offR + foldR), accL + j, accR + j);
            j = until;
        } else {
            const unsigned untilL = interiorReach(v, c0, j, m, offL, endL);
            const unsigned untilR = interiorReach(v, c0, j, m, offR, endR);
            const unsigned until = untilL < untilR ? untilL : untilR;
            referenceFrames(v, g.from(j), c, c0 + j, until - j, accL + j, accR + j);
            j = until;
        }
    }
    return true;
}

// The interpolated general path, or false when the chunk needs the
// reference code.
template <class Ops, class G>
bool interpolate(const MixVoice& v, const G g, const MixContext& c, uint32_t c0, unsigned m,
                 float* accL, float* accR) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    constexpr unsigned W = Ops::kLanes;
    if (v.length < 2 || c0 + m - 1 > 0x7FFFFFFFu) return false;
    ChunkSpan span;
    if (!chunkSpan(v, c0, m, span)) return false; // also NaN or infinite pitch

    const LaneShifts shifts = laneShifts(v, c);
    const int32_t offL = shifts.left, offR = shifts.right;
    if (routeAllowed(MixRoute::Laps) &&
        interpolateLaps<Ops>(v, g, c, c0, m, offL, offR, span, accL, accR)) {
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
        interpolateInterior<Ops>(v, g, c, c0, m, offL, offR, span, accL, accR)) {
        countRoute<Ops>(MixRoute::Interior);
        return true;
    }
    if (!routeAllowed(MixRoute::Masked)) return false;

    countRoute<Ops>(MixRoute::Masked);

    const F fracV = Ops::fset(v.fraction), pitchV = Ops::fset(v.pitch);
    const bool shared = offL == offR;
    const int32_t shiftL = laneShift(v, offL), shiftR = laneShift(v, offR);
    auto lanes = g.lanes(0);
    unsigned j = 0;
    for (; j + W <= m; j += W, lanes.next()) {
        const I frame = Ops::iadd(Ops::iset(static_cast<int32_t>(c0 + j)), Ops::iramp());
        const F q = Ops::add(fracV, Ops::mul(pitchV, Ops::cvtif(frame)));
        const I idx = Ops::cvtfi(q);
        const F f = Ops::sub(q, Ops::cvtif(idx));
        if (v.channels == 1) {
            F a, b;
            const SideRead<Ops> left = sideRead<Ops>(v, idx, shiftL);
            monoPair<Ops>(v, left, a, b);
            const F valueL = sideValue<Ops>(left, f, a, b);
            addSide<Ops>(left, valueL, c.masterLeft, lanes.left(), accL + j);
            if (shared) {
                addSide<Ops>(left, valueL, c.masterRight, lanes.right(), accR + j);
            } else {
                const SideRead<Ops> right = sideRead<Ops>(v, idx, shiftR);
                monoPair<Ops>(v, right, a, b);
                addSide<Ops>(right, sideValue<Ops>(right, f, a, b), c.masterRight, lanes.right(),
                             accR + j);
            }
        } else {
            I words[4];
            const SideRead<Ops> left = sideRead<Ops>(v, idx, shiftL);
            multiPairs<Ops>(v, left, words);
            addSide<Ops>(left, sideValue<Ops>(left, f, Ops::cvtif(words[0]), Ops::cvtif(words[2])),
                         c.masterLeft, lanes.left(), accL + j);
            const SideRead<Ops> right = shared ? left : sideRead<Ops>(v, idx, shiftR);
            if (!shared) multiPairs<Ops>(v, right, words);
            // Two or more channels: the right side reads word 1.
            addSide<Ops>(right,
                         sideValue<Ops>(right, f, Ops::cvtif(words[1]), Ops::cvtif(words[3])),
                         c.masterRight, lanes.right(), accR + j);
        }
    }
    referenceFrames(v, g.from(j), c, c0 + j, m - j, accL + j, accR + j);
    return true;
}

// Adds one voice's contribution to frames c0 .. c0 + m - 1, weighed by g.
template <class Ops, class G>
void renderVoice(const MixVoice& v, const G g, const MixContext& c, uint32_t c0, unsigned m,
                 float* accL, float* accR) {
    if (v.looping && v.length == 0) return;
    auto both = [&](uint32_t first, unsigned j, unsigned count) {
        addRunBoth<Ops>(v, g.from(j), c, first, count, accL + j, accR + j);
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
            const uint32_t wR = mixRightWord(v);
            wholeFramesApart(
                v, idx0 + offL + wrap, idx0 + offR + wrap, m,
                [&](uint32_t firstL, uint32_t firstR, unsigned j, unsigned n) {
                    addRunApart<Ops>(v, g.from(j), c, firstL, firstR, n, accL + j, accR + j);
                },
                [&](uint32_t first, unsigned j, unsigned n) {
                    addRunOne<Ops, false>(v, g.from(j), first, n, 0, c.masterLeft, accL + j);
                },
                [&](uint32_t first, unsigned j, unsigned n) {
                    addRunOne<Ops, true>(v, g.from(j), first, n, wR, c.masterRight, accR + j);
                });
        }
        return;
    }
    if (interpolate<Ops>(v, g, c, c0, m, accL, accR)) return;
    countRoute<Ops>(MixRoute::Reference);
    referenceFrames(v, g, c, c0, m, accL, accR);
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

// One voice of a pair on the lanes: what its blocks read and weigh by.
template <class Ops> struct PairVoice {
    const unsigned char* data;
    typename Ops::F fraction, pitch, volumeLeft, volumeRight;
    typename Ops::I shift;
};

template <class Ops> inline PairVoice<Ops> pairVoice(const MixVoice& v, int32_t off) {
    return {v.data,
            Ops::fset(v.fraction),
            Ops::fset(v.pitch),
            Ops::fset(v.volumeLeft),
            Ops::fset(v.volumeRight),
            Ops::iset(off)};
}

// The voice's contributions to the two sides on the block at frame, as
// interiorBlocks forms them.
template <class Ops, bool Narrow, bool Same, bool UnitMaster>
MIX_BLOCK void pairContributions(const PairVoice<Ops>& p, typename Ops::F frame, typename Ops::F mL,
                                 typename Ops::F mR, typename Ops::F& cL, typename Ops::F& cR) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    F a, b;
    const F q = Ops::add(p.fraction, Ops::mul(p.pitch, frame));
    const I idx = Ops::cvtfi(q);
    const F f = Ops::sub(q, Ops::cvtif(idx));
    Ops::interiorPair(p.data, Ops::iadd(idx, p.shift), Narrow, a, b);
    const F value = lerp<Ops>(Ops::sub(Ops::fset(1.0f), f), f, a, b);
    cL = weigh<Ops>(value, UnitMaster, mL, p.volumeLeft);
    cR = Same ? cL : weigh<Ops>(value, UnitMaster, mR, p.volumeRight);
}

template <class Ops, bool Narrow, bool Same, bool UnitMaster>
unsigned pairBlocks(const MixVoice& v0, int32_t off0, const MixVoice& v1, int32_t off1,
                    const MixContext& c, uint32_t c0, unsigned m, float* accL, float* accR) {
    using F = typename Ops::F;
    constexpr unsigned W = Ops::kLanes;
    const PairVoice<Ops> p0 = pairVoice<Ops>(v0, off0), p1 = pairVoice<Ops>(v1, off1);
    const F step = Ops::fset(static_cast<float>(W));
    const F mL = Ops::fset(c.masterLeft), mR = Ops::fset(c.masterRight);
    F frame = Ops::cvtif(Ops::iadd(Ops::iset(static_cast<int32_t>(c0)), Ops::iramp()));
    unsigned j = 0;
    for (; j + W <= m; j += W, frame = Ops::add(frame, step)) {
        F cL0, cR0, cL1, cR1;
        pairContributions<Ops, Narrow, Same, UnitMaster>(p0, frame, mL, mR, cL0, cR0);
        pairContributions<Ops, Narrow, Same, UnitMaster>(p1, frame, mL, mR, cL1, cR1);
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
    referenceFrames(v0, steadyGains<Ops>(v0), c, c0 + j, m - j, accL + j, accR + j);
    referenceFrames(v1, steadyGains<Ops>(v1), c, c0 + j, m - j, accL + j, accR + j);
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
// A ramped voice goes through the routes above with a gain per frame and
// side in place of its volumes: value * master, times the gain, the
// products mixRampedFrame forms, each gain formed where it is used
// (LineGains). Its chunk is cut where a line reaches its last value; a
// piece in which every line stays at one value is a steady voice at those
// gains, and takes the steady routes. A gliding voice takes the glide's
// blocks, weighed alike.

// Whether a line's value moves at all: a delta of 0, or one that is not
// finite (the value is then infinite or NaN throughout), leaves it at one
// value, mixLineAt(l, 0), on every frame.
inline bool lineMoves(const MixLine& l) {
    return l.delta != 0.0f && std::isfinite(l.delta);
}

// The frame of the buffer from which a line that moves stays at its last
// value (the ramp's frame k reaches frames there, or did before).
inline uint64_t lineRest(const MixLine& l) {
    return l.frames > l.done ? l.frames - l.done : 0;
}

// A line over a piece of the chunk: moving (its frames never reach past
// the ramp's last, so none is clamped), or at one value throughout. A copy
// of the line: the loops that read it store to the sums, and a pointer
// would make them load it again after every store.
struct PieceLine {
    MixLine line;
    bool moves;
    float value;
};

inline PieceLine pieceLine(const MixLine& l, uint32_t first) {
    const bool moves = lineMoves(l) && first < lineRest(l);
    return {l, moves, moves ? 0.0f : mixLineAt(l, first)};
}

// The line's value on the lanes at frames i .. i + W - 1 of the buffer,
// none of them past the ramp's last frame: mixLineAt's arithmetic.
template <class Ops> MIX_BLOCK typename Ops::F lineLanes(const PieceLine& p, uint32_t i) {
    if (!p.moves) return Ops::fset(p.value);
    const MixLine& l = p.line;
    const typename Ops::I k =
        Ops::iadd(Ops::iset(static_cast<int32_t>(l.done + i + 1)), Ops::iramp());
    return Ops::add(Ops::fset(l.from),
                    Ops::mul(Ops::fset(l.delta), Ops::mul(Ops::cvtif(k), Ops::fset(l.inverse))));
}

// ---- gliding voices ----
//
// A glide reads each side at its own offset on every lane, as
// mixGlideFrame does: the offset's whole frames and fraction, the lag's
// taken off with the fractions' carry, the loop's wrap folded in. Two ways:
// - the unmasked blocks, where a mono or stereo voice's reads are known to move
//   forward at a pitch the interior route takes and to stay away from the
//   sample's (or the lap's) last 16 frames: the reads of the interior
//   route, without masks or gathers;
// - the masked blocks with the general path's reads, where all the reads
//   stay within one wrap of the loop and in lane range.
// Whatever neither takes (and the frames after the last whole block) goes
// through mixGlideFrame.

// Whether frames first .. first + n - 1 of a gliding voice can go through
// glideBlocks: the pitch never below 0 (so the offsets only grow, bar
// their rounding, for which two frames are allowed), every offset and lag
// far inside a lane's range, and every read index within one wrap of a
// loop's length.
inline bool glideFits(const MixVoice& v, const MixRamp& r, uint32_t first, unsigned n) {
    if (v.length < 2 || v.length >= kLapsMaxLength || n == 0) return false;
    if (!(r.pitch.from >= 0.0f && r.pitch.from + r.pitch.delta >= 0.0f)) return false;
    if (!(r.offsets.endPitch >= 0.0f)) return false;
    const uint32_t last = first + n - 1;
    if (uint64_t{last} - (first < r.offsets.rest ? 0 : r.offsets.rest) >= kExactFrames)
        return false;
    constexpr double kRange = 1073741824.0; // 2^30
    const double qLo = static_cast<double>(mixGlideAt(r.offsets, first)) - 2.0;
    const double qHi = static_cast<double>(mixGlideAt(r.offsets, last)) + 2.0;
    if (!(qLo > -kRange && qHi < kRange)) return false;
    const double lag =
        std::fmax(std::fabs(mixLineAt(r.shift, first)), std::fabs(mixLineAt(r.shift, last))) + 2.0;
    if (!(lag < kRange)) return false;
    const double lo = static_cast<double>(v.position) + qLo - lag;
    const double hi = static_cast<double>(v.position) + qHi + 2.0;
    if (v.looping) return lo >= -static_cast<double>(v.length) && hi < 2.0 * v.length;
    return lo > -kRange && hi < kRange;
}

// The lanes' read places at times t of a glide: start + pitch t, plus
// step t (t + 1) / 2 while the pitch still moves, as whole frames and a
// fraction, formed in this order on every block route.
template <class Ops, bool Quadratic>
MIX_BLOCK void glidePlace(typename Ops::F start, typename Ops::F pitch, typename Ops::F step,
                          typename Ops::F t, typename Ops::F one, typename Ops::F half,
                          typename Ops::I& whole, typename Ops::F& fraction) {
    using F = typename Ops::F;
    F q;
    if (Quadratic) {
        const F sum = Ops::mul(step, Ops::mul(Ops::mul(t, Ops::add(t, one)), half));
        q = Ops::add(start, Ops::add(Ops::mul(pitch, t), sum));
    } else {
        q = Ops::add(start, Ops::mul(pitch, t));
    }
    whole = Ops::cvtfi(q);
    fraction = Ops::sub(q, Ops::cvtif(whole));
}

// One side's read on the lanes: offsets qWhole + qFraction less lag, as
// mixGlideRead forms them; f gets the fraction it interpolates by.
template <class Ops, bool Looping>
MIX_BLOCK SideRead<Ops> glideSide(const MixVoice& v, typename Ops::I qWhole,
                                  typename Ops::F qFraction, typename Ops::F lag,
                                  typename Ops::F& f) {
    using I = typename Ops::I;
    using F = typename Ops::F;
    const I lagWhole = Ops::cvtfi(lag);
    const F d = Ops::add(Ops::sub(qFraction, Ops::sub(lag, Ops::cvtif(lagWhole))), Ops::fset(1.0f));
    const I carry = Ops::cvtfi(d);
    f = Ops::sub(d, Ops::cvtif(carry));
    I k = Ops::iadd(
        Ops::isub(Ops::iadd(Ops::iset(static_cast<int32_t>(v.position) - 1), qWhole), lagWhole),
        carry);
    if (Looping) {
        // One wrap at most either way (glideFits).
        const I length = Ops::iset(static_cast<int32_t>(v.length));
        k = Ops::iadd(k, Ops::iand(Ops::icmplt(k, Ops::iset(0)), length));
        k = Ops::isub(
            k, Ops::iand(Ops::icmpgt(k, Ops::iset(static_cast<int32_t>(v.length) - 1)), length));
    }
    return sideRead<Ops>(v, k, 0);
}

// The value a side reads at lanes s, interpolated by f, for word w (0 on
// the left, mixRightWord on the right).
template <class Ops, bool Mono>
MIX_BLOCK typename Ops::F glideValue(const MixVoice& v, const SideRead<Ops>& s, typename Ops::F f,
                                     bool right) {
    typename Ops::F a, b;
    if (Mono) {
        monoPair<Ops>(v, s, a, b);
        return sideValue<Ops>(s, f, a, b);
    }
    typename Ops::I words[4];
    multiPairs<Ops>(v, s, words);
    return right ? sideValue<Ops>(s, f, Ops::cvtif(words[1]), Ops::cvtif(words[3]))
                 : sideValue<Ops>(s, f, Ops::cvtif(words[0]), Ops::cvtif(words[2]));
}

// The whole blocks of frames first .. first + n - 1 (all before the
// glide's rest when Ramping, all from it on otherwise); the number of
// frames done. Lagless: the shift is 0 throughout, and both sides read
// alike. Mono and Looping say what the voice is.
template <class Ops, bool Ramping, bool Lagless, bool Mono, bool Looping, class G>
unsigned glideBlocks(const MixVoice& voice, const MixRamp& r, const G g, const MixContext& c,
                     uint32_t first, unsigned n, float* accL, float* accR) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    constexpr unsigned W = Ops::kLanes;
    // Copies: the stores to the sums must not make the loop read them again.
    const MixVoice v = voice;
    const MixGlide o = r.offsets;
    const PieceLine shift = pieceLine(r.shift, first);
    const float masterLeft = c.masterLeft, masterRight = c.masterRight;
    const F zero = Ops::fset(0.0f), one = Ops::fset(1.0f), half = Ops::fset(0.5f);
    const F start = Ops::fset(Ramping ? o.start : o.after);
    const F pitch = Ops::fset(Ramping ? o.pitch : o.endPitch), step = Ops::fset(o.step);
    const uint32_t t0 = Ramping ? first : first - o.rest;
    unsigned j = 0;
    for (; j + W <= n; j += W) {
        const F t = Ops::cvtif(Ops::iadd(Ops::iset(static_cast<int32_t>(t0 + j)), Ops::iramp()));
        I qWhole;
        F qFraction;
        glidePlace<Ops, Ramping>(start, pitch, step, t, one, half, qWhole, qFraction);
        if (Lagless) {
            F f;
            const SideRead<Ops> side = glideSide<Ops, Looping>(v, qWhole, qFraction, zero, f);
            const F valueL = glideValue<Ops, Mono>(v, side, f, false);
            addSide<Ops>(side, valueL, masterLeft, g.lanesLeft(j), accL + j);
            const F valueR = Mono ? valueL : glideValue<Ops, Mono>(v, side, f, true);
            addSide<Ops>(side, valueR, masterRight, g.lanesRight(j), accR + j);
            continue;
        }
        const F s = lineLanes<Ops>(shift, first + j);
        F fL, fR;
        const SideRead<Ops> left =
            glideSide<Ops, Looping>(v, qWhole, qFraction, Ops::fmax(Ops::sub(zero, s), zero), fL);
        addSide<Ops>(left, glideValue<Ops, Mono>(v, left, fL, false), masterLeft, g.lanesLeft(j),
                     accL + j);
        const SideRead<Ops> right =
            glideSide<Ops, Looping>(v, qWhole, qFraction, Ops::fmax(s, zero), fR);
        addSide<Ops>(right, glideValue<Ops, Mono>(v, right, fR, true), masterRight, g.lanesRight(j),
                     accR + j);
    }
    return j;
}

// glideBlocks for this voice and piece.
template <class Ops, bool Ramping, bool Lagless, class G>
unsigned glideKind(const MixVoice& v, const MixRamp& r, const G g, const MixContext& c,
                   uint32_t first, unsigned n, float* accL, float* accR) {
    if (v.channels == 1)
        return v.looping ? glideBlocks<Ops, Ramping, Lagless, true, true>(v, r, g, c, first, n,
                                                                          accL, accR)
                         : glideBlocks<Ops, Ramping, Lagless, true, false>(v, r, g, c, first, n,
                                                                           accL, accR);
    return v.looping
               ? glideBlocks<Ops, Ramping, Lagless, false, true>(v, r, g, c, first, n, accL, accR)
               : glideBlocks<Ops, Ramping, Lagless, false, false>(v, r, g, c, first, n, accL, accR);
}

// Frames first .. first + n - 1 of a gliding voice through the reference
// code, weighed by g.
template <class G>
void glideFrames(const MixVoice& v, const MixRamp& r, const G g, const MixContext& c,
                 uint32_t first, unsigned n, float* accL, float* accR) {
    for (unsigned j = 0; j < n; ++j)
        mixGlideFrame(v, r, c, first + j, g.atLeft(j), g.atRight(j), accL[j], accR[j]);
}

// Frames first .. first + n - 1 of a gliding voice through the masked
// blocks where they fit, weighed by g.
template <class Ops, class G>
void glideMasked(const MixVoice& v, const MixRamp& r, const G g, const MixContext& c,
                 uint32_t first, unsigned n, float* accL, float* accR) {
    unsigned j = 0;
    if (glideFits(v, r, first, n)) {
        countRoute<Ops>(MixRoute::GlideMasked);
        const PieceLine shift = pieceLine(r.shift, first);
        const bool lagless = !shift.moves && shift.value == 0.0f;
        const bool ramping = first < r.offsets.rest;
        if (ramping)
            j = lagless ? glideKind<Ops, true, true>(v, r, g, c, first, n, accL, accR)
                        : glideKind<Ops, true, false>(v, r, g, c, first, n, accL, accR);
        else
            j = lagless ? glideKind<Ops, false, true>(v, r, g, c, first, n, accL, accR)
                        : glideKind<Ops, false, false>(v, r, g, c, first, n, accL, accR);
    }
    glideFrames(v, r, g.from(j), c, first + j, n - j, accL + j, accR + j);
}

// ---- the unmasked glide blocks ----
//
// Their reads are those of interiorBlocks: each block's lanes lie within
// 14 frames (7 when narrow) of its first lane, which reads at least 16
// frames before the end of the sample or of the lap. glidePlan makes sure
// of that for a piece before any block runs:
// - every lane's read place x (the position plus the offset less the lag)
//   is formed in single precision within err of its exact value, which
//   the magnitudes of the terms that make it bound;
// - between neighbouring frames x moves by the pitch of that frame less
//   the lag's change, which lies in [rateLow, rateHigh]; rateLow above
//   4 err keeps the frames' whole parts in order (the first lane of a
//   block reads the lowest frame), rateHigh at most the interior route's
//   pitch keeps the lanes within their 14 (or 7) frames;
// - the read indices are then monotonic over the piece, so the frames at
//   which a side reaches the end of its lap are found by bisection, as
//   the laps route finds them, from the index of one frame (glideIndex).
// Near a lap's or the sample's end, the frames go to the masked blocks.

// How a side lags over a piece: not at all, by the shift s (a positive
// shift throughout), or by -s (a negative one).
enum class Lag { None, Shift, Negated };

// A piece the unmasked blocks can take: which variant of them, and which
// side lags.
struct GlidePlan {
    bool narrow;
    Lag left;
    Lag right;
    // A steady whole lag: the side reads as one without a lag would, that
    // many frames earlier (its fraction loses nothing to it).
    int32_t wholeLagLeft;
    int32_t wholeLagRight;
};

inline bool glidePlan(const MixVoice& v, const MixRamp& r, uint32_t first, unsigned n,
                      GlidePlan& plan) {
    if (v.channels > 2 || v.length < kLapsMinLength || v.length >= kLapsMaxLength || n == 0)
        return false;
    if (v.position >= kLapsMaxLength) return false;
    const MixGlide& o = r.offsets;
    const bool ramping = first < o.rest;
    const uint32_t last = first + n - 1;
    // The frame numbers t the offsets are formed from, exact as floats.
    const uint64_t t0 = ramping ? first : first - o.rest;
    const uint64_t t1 = t0 + n - 1;
    if (t1 + 1 >= kExactFrames) return false;
    // The offset moves by pitch + step * (t + 1) from frame t to t + 1
    // while it glides, by the final pitch after.
    double low, high;
    if (ramping) {
        const double a = o.pitch + static_cast<double>(o.step) * static_cast<double>(t0 + 1);
        const double b = o.pitch + static_cast<double>(o.step) * static_cast<double>(t1 + 1);
        low = std::fmin(a, b);
        high = std::fmax(a, b);
    } else {
        low = high = o.endPitch;
    }
    const PieceLine shift = pieceLine(r.shift, first);
    const MixLine& s = r.shift;
    const double slope =
        shift.moves ? std::fabs(static_cast<double>(s.delta) * static_cast<double>(s.inverse))
                    : 0.0;
    const double rateLow = low - slope, rateHigh = high + slope;
    // Each single-precision operation is off by at most 2^-24 of its
    // result, and every result is within the sum of the terms'
    // magnitudes; 2^-21 of that sum covers the handful of operations
    // from the terms to a read place, the fractions' carry included.
    const double tEnd = static_cast<double>(t1 + 1);
    const double offsetSize = ramping ? std::fabs(o.start) + std::fabs(o.pitch) * tEnd +
                                            std::fabs(o.step) * tEnd * (tEnd + 1.0) / 2.0
                                      : std::fabs(o.after) + std::fabs(o.endPitch) * tEnd;
    const double size = offsetSize + std::fabs(s.from) + std::fabs(s.delta) + 1.0;
    const double err = size * (1.0 / 2097152.0);
    if (!(err < 1.0 / 64.0 && rateLow > 4.0 * err && rateHigh <= kInteriorMaxPitch)) return false;
    plan.narrow = rateHigh < kNarrowPitch;
    // Offsets in lane range, the first not negative, so that every whole
    // part is the offset truncated and every fraction in [0, 1).
    const float qFirst = mixGlideAt(o, first), qLast = mixGlideAt(o, last);
    if (!(qFirst >= 0.0f && qLast < kInteriorOffsetLimit)) return false;
    // The lagging side; the line's values run between those at its ends.
    plan.wholeLagLeft = plan.wholeLagRight = 0;
    if (!shift.moves && shift.value == std::trunc(shift.value)) {
        plan.left = plan.right = Lag::None;
        const MixLags lags = mixGlideLags(shift.value);
        plan.wholeLagLeft = static_cast<int32_t>(lags.left);
        plan.wholeLagRight = static_cast<int32_t>(lags.right);
        return true;
    }
    const float sFirst = mixLineAt(s, first), sLast = mixLineAt(s, last);
    if (sFirst > 0.0f && sLast > 0.0f) {
        plan.left = Lag::None;
        plan.right = Lag::Shift;
    } else if (sFirst < 0.0f && sLast < 0.0f) {
        plan.left = Lag::Negated;
        plan.right = Lag::None;
    } else {
        return false;
    }
    return true;
}

// The frame a side reads at frame i of the buffer (before a loop's wrap):
// the k of mixGlideRead, for an offset that glidePlan let through.
inline int64_t glideIndex(const MixVoice& v, const MixRamp& r, uint32_t i, bool right) {
    const float q = mixGlideAt(r.offsets, i);
    const int32_t qWhole = static_cast<int32_t>(q);
    const MixLags lags = mixGlideLags(mixLineAt(r.shift, i));
    return mixGlideRead(v, qWhole, q - static_cast<float>(qWhole), right ? lags.right : lags.left)
        .k;
}

// The first j in from .. n - 1 at which the side's index (frame first + j)
// is at least t, or n.
inline unsigned glideReach(const MixVoice& v, const MixRamp& r, uint32_t first, unsigned from,
                           unsigned n, bool right, int64_t t) {
    if (glideIndex(v, r, first + n - 1, right) < t) return n;
    unsigned lo = from, hi = n;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (glideIndex(v, r, first + mid, right) >= t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The first j in 0 .. n - 1 from which frame first + j has an offset of
// at least 1, or n: the offsets grow along a piece that glidePlan let
// through.
inline unsigned glideWhole(const MixRamp& r, uint32_t first, unsigned n) {
    unsigned lo = 0, hi = n;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (mixGlideAt(r.offsets, first + mid) >= 1.0f)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// A side's stretch from a frame that reads index k: whether the unmasked
// blocks may read it, the multiple of the length that folds k into the
// loop, and the index at which the stretch ends.
struct GlideZone {
    bool unmasked;
    int64_t fold;
    int64_t end;
};

inline GlideZone glideZone(const MixVoice& v, int64_t k) {
    const int64_t len = v.length;
    if (v.looping) {
        const int64_t fold = k < 0 ? len : k < len ? 0 : -len;
        const int64_t lapEnd = len - fold;
        if (k + fold + kInteriorMargin <= len) return {true, fold, lapEnd - kInteriorMargin + 1};
        return {false, fold, lapEnd};
    }
    if (k < 0) return {false, 0, 0};
    if (k + kInteriorMargin <= len) return {true, 0, len - kInteriorMargin + 1};
    return {false, 0, INT64_MAX}; // nothing more on this side
}

// One side's read on the lanes: the frame (base being the position less
// 1, the lap's fold and any steady whole lag included) and in f the
// fraction, as mixGlideRead forms them; s is the shift on the lanes where
// the side lags. Whole: every offset is at least 1, where a side without
// a lag needs no carry: the offset's fraction is then a multiple of 2^-23,
// so 1 plus it is exact, its whole part 1 and the rest the fraction
// itself.
template <class Ops, Lag L, bool Whole>
MIX_BLOCK typename Ops::I glideLanesRead(typename Ops::I base, typename Ops::I qWhole,
                                         typename Ops::F qFraction, typename Ops::F s,
                                         typename Ops::F& f) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    const F one = Ops::fset(1.0f);
    if (L == Lag::None && Whole) {
        f = qFraction;
        return Ops::iadd(Ops::iadd(base, qWhole), Ops::iset(1));
    }
    if (L == Lag::None) {
        // A lag of 0 takes nothing off the fraction.
        const F d = Ops::add(qFraction, one);
        const I carry = Ops::cvtfi(d);
        f = Ops::sub(d, Ops::cvtif(carry));
        return Ops::iadd(Ops::iadd(base, qWhole), carry);
    }
    const F lag = L == Lag::Shift ? s : Ops::sub(Ops::fset(0.0f), s);
    const I lagWhole = Ops::cvtfi(lag);
    const F d = Ops::add(Ops::sub(qFraction, Ops::sub(lag, Ops::cvtif(lagWhole))), one);
    const I carry = Ops::cvtfi(d);
    f = Ops::sub(d, Ops::cvtif(carry));
    return Ops::iadd(Ops::isub(Ops::iadd(base, qWhole), lagWhole), carry);
}

// The values the lanes read at frames k and k + 1, interpolated by f: a
// mono voice's word in left (Words 0), or a stereo voice's first word in
// left (Words 1), its second in right (2) or both (3).
template <class Ops, bool Narrow, unsigned Words>
MIX_BLOCK void glideValues(const unsigned char* data, typename Ops::I k, typename Ops::F f,
                           typename Ops::F& left, typename Ops::F& right) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    const F g = Ops::sub(Ops::fset(1.0f), f);
    if (Words == 0) {
        F a, b;
        Ops::interiorPair(data, k, Narrow, a, b);
        left = lerp<Ops>(g, f, a, b);
        return;
    }
    I wa, wb;
    Ops::interiorStereo(data, k, Narrow, wa, wb);
    if (Words & 1)
        left = lerp<Ops>(g, f, Ops::cvtif(Ops::lowWord(wa)), Ops::cvtif(Ops::lowWord(wb)));
    if (Words & 2)
        right = lerp<Ops>(g, f, Ops::cvtif(Ops::highWord(wa)), Ops::cvtif(Ops::highWord(wb)));
}

// What the unmasked blocks of one piece work from: the offset of frame t
// is start + (pitch * t + step * ((t * (t + 1)) * 0.5)) while the pitch
// glides (Quadratic), start + pitch * t otherwise, where t counts from t0
// at the piece's first frame (mixGlideAt's two forms; with a step of 0 the
// first is the second). The frames from whole on have offsets of at least
// 1 (glideLanesRead). Each side reads from its base: the position less 1,
// with its lap's fold and any steady whole lag taken in.
struct GlideLanes {
    float start, pitch, step;
    uint32_t t0;
    unsigned whole;
    int32_t baseL, baseR;
};

// The unmasked blocks of frames j .. until - 1 of the piece (until - j a
// multiple of the lanes); S says how the sides share their values and
// products, as in interiorBlocks.
template <class Ops, bool Quadratic, bool Narrow, bool Stereo, Lag LagL, Lag LagR, Sides S,
          bool Whole, class G>
MIX_BLOCK void glideUnmaskedRun(const unsigned char* data, const GlideLanes& p,
                                const PieceLine& shift, uint32_t first, const G gains,
                                const MixContext& c, unsigned j, unsigned until, float* accL,
                                float* accR) {
    using F = typename Ops::F;
    using I = typename Ops::I;
    constexpr unsigned W = Ops::kLanes;
    const F one = Ops::fset(1.0f), half = Ops::fset(0.5f), lanes = Ops::fset(static_cast<float>(W));
    const F start = Ops::fset(p.start), pitch = Ops::fset(p.pitch), step = Ops::fset(p.step);
    const F mL = Ops::fset(c.masterLeft), mR = Ops::fset(c.masterRight);
    const I bL = Ops::iset(p.baseL), bR = Ops::iset(p.baseR);
    F t = Ops::cvtif(Ops::iadd(Ops::iset(static_cast<int32_t>(p.t0 + j)), Ops::iramp()));
    auto weights = gains.lanes(j);
    for (; j < until; j += W, t = Ops::add(t, lanes), weights.next()) {
        I qWhole;
        F qFraction;
        glidePlace<Ops, Quadratic>(start, pitch, step, t, one, half, qWhole, qFraction);
        const F s = LagL == Lag::None && LagR == Lag::None ? one : lineLanes<Ops>(shift, first + j);
        F f, valueL, valueR;
        constexpr unsigned wordsL = Stereo ? (S == Sides::Apart ? 1 : 3) : 0;
        const I kL = glideLanesRead<Ops, LagL, Whole>(bL, qWhole, qFraction, s, f);
        glideValues<Ops, Narrow, wordsL>(data, kL, f, valueL, valueR);
        const F cL = Ops::mul(Ops::mul(valueL, mL), weights.left());
        F cR;
        if (S == Sides::Same) {
            cR = cL;
        } else if (S == Sides::Shared) {
            cR = Ops::mul(Ops::mul(Stereo ? valueR : valueL, mR), weights.right());
        } else {
            const I kR = glideLanesRead<Ops, LagR, Whole>(bR, qWhole, qFraction, s, f);
            if (Stereo)
                glideValues<Ops, Narrow, 2>(data, kR, f, valueL, valueR);
            else
                glideValues<Ops, Narrow, 0>(data, kR, f, valueR, valueR);
            cR = Ops::mul(Ops::mul(valueR, mR), weights.right());
        }
        Ops::fstore(accL + j, Ops::add(Ops::fload(accL + j), cL));
        Ops::fstore(accR + j, Ops::add(Ops::fload(accR + j), cR));
    }
}

// The whole unmasked blocks of frames first .. first + n - 1 (all before
// the glide's rest, or all from it on); the number of frames done.
template <class Ops, bool Quadratic, bool Narrow, bool Stereo, Lag LagL, Lag LagR, Sides S, class G>
unsigned glideUnmaskedBlocks(const MixVoice& v, const MixRamp& r, const GlideLanes& p,
                             const G gains, const MixContext& c, uint32_t first, unsigned n,
                             float* accL, float* accR) {
    constexpr unsigned W = Ops::kLanes;
    const PieceLine shift = pieceLine(r.shift, first);
    const unsigned blocks = n - n % W;
    // The blocks with an offset below 1, then the others.
    const unsigned carried = p.whole < blocks ? (p.whole + W - 1) / W * W : blocks;
    glideUnmaskedRun<Ops, Quadratic, Narrow, Stereo, LagL, LagR, S, false>(
        v.data, p, shift, first, gains, c, 0, carried, accL, accR);
    glideUnmaskedRun<Ops, Quadratic, Narrow, Stereo, LagL, LagR, S, true>(
        v.data, p, shift, first, gains, c, carried, blocks, accL, accR);
    return blocks;
}

// glideUnmaskedBlocks for this piece's plan and weights.
template <class Ops, bool Quadratic, bool Narrow, bool Stereo, class G>
unsigned glideUnmaskedSides(const MixVoice& v, const MixRamp& r, const GlidePlan& plan,
                            const GlideLanes& p, const G g, const MixContext& c, uint32_t first,
                            unsigned n, float* accL, float* accR) {
    if (plan.right == Lag::Shift)
        return glideUnmaskedBlocks<Ops, Quadratic, Narrow, Stereo, Lag::None, Lag::Shift,
                                   Sides::Apart>(v, r, p, g, c, first, n, accL, accR);
    if (plan.left == Lag::Negated)
        return glideUnmaskedBlocks<Ops, Quadratic, Narrow, Stereo, Lag::Negated, Lag::None,
                                   Sides::Apart>(v, r, p, g, c, first, n, accL, accR);
    if (p.baseL != p.baseR)
        return glideUnmaskedBlocks<Ops, Quadratic, Narrow, Stereo, Lag::None, Lag::None,
                                   Sides::Apart>(v, r, p, g, c, first, n, accL, accR);
    // Both sides read the same frames; a mono voice the same value, which
    // with equal weights gives one product for both.
    if (!Stereo && sameBits(c.masterLeft, c.masterRight) && g.same())
        return glideUnmaskedBlocks<Ops, Quadratic, Narrow, Stereo, Lag::None, Lag::None,
                                   Sides::Same>(v, r, p, g, c, first, n, accL, accR);
    return glideUnmaskedBlocks<Ops, Quadratic, Narrow, Stereo, Lag::None, Lag::None, Sides::Shared>(
        v, r, p, g, c, first, n, accL, accR);
}

template <class Ops, bool Quadratic, bool Narrow, class G>
unsigned glideUnmaskedKind(const MixVoice& v, const MixRamp& r, const GlidePlan& plan,
                           const GlideLanes& p, const G g, const MixContext& c, uint32_t first,
                           unsigned n, float* accL, float* accR) {
    return v.channels == 2 ? glideUnmaskedSides<Ops, Quadratic, Narrow, true>(v, r, plan, p, g, c,
                                                                              first, n, accL, accR)
                           : glideUnmaskedSides<Ops, Quadratic, Narrow, false>(
                                 v, r, plan, p, g, c, first, n, accL, accR);
}

template <class Ops, class G>
unsigned glideUnmasked(const MixVoice& v, const MixRamp& r, const GlidePlan& plan,
                       const GlideLanes& p, const G g, const MixContext& c, uint32_t first,
                       unsigned n, float* accL, float* accR) {
    // Where the lane set reads alike whether narrow or not, one variant.
    const bool narrow = Ops::kNarrowReads && plan.narrow;
    if (p.step != 0.0f)
        return narrow
                   ? glideUnmaskedKind<Ops, true, true>(v, r, plan, p, g, c, first, n, accL, accR)
                   : glideUnmaskedKind<Ops, true, false>(v, r, plan, p, g, c, first, n, accL, accR);
    return narrow ? glideUnmaskedKind<Ops, false, true>(v, r, plan, p, g, c, first, n, accL, accR)
                  : glideUnmaskedKind<Ops, false, false>(v, r, plan, p, g, c, first, n, accL, accR);
}

// The piece through the unmasked blocks, cut where a side's index leaves
// its stretch (glideZone): the stretches both sides may read unmasked go
// through the blocks, the others through glideMasked. False (nothing
// mixed) when the piece does not qualify.
template <class Ops, class G>
bool glideInterior(const MixVoice& v, const MixRamp& r, const G g, const MixContext& c,
                   uint32_t first, unsigned n, float* accL, float* accR) {
    GlidePlan plan;
    if (!glidePlan(v, r, first, n, plan)) return false;
    const int64_t len = v.length;
    const bool apart = plan.left != plan.right || plan.wholeLagLeft != plan.wholeLagRight;
    // A loop's indices within one wrap, so that one fold brings each in.
    // (glidePlan's bounds keep every index of a sound that does not loop
    // in signed 32 bits on the lanes.)
    if (v.looping) {
        if (glideIndex(v, r, first, false) < -len || glideIndex(v, r, first, true) < -len)
            return false;
        const uint32_t last = first + n - 1;
        if (glideIndex(v, r, last, false) >= 2 * len || glideIndex(v, r, last, true) >= 2 * len)
            return false;
    }
    countRoute<Ops>(MixRoute::Glide);
    unsigned j = 0;
    while (j < n) {
        const int64_t kL = glideIndex(v, r, first + j, false);
        const int64_t kR = apart ? glideIndex(v, r, first + j, true) : kL;
        const GlideZone zL = glideZone(v, kL), zR = apart ? glideZone(v, kR) : zL;
        const unsigned untilL = glideReach(v, r, first, j, n, false, zL.end);
        const unsigned untilR = apart ? glideReach(v, r, first, j, n, true, zR.end) : untilL;
        const unsigned until = untilL < untilR ? untilL : untilR;
        if (zL.unmasked && zR.unmasked) {
            GlideLanes p;
            const MixGlide& o = r.offsets;
            const bool ramping = first < o.rest;
            p.start = ramping ? o.start : o.after;
            p.pitch = ramping ? o.pitch : o.endPitch;
            p.step = ramping ? o.step : 0.0f;
            p.t0 = (ramping ? first : first - o.rest) + j;
            p.whole = glideWhole(r, first + j, until - j);
            p.baseL = static_cast<int32_t>(int64_t{v.position} - 1 + zL.fold - plan.wholeLagLeft);
            p.baseR = static_cast<int32_t>(int64_t{v.position} - 1 + zR.fold - plan.wholeLagRight);
            const unsigned done = glideUnmasked<Ops>(v, r, plan, p, g.from(j), c, first + j,
                                                     until - j, accL + j, accR + j);
            glideFrames(v, r, g.from(j + done), c, first + j + done, until - j - done,
                        accL + j + done, accR + j + done);
        } else {
            glideMasked<Ops>(v, r, g.from(j), c, first + j, until - j, accL + j, accR + j);
        }
        j = until;
    }
    return true;
}

// Frames first .. first + n - 1 of a gliding voice, weighed by g.
template <class Ops, class G>
void renderGlide(const MixVoice& v, const MixRamp& r, const G g, const MixContext& c,
                 uint32_t first, unsigned n, float* accL, float* accR) {
    if (v.looping && v.length == 0) return;
    if (routeAllowed(MixRoute::Glide) && glideInterior<Ops>(v, r, g, c, first, n, accL, accR))
        return;
    glideMasked<Ops>(v, r, g, c, first, n, accL, accR);
}

// A piece's frames through the routes (or the glide's blocks) at gains g.
template <class Ops, class G>
void renderPiece(const MixVoice& v, const MixRamp& r, const G g, const MixContext& c,
                 uint32_t first, unsigned n, float* accL, float* accR) {
    if (r.glide)
        renderGlide<Ops>(v, r, g, c, first, n, accL, accR);
    else
        renderVoice<Ops>(v, g, c, first, n, accL, accR);
}

// The count of a piece's first frame on a line, and a factor that stays at
// one value as a line of delta 0.
inline uint32_t lineCount(const MixLine& l, uint32_t first) {
    return l.done + first + 1;
}

inline void lineOrValue(const PieceLine& p, float& from, float& delta) {
    from = p.moves ? p.line.from : p.value;
    delta = p.moves ? p.line.delta : 0.0f;
}

template <class Ops>
void renderRamped(const MixVoice& v, const MixContext& c, uint32_t c0, unsigned m, float* accL,
                  float* accR) {
    const MixRamp& r = *v.ramp;
    // The pieces: cut where a volume, the envelope or a glide's shift
    // reaches its last value, and where the pitch stops gliding.
    uint64_t cuts[7];
    unsigned nCuts = 0;
    cuts[nCuts++] = c0;
    const MixLine* const lines[4] = {&r.left, &r.right, &r.envelope, &r.shift};
    for (unsigned i = 0; i < (r.glide ? 4u : 3u); ++i) {
        const uint64_t rest = lineRest(*lines[i]);
        if (lineMoves(*lines[i]) && rest > c0 && rest < uint64_t{c0} + m) cuts[nCuts++] = rest;
    }
    if (r.glide && r.offsets.rest > c0 && r.offsets.rest < uint64_t{c0} + m)
        cuts[nCuts++] = r.offsets.rest;
    cuts[nCuts++] = uint64_t{c0} + m;
    for (unsigned a = 1; a < nCuts; ++a)
        for (unsigned b = a; b > 0 && cuts[b - 1] > cuts[b]; --b) {
            const uint64_t t = cuts[b];
            cuts[b] = cuts[b - 1];
            cuts[b - 1] = t;
        }
    for (unsigned p = 0; p + 1 < nCuts; ++p) {
        const uint32_t first = static_cast<uint32_t>(cuts[p]);
        const unsigned n = static_cast<unsigned>(cuts[p + 1] - cuts[p]);
        if (n == 0) continue;
        const unsigned off = first - c0;
        float* const sumL = accL + off;
        float* const sumR = accR + off;
        const PieceLine left = pieceLine(r.left, first), right = pieceLine(r.right, first);
        const PieceLine envelope = pieceLine(r.envelope, first);
        if (!left.moves && !right.moves && !envelope.moves) {
            // Every gain at one value: the steady routes, at those gains.
            const SteadyGains<Ops> g{left.value * envelope.value, right.value * envelope.value};
            renderPiece<Ops>(v, r, g, c, first, n, sumL, sumR);
            continue;
        }
        if (left.moves && right.moves &&
            (left.line.done != right.line.done ||
             !sameBits(left.line.inverse, right.line.inverse))) {
            // The two volumes of one ramp share their count, always (the
            // mixer makes them so): a view that did not would be mixed
            // frame by frame.
            for (unsigned j = 0; j < n; ++j)
                mixRampedFrame(v, c, first + j, sumL[j], sumR[j]);
            continue;
        }
        const MixLine& volumes = left.moves ? left.line : right.line;
        if (envelope.moves && (left.moves || right.moves)) {
            LineGains<Ops, true> g{};
            g.k0 = lineCount(volumes, first);
            g.inverse = volumes.inverse;
            lineOrValue(left, g.fromLeft, g.deltaLeft);
            lineOrValue(right, g.fromRight, g.deltaRight);
            g.envelopeK0 = lineCount(envelope.line, first);
            g.envelopeInverse = envelope.line.inverse;
            g.envelopeFrom = envelope.line.from;
            g.envelopeDelta = envelope.line.delta;
            renderPiece<Ops>(v, r, g, c, first, n, sumL, sumR);
            continue;
        }
        // One line: the volumes', or the envelope's alone.
        const MixLine& line = envelope.moves ? envelope.line : volumes;
        LineGains<Ops, false> g{};
        g.k0 = lineCount(line, first);
        g.inverse = line.inverse;
        if (envelope.moves) {
            // Each side's steady volume scales the envelope.
            g.fromLeft = g.fromRight = envelope.line.from;
            g.deltaLeft = g.deltaRight = envelope.line.delta;
            g.scaleLeft = left.value;
            g.scaleRight = right.value;
        } else {
            // Each volume times the envelope's value.
            lineOrValue(left, g.fromLeft, g.deltaLeft);
            lineOrValue(right, g.fromRight, g.deltaRight);
            g.scaleLeft = g.scaleRight = envelope.value;
        }
        if (g.same() && sameBits(g.scaleLeft, 1.0f)) {
            const SharedGains<Ops> shared{g.k0, g.inverse, g.fromLeft, g.deltaLeft};
            renderPiece<Ops>(v, r, shared, c, first, n, sumL, sumR);
            continue;
        }
        renderPiece<Ops>(v, r, g, c, first, n, sumL, sumR);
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
                renderRamped<Ops>(voices[t], c, static_cast<uint32_t>(c0), m, accL, accR);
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
            renderVoice<Ops>(voices[t], steadyGains<Ops>(voices[t]), c, static_cast<uint32_t>(c0),
                             m, accL, accR);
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
