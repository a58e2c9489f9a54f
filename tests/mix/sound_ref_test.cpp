// Sounds named by handle on a MixEngine: every sound operation (changing,
// stopping, fading out, pausing, resuming, seeking, asking the position,
// taking a handle) with a
// current handle, a stale one (its sound ended, a new one on its track), a
// handle of a stopped sound and a plain id; the counts wrapping after
// 2^20 - 1 sounds, and the track's generation wrapping under them.

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "support/word_records.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
constexpr uint64_t kCount = uint64_t{1} << 32; // a handle's count steps by this

// A mono record of frames frames, each 1000.
AudioSample constantRecord(unsigned frames) {
    return makeWords(std::vector<short>(frames, 1000), 1, kRate);
}

struct Engine {
    MixEngine engine;
    MixContext context{1.0f, 1.0f, kRate};
    unsigned shortSample = 0;
    unsigned longSample = 0;

    explicit Engine(unsigned tracks) {
        EXPECT_TRUE(engine.allocate(tracks, kRate));
        shortSample = engine.sampleFromMemory(constantRecord(1), 1.0f);
        longSample = engine.sampleFromMemory(constantRecord(4800), 1.0f);
    }
    void render(unsigned frames) {
        std::vector<short> out(2 * frames);
        engine.render(context, out.data(), frames);
    }
    const Track& track(unsigned sound) const { return engine.tracks().track(sound - 1); }
    bool playing(unsigned sound) const { return trackStatePlaying(track(sound).state.load()); }
};

SoundRef refOf(uint64_t handle) {
    return SoundRef(static_cast<uint32_t>(handle), static_cast<uint32_t>(handle >> 32));
}

// ---- every operation, every way of naming the sound ----

struct Operation {
    const char* name;
    // Puts the sound now on track 1 in the state the operation needs.
    std::function<void(Engine&)> prepare;
    // Tries the operation on sound; whether it acted.
    std::function<bool(Engine&, SoundRef)> act;
    // Whether the sound on track 1 shows that the operation acted on it.
    std::function<bool(const Engine&)> acted;
};

const std::vector<Operation>& operations() {
    const auto asItIs = [](Engine&) {};
    const auto envelope = [](const Engine& e) { return e.track(1).envelope.load(); };
    static const std::vector<Operation> ops = {
        {"soundUpdate", asItIs,
         [](Engine& e, SoundRef s) { return e.engine.soundUpdate(s, 0.25f, 0.5f, 0.0f, 1.0f); },
         [](const Engine& e) { return e.track(1).volumeLeft.load() == 0.25f; }},
        {"soundStop", asItIs, [](Engine& e, SoundRef s) { return e.engine.soundStop(s); },
         [](const Engine& e) { return !e.playing(1); }},
        {"soundStop with a fade", asItIs,
         [](Engine& e, SoundRef s) { return e.engine.soundStop(s, 0.01f); },
         [=](const Engine& e) { return envelope(e) == kEnvelopeStop; }},
        {"soundPause", asItIs, [](Engine& e, SoundRef s) { return e.engine.soundPause(s, 0.0f); },
         [=](const Engine& e) { return envelope(e) == kEnvelopePause; }},
        {"soundSeek", asItIs, [](Engine& e, SoundRef s) { return e.engine.soundSeek(s, 0.05); },
         [](const Engine& e) { return e.track(1).seekFrame.load() == 2400; }},
        // Acts: answers where the sound now on the track reads.
        {"soundPosition", asItIs,
         [](Engine& e, SoundRef s) {
             double seconds = -1.0;
             bool paused = true;
             return e.engine.soundPosition(s, seconds, paused) && seconds > 0.0 && !paused;
         },
         [](const Engine& e) { return e.playing(1); }},
        {"soundResume", [](Engine& e) { ASSERT_TRUE(e.engine.soundPause(1, 0.0f)); },
         [](Engine& e, SoundRef s) { return e.engine.soundResume(s, 0.0f); },
         [=](const Engine& e) { return envelope(e) == kEnvelopePlay; }},
        // Acts: answers the handle of the sound now on the track (the
        // third there), and changes nothing.
        {"soundHandle", asItIs,
         [](Engine& e, SoundRef s) { return e.engine.soundHandle(s) == 3 * kCount + 1; },
         [](const Engine& e) { return e.playing(1); }},
    };
    return ops;
}

enum class Naming { CurrentHandle, StaleHandle, StoppedHandle, PlainId };

TEST(SoundRef, EveryOperationTakesHandlesAndRefusesStaleOnes) {
    const std::pair<Naming, const char*> namings[] = {{Naming::CurrentHandle, "current handle"},
                                                      {Naming::StaleHandle, "stale handle"},
                                                      {Naming::StoppedHandle, "stopped handle"},
                                                      {Naming::PlainId, "plain id"}};
    for (const Operation& op : operations()) {
        for (const auto& [naming, what] : namings) {
            SCOPED_TRACE(std::string(op.name) + " with a " + what);
            Engine e(2);
            // A sound that ended by itself, one stopped through its handle,
            // and then the sound now on their track.
            const unsigned ended = e.engine.soundPlay(e.shortSample, 1.0f, 1.0f, 0.0f, 1.0f);
            const uint64_t endedHandle = e.engine.soundHandle(ended);
            e.render(64);
            ASSERT_FALSE(e.playing(ended));
            const unsigned stopped = e.engine.soundLoop(e.longSample, 1.0f, 1.0f, 0.0f, 1.0f);
            const uint64_t stoppedHandle = e.engine.soundHandle(stopped);
            ASSERT_TRUE(e.engine.soundStop(refOf(stoppedHandle)));
            const unsigned now = e.engine.soundLoop(e.longSample, 1.0f, 1.0f, 0.0f, 1.0f);
            const uint64_t nowHandle = e.engine.soundHandle(now);
            ASSERT_EQ(ended, 1u);
            ASSERT_EQ(stopped, 1u);
            ASSERT_EQ(now, 1u);
            // Handles: the id in the low 32 bits, the sounds counted above.
            ASSERT_EQ(endedHandle, 1 * kCount + 1);
            ASSERT_EQ(stoppedHandle, 2 * kCount + 1);
            ASSERT_EQ(nowHandle, 3 * kCount + 1);
            e.render(64);
            op.prepare(e);
            const uint32_t envelopeBefore = e.track(now).envelope.load();
            const uint32_t seeksBefore = e.track(now).seekCount.load();

            SoundRef ref(now);
            switch (naming) {
            case Naming::CurrentHandle:
                ref = refOf(nowHandle);
                break;
            case Naming::StaleHandle:
                ref = refOf(endedHandle);
                break;
            case Naming::StoppedHandle:
                ref = refOf(stoppedHandle);
                break;
            case Naming::PlainId:
                ref = SoundRef(ended);
                break; // any sound on that track
            }
            const bool refused = naming == Naming::StaleHandle || naming == Naming::StoppedHandle;
            EXPECT_EQ(op.act(e, ref), !refused);
            if (refused) {
                // The sound now on the track is untouched.
                EXPECT_TRUE(e.playing(now));
                EXPECT_EQ(e.track(now).volumeLeft.load(), 1.0f);
                EXPECT_EQ(e.track(now).envelope.load(), envelopeBefore);
                EXPECT_EQ(e.track(now).seekCount.load(), seeksBefore);
                EXPECT_EQ(e.engine.soundHandle(now), nowHandle);
            } else {
                EXPECT_TRUE(op.acted(e));
            }
        }
    }
}

TEST(SoundRef, HandleOfNothing) {
    Engine e(2);
    EXPECT_EQ(e.engine.soundHandle(1), 0u) << "no sound on the track";
    EXPECT_EQ(e.engine.soundHandle(0), 0u);
    EXPECT_EQ(e.engine.soundHandle(3), 0u) << "beyond the tracks";
    const unsigned id = e.engine.soundPlay(e.longSample, 1.0f, 1.0f, 0.0f, 1.0f);
    const uint64_t h = e.engine.soundHandle(id);
    EXPECT_EQ(e.engine.soundHandle(refOf(h)), h) << "a current handle gives itself";
    // Counts outside 1 .. 2^20 - 1 name no sound, and the id alone does not
    // make a handle current.
    for (uint32_t count : {0u, kHandleGenerations + 1, kHandleGenerations + 2, 0x7FFFFFFFu}) {
        if (count == 0) continue; // the plain id
        EXPECT_EQ(e.engine.soundHandle(SoundRef(id, count)), 0u) << count;
        EXPECT_FALSE(e.engine.soundUpdate(SoundRef(id, count), 0.5f, 0.5f, 0.0f, 1.0f)) << count;
        EXPECT_FALSE(e.engine.soundStop(SoundRef(id, count))) << count;
    }
    EXPECT_FALSE(e.engine.soundStop(SoundRef(0, 1)));
    EXPECT_FALSE(e.engine.soundStop(SoundRef(3, 1)));
    EXPECT_TRUE(e.playing(id));
}

// ---- the wrap ----

// Checks that the handles of the recent sounds on track 1 are refused and
// the current one acts, without touching the current sound.
void expectOnlyCurrent(Engine& e, uint64_t current, const std::deque<uint64_t>& recent) {
    for (uint64_t old : recent) {
        ASSERT_EQ(e.engine.soundHandle(refOf(old)), 0u) << "stale handle " << old;
        ASSERT_FALSE(e.engine.soundUpdate(refOf(old), 0.5f, 0.5f, 0.0f, 1.0f)) << old;
        ASSERT_FALSE(e.engine.soundStop(refOf(old))) << old;
    }
    ASSERT_EQ(e.engine.soundHandle(refOf(current)), current);
    ASSERT_TRUE(e.playing(1));
}

TEST(SoundRef, CountsWrapAfterTwoToTheTwentyMinusOneSounds) {
    Engine e(1);
    std::deque<uint64_t> recent; // the handles of the last sounds, newest last
    uint64_t first = 0;
    const uint64_t sounds = uint64_t{kHandleGenerations} + 40;
    for (uint64_t n = 1; n <= sounds; ++n) {
        // Every 1024th sound is a one-frame sound that the mixer ends; the
        // others loop until stopped through their handles.
        const bool endedByMixer = n % 1024 == 0;
        const unsigned id = endedByMixer ? e.engine.soundPlay(e.shortSample, 1.0f, 1.0f, 0.0f, 1.0f)
                                         : e.engine.soundLoop(e.longSample, 1.0f, 1.0f, 0.0f, 1.0f);
        ASSERT_EQ(id, 1u);
        const uint64_t h = e.engine.soundHandle(id);
        const uint64_t count = (n - 1) % kHandleGenerations + 1;
        ASSERT_EQ(h, count * kCount + 1) << "sound " << n;
        if (n == 1) first = h;
        // Every sound around the wrap, and one in 4096 of the others.
        if (n % 4096 == 1 || n + 32 > kHandleGenerations) expectOnlyCurrent(e, h, recent);
        // The first sound's handle is refused until its count comes round
        // again, 2^20 - 1 sounds later: the documented limit.
        if (n == uint64_t{kHandleGenerations} + 1) {
            ASSERT_EQ(e.engine.soundHandle(refOf(first)), h);
        } else if (n != 1 && (n % 4096 == 1 || n + 32 > kHandleGenerations)) {
            ASSERT_EQ(e.engine.soundHandle(refOf(first)), 0u) << "sound " << n;
        }
        if (endedByMixer) {
            e.render(8);
            ASSERT_FALSE(e.playing(1));
            ASSERT_EQ(e.engine.soundHandle(refOf(h)), 0u) << "ended by the mixer";
        } else {
            ASSERT_TRUE(e.engine.soundStop(refOf(h)));
        }
        recent.push_back(h);
        while (recent.size() > 16)
            recent.pop_front();
    }
}

TEST(SoundRef, HandlesFollowTheTrackGenerationAcrossItsWrap) {
    Engine e(1);
    // The track's generation just below its wrap (as after about 2^31
    // sounds), the track free.
    Track& track = e.engine.tracks().track(0);
    track.state.store((kTrackGenerations - 3) << 1);
    std::deque<uint64_t> recent;
    uint64_t previousCount = handleGeneration(kTrackGenerations - 3);
    for (int n = 0; n < 8; ++n) {
        ASSERT_EQ(e.engine.soundLoop(e.longSample, 1.0f, 1.0f, 0.0f, 1.0f), 1u);
        const uint64_t h = e.engine.soundHandle(1);
        const uint64_t count = h >> 32;
        ASSERT_EQ(count, previousCount % kHandleGenerations + 1) << "sound " << n;
        ASSERT_NE(trackStateGeneration(track.state.load()), 0u);
        expectOnlyCurrent(e, h, recent);
        e.render(16); // the mixer plays each one from its start
        ASSERT_EQ(track.positionGeneration.load(), trackStateGeneration(track.state.load()));
        ASSERT_TRUE(e.engine.soundStop(refOf(h)));
        recent.push_back(h);
        previousCount = count;
    }
    EXPECT_EQ(trackStateGeneration(track.state.load()), 5u) << "wrapped to 1, not to 0";
}

} // namespace
