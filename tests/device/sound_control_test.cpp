// Starting, changing, stopping and counting sounds on the track table.

#include "state_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks how sounds claim, keep and give back tracks, without an audio stream: a test stores a
// sample, starts it by its id, and calls mix itself, so playback advances by exactly the frames
// asked for. Sound ids count from 1, with 0 as the refusal, while the track accessors take an
// index from 0, so sound 1 is track 0. Mixed buffers are stereo, two words a frame. The shared
// kLong is 2000 mono frames of the value 100, long enough that no one-shot sound made from it ends
// within these tests.
const std::vector<short> kLong(2000, 100);

TEST(SoundControl, LowestFreeTrackAndFullTable) {
    StateDevice device(8, 48000);
    const unsigned id = storeWords(device, kLong, 1, 48000);
    // Ids come out in order because each start takes the lowest free track; the ninth start finds
    // none and returns 0. Stopping sound 2 frees its track at once, with no mix in between, so the
    // next start gets 2 again.
    for (unsigned i = 1; i <= 8; ++i)
        EXPECT_EQ(device.soundPlay(id, 1, 1, 0, 1), i);
    EXPECT_EQ(device.soundPlay(id, 1, 1, 0, 1), 0u);
    EXPECT_EQ(device.soundLoop(id, 1, 1, 0, 1), 0u);
    EXPECT_EQ(device.playingTracks(), 8u);
    EXPECT_TRUE(device.soundStop(2));
    EXPECT_EQ(device.soundPlay(id, 1, 1, 0, 1), 2u);
}

TEST(SoundControl, Refusals) {
    struct Row {
        const char* name;
        unsigned nTracks;
        // Builds a fresh record for the row. The lambdas capture nothing, which is what lets them
        // convert to this plain function pointer.
        AudioSample (*make)();
        bool store; // false: the id is not stored
    };
    const Row rows[] = {
        {"id not stored", 4, [] { return makeWords(kLong, 1, 48000); }, false},
        {"no tracks", 0, [] { return makeWords(kLong, 1, 48000); }, true},
        {"a 24-bit sample the store could not convert", 4,
         [] { return AudioSample(new unsigned char[6](), 6, 1, 48000, 24); }, true},
        {"a 4-bit sample", 4, [] { return AudioSample(new unsigned char[6](), 6, 1, 48000, 4); },
         true},
        {"no channels", 4, [] { return AudioSample(new unsigned char[6](), 6, 0, 48000, 16); },
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StateDevice device(r.nTracks, 48000);
        AudioSample record = r.make();
        unsigned id = device.sampleFromMemory(record, 1.0f);
        // The sample just stored is destroyed again, so the device holds none when id 7 is tried.
        if (!r.store) {
            device.sampleDestroy(id);
            id = 7;
        }
        EXPECT_EQ(device.soundPlay(id, 1, 1, 0, 1), 0u);
        EXPECT_EQ(device.soundLoop(id, 1, 1, 0, 1), 0u);
        EXPECT_EQ(device.playingTracks(), 0u);
        // A refused start must leave nothing behind for the mixer: 8 frames give 16 zero words.
        const std::vector<short> out = device.mix(8);
        EXPECT_EQ(out, std::vector<short>(16, 0));
    }
}

TEST(SoundControl, StoredFields) {
    struct Row {
        const char* name;
        uint32_t sampleRate;
        uint16_t channels;
        unsigned words;
        float pitch;
        // The pitch's absolute value times sample rate over output rate: 96000 / 48000 turns 1
        // into 2, and -2 at equal rates is kept as 2.
        float storedPitch;
        // Counted in frames, not words: 2000 stereo words are 1000 frames, and 9 words in three
        // channels are 3.
        uint32_t length;
    };
    const Row rows[] = {
        {"equal rates keep pitch exactly", 48000, 1, 10, 1.0f, 1.0f, 10},
        {"twice the output rate doubles it", 96000, 1, 10, 1.0f, 2.0f, 10},
        {"a negative pitch plays as positive", 48000, 1, 10, -2.0f, 2.0f, 10},
        {"quotient first, then the product", 44100, 1, 10, 0.77f, 0.77f * (44100.0f / 48000.0f),
         10},
        {"stereo 4000 bytes: 1000 frames", 48000, 2, 2000, 1.0f, 1.0f, 1000},
        {"three channels", 48000, 3, 9, 1.0f, 1.0f, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StateDevice device(2, 48000);
        const unsigned id =
            storeWords(device, std::vector<short>(r.words, 1), r.channels, r.sampleRate);
        const unsigned sound = device.soundPlay(id, 0.5f, 0.25f, 0.0f, r.pitch);
        ASSERT_EQ(sound, 1u);
        // The floats are compared exactly, so the order of the operations matters: the rates are
        // divided first and the quotient then scales the pitch.
        EXPECT_EQ(device.trackPitch(0), r.storedPitch);
        EXPECT_EQ(device.trackLength(0), r.length);
        EXPECT_FALSE(device.trackLooping(0));
        // An update with the opposite sign must store the same pitch as the start did, so both
        // have to follow the same rule.
        ASSERT_TRUE(device.soundUpdate(sound, 1, 1, 0, -r.pitch));
        EXPECT_EQ(device.trackPitch(0), r.storedPitch);
    }
}

TEST(SoundControl, LoopIsPublishedWithPlaying) {
    StateDevice device(2, 48000);
    const unsigned id = storeWords(device, kLong, 1, 48000);
    const unsigned sound = device.soundLoop(id, 1, 1, 0, 1);
    ASSERT_EQ(sound, 1u);
    EXPECT_TRUE(device.trackPlaying(0));
    EXPECT_TRUE(device.trackLooping(0));
    // It never ends by itself.
    for (int i = 0; i < 10; ++i)
        device.mix(1024);
    EXPECT_TRUE(device.trackPlaying(0));
    // The next sound on a stopped looping track does not loop.
    EXPECT_TRUE(device.soundStop(sound));
    EXPECT_EQ(device.soundPlay(id, 1, 1, 0, 1), 1u);
    EXPECT_FALSE(device.trackLooping(0));
}

TEST(SoundControl, UpdateKeepsPositionAndState) {
    StateDevice device(2, 48000);
    const unsigned id = storeWords(device, kLong, 1, 48000);
    const unsigned sound = device.soundPlay(id, 1, 1, 0, 1);
    device.mix(100);
    EXPECT_TRUE(device.soundUpdate(sound, 0.5f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(device.trackPosition(0), 100u);
    const std::vector<short> out = device.mix(4);
    // The new gain holds from the first frame after the update: 100 * 0.5 = 50.
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(device.trackPosition(0), 104u);
}

TEST(SoundControl, UpdateAndStopOnWhatDoesNotPlay) {
    struct Row {
        const char* name;
        unsigned sound;
    };
    // On a table of two tracks, sound 1 is a three-frame sample that runs out within the 8 mixed
    // frames, and sound 2 is a loop that was stopped. Ids 0 and 3 name no track.
    const Row rows[] = {{"id 0", 0}, {"past the table", 3}, {"stopped", 2}, {"ended", 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StateDevice device(2, 48000);
        const unsigned id = storeWords(device, {1, 2, 3}, 1, 48000);
        device.soundPlay(id, 1, 1, 0, 1);
        device.soundLoop(id, 1, 1, 0, 1);
        device.soundStop(2);
        device.mix(8); // sound 1 ends
        ASSERT_EQ(device.playingTracks(), 0u);
        EXPECT_FALSE(device.soundUpdate(r.sound, 1, 1, 0, 1));
        EXPECT_FALSE(device.soundStop(r.sound));
    }
}

TEST(SoundControl, StopAll) {
    StateDevice device(4, 48000);
    const unsigned id = storeWords(device, kLong, 1, 48000);
    device.soundStop(); // nothing playing: no effect
    device.soundPlay(id, 1, 1, 0, 1);
    device.soundLoop(id, 1, 1, 0, 1);
    device.soundPlay(id, 1, 1, 0, 1);
    EXPECT_EQ(device.playingTracks(), 3u);
    device.soundStop();
    EXPECT_EQ(device.playingTracks(), 0u);
    EXPECT_EQ(device.mix(4), std::vector<short>(8, 0));
    // Stopping everything frees the whole table, so numbering starts at the lowest track again.
    EXPECT_EQ(device.soundPlay(id, 1, 1, 0, 1), 1u);
}

TEST(SoundControl, ActiveCountsOnlyWithARunningStream) {
    StateDevice device(4, 48000);
    const unsigned id = storeWords(device, kLong, 1, 48000);
    device.soundPlay(id, 1, 1, 0, 1);
    EXPECT_FALSE(device.streamRunning());
    EXPECT_EQ(device.playingTracks(), 1u);
    // The track counts as playing, yet soundActive reports 0 because no stream is running.
    EXPECT_EQ(device.soundActive(), 0u);
}

TEST(SoundControl, AnEndedTrackIsReusedFromPositionZero) {
    StateDevice device(1, 48000);
    const unsigned id = storeWords(device, {10, 20, 30}, 1, 48000);
    ASSERT_EQ(device.soundPlay(id, 1, 1, 0, 1), 1u);
    // Four frames run past the three stored, which ends the sound and frees the only track.
    device.mix(4);
    EXPECT_FALSE(device.trackPlaying(0));
    ASSERT_EQ(device.soundPlay(id, 1, 1, 0, 1), 1u);
    EXPECT_EQ(device.trackPosition(0), 0u);
    const std::vector<short> out = device.mix(2);
    EXPECT_EQ(out, (std::vector<short>{10, 10, 20, 20}));
}

TEST(SoundControl, RestartWithinOneBufferStartsAtZero) {
    // Stopped and started again between two buffers: the new sound must
    // not continue from the old one's position.
    StateDevice device(1, 48000);
    const unsigned id = storeWords(device, kLong, 1, 48000);
    const unsigned loud = storeWords(device, {1000, 2000, 3000, 4000}, 1, 48000);
    device.soundPlay(id, 1, 1, 0, 1);
    device.mix(500);
    device.soundStop(1);
    ASSERT_EQ(device.soundPlay(loud, 1, 1, 0, 1), 1u);
    // A position of 500 carried over would lie far past the four frames of the new sample, so its
    // first two frames could not come out.
    const std::vector<short> out = device.mix(2);
    EXPECT_EQ(out, (std::vector<short>{1000, 1000, 2000, 2000}));
}

TEST(SoundControl, HugeTrackCountsFailCleanly) {
    StateDevice device(0xFFFFFFFFu, 48000);
    // A count this large leaves the device with an empty table: starts are refused and mixing
    // gives silence.
    EXPECT_EQ(device.trackCount, 0u);
    const unsigned id = storeWords(device, kLong, 1, 48000);
    EXPECT_EQ(device.soundPlay(id, 1, 1, 0, 1), 0u);
    EXPECT_EQ(device.mix(4), std::vector<short>(8, 0));
}

} // namespace

namespace {

// The mixer finds playing tracks through per-word bit masks: tracks in
// different words, the last one of a table that is not a multiple of 64,
// and tracks freed and taken again all mix.
TEST(SoundControl, TracksAcrossALargeTableAllMix) {
    // 4095 is 63 * 64 + 63, so the last mask word is one track short of full.
    StateDevice device(4095, 48000);
    const unsigned one = storeWords(device, {1, 1, 1, 1}, 1, 48000);
    for (unsigned t = 0; t < 4095; ++t)
        ASSERT_EQ(device.soundLoop(one, 1, 1, 0, 1), t + 1);
    device.soundStop();
    device.mix(4); // the mixer retires the stopped tracks' bits
    EXPECT_EQ(device.mix(4), std::vector<short>(8, 0));
    // Sounds 1 and 64 are the two ends of the first word, 65 opens the second, 1000 lies in the
    // middle and 4095 is the last track.
    for (unsigned sound : {1u, 64u, 65u, 1000u, 4095u}) {
        // Take every track again, then stop all but the chosen one.
        for (unsigned t = 1; t <= 4095; ++t)
            if (device.soundLoop(one, 1, 1, 0, 1) != t) FAIL() << "expected track " << t;
        for (unsigned t = 1; t <= 4095; ++t)
            if (t != sound) device.soundStop(t);
        EXPECT_EQ(device.playingTracks(), 1u);
        // Every sample word is 1, so the sum counts the voices: 0 would mean the chosen track was
        // missed, 2 that a stopped one was still mixed.
        EXPECT_EQ(device.mix(2), (std::vector<short>{1, 1, 1, 1})) << "sound " << sound;
        // Empties the table, since the next round expects to be handed tracks 1 to 4095 in order.
        device.soundStop();
    }
}

} // namespace
