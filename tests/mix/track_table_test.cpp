// Starting, changing, stopping and counting sounds on the track table,
// with the mixer ending and restarting them.

#include "mix_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Stored as one channel, this is 2000 equal frames. That outlasts a short mix, and the expected
// output is then simply 100 times the volume.
const std::vector<short> kLong(2000, 100);

// A sound's id is its track's index plus one, so 0 is free to mean that no track was given. With
// eight tracks taken, play and loop both return 0 and the eight sounds stay as they are.
TEST(SoundControl, LowestFreeTrackAndFullTable) {
    MixParts parts(8, 48000);
    const unsigned id = storeWords(parts.samples, kLong, 1, 48000);
    for (unsigned i = 1; i <= 8; ++i)
        EXPECT_EQ(parts.play(id, 1, 1, 0, 1), i);
    EXPECT_EQ(parts.play(id, 1, 1, 0, 1), 0u);
    EXPECT_EQ(parts.loop(id, 1, 1, 0, 1), 0u);
    EXPECT_EQ(parts.tracks.playing(), 8u);
    // Stopping frees the track without a mix in between: the next play gets id 2 again, the only
    // gap in the table.
    EXPECT_TRUE(parts.tracks.stop(2));
    EXPECT_EQ(parts.play(id, 1, 1, 0, 1), 2u);
}

// In each row play and loop must return 0 and leave no track marked as playing. The mixer is then
// run as well, to show that a refused sound reaches no output: 8 stereo frames are 16 zeros.
TEST(SoundControl, Refusals) {
    struct Row {
        const char* name;
        unsigned nTracks;
        // A lambda without captures converts to this plain function pointer, so each row builds a
        // fresh record when its turn comes.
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
        MixParts parts(r.nTracks, 48000);
        AudioSample record = r.make();
        unsigned id = parts.samples.add(record, 1.0f);
        // For this row the sample is taken out of the store again, and 7 is asked for in place of
        // the id that add returned.
        if (!r.store) {
            parts.samples.remove(id, parts.tracks);
            id = 7;
        }
        EXPECT_EQ(parts.play(id, 1, 1, 0, 1), 0u);
        EXPECT_EQ(parts.loop(id, 1, 1, 0, 1), 0u);
        EXPECT_EQ(parts.tracks.playing(), 0u);
        const std::vector<short> out = parts.mix(8);
        EXPECT_EQ(out, std::vector<short>(16, 0));
    }
}

// The track keeps the pitch as a step through the sample: the absolute pitch times the sample's
// rate over the output rate, so 96000 over 48000 doubles it. Length is kept in frames, words
// divided by channels: 9 words in three channels are 3 frames.
TEST(SoundControl, StoredFields) {
    struct Row {
        const char* name;
        uint32_t sampleRate;
        uint16_t channels;
        unsigned words;
        float pitch;
        float storedPitch;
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
        MixParts parts(2, 48000);
        const unsigned id =
            storeWords(parts.samples, std::vector<short>(r.words, 1), r.channels, r.sampleRate);
        const unsigned sound = parts.play(id, 0.5f, 0.25f, 0.0f, r.pitch);
        ASSERT_EQ(sound, 1u);
        // The floats are compared exactly, so the order of the arithmetic counts: multiplying the
        // pitch by the sample rate before dividing could round differently from the row's expected
        // value.
        EXPECT_EQ(parts.tracks.track(0).pitch.load(), r.storedPitch);
        EXPECT_EQ(parts.tracks.track(0).length.load(), r.length);
        EXPECT_FALSE(parts.tracks.track(0).looping.load());
        // Update must take the same path from pitch to stored value as play does. The sign is
        // flipped here, so the row that played with -2 now passes 2 and still expects 2.
        ASSERT_TRUE(parts.tracks.update(sound, 1, 1, 0, -r.pitch));
        EXPECT_EQ(parts.tracks.track(0).pitch.load(), r.storedPitch);
    }
}

TEST(SoundControl, LoopIsPublishedWithPlaying) {
    MixParts parts(2, 48000);
    const unsigned id = storeWords(parts.samples, kLong, 1, 48000);
    const unsigned sound = parts.loop(id, 1, 1, 0, 1);
    ASSERT_EQ(sound, 1u);
    EXPECT_TRUE(parts.playing(0));
    EXPECT_TRUE(parts.tracks.track(0).looping.load());
    // It never ends by itself.
    for (int i = 0; i < 10; ++i)
        parts.mix(1024);
    // Ten buffers of 1024 are 10240 frames, five whole passes over the 2000 frames and part of a
    // sixth.
    EXPECT_TRUE(parts.playing(0));
    // The next sound on a stopped looping track does not loop.
    EXPECT_TRUE(parts.tracks.stop(sound));
    EXPECT_EQ(parts.play(id, 1, 1, 0, 1), 1u);
    // The track still held true from the loop before, so play has to write the flag as well and
    // not only loop.
    EXPECT_FALSE(parts.tracks.track(0).looping.load());
}

// Update changes volume and pitch of a running sound without moving it: 100 frames before it and 4
// after it give position 104. The first value mixed afterwards is already 100 times 0.5, so 50.
TEST(SoundControl, UpdateKeepsPositionAndState) {
    MixParts parts(2, 48000);
    const unsigned id = storeWords(parts.samples, kLong, 1, 48000);
    const unsigned sound = parts.play(id, 1, 1, 0, 1);
    parts.mix(100);
    EXPECT_TRUE(parts.tracks.update(sound, 0.5f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(parts.tracks.position(0), 100u);
    const std::vector<short> out = parts.mix(4);
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(parts.tracks.position(0), 104u);
}

TEST(SoundControl, UpdateAndStopOnWhatDoesNotPlay) {
    struct Row {
        const char* name;
        unsigned sound;
    };
    const Row rows[] = {{"id 0", 0}, {"past the table", 3}, {"stopped", 2}, {"ended", 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MixParts parts(2, 48000);
        const unsigned id = storeWords(parts.samples, {1, 2, 3}, 1, 48000);
        // The ids in the rows depend on this order: play takes track 1 and loop takes track 2. The
        // three frames of sound 1 run out within the mix of 8, while sound 2 would go on if it
        // were not stopped.
        parts.play(id, 1, 1, 0, 1);
        parts.loop(id, 1, 1, 0, 1);
        parts.tracks.stop(2);
        parts.mix(8); // sound 1 ends
        ASSERT_EQ(parts.tracks.playing(), 0u);
        EXPECT_FALSE(parts.tracks.update(r.sound, 1, 1, 0, 1));
        EXPECT_FALSE(parts.tracks.stop(r.sound));
    }
}

TEST(SoundControl, StopAll) {
    MixParts parts(4, 48000);
    const unsigned id = storeWords(parts.samples, kLong, 1, 48000);
    parts.tracks.stopAll(); // nothing playing: no effect
    parts.play(id, 1, 1, 0, 1);
    parts.loop(id, 1, 1, 0, 1);
    parts.play(id, 1, 1, 0, 1);
    EXPECT_EQ(parts.tracks.playing(), 3u);
    parts.tracks.stopAll();
    EXPECT_EQ(parts.tracks.playing(), 0u);
    // No buffer was mixed while the three sounds played, so there is no audible sound to cut and
    // the output is zero from the first frame.
    EXPECT_EQ(parts.mix(4), std::vector<short>(8, 0));
    EXPECT_EQ(parts.play(id, 1, 1, 0, 1), 1u);
}

TEST(SoundControl, AnEndedTrackIsReusedFromPositionZero) {
    MixParts parts(1, 48000);
    const unsigned id = storeWords(parts.samples, {10, 20, 30}, 1, 48000);
    ASSERT_EQ(parts.play(id, 1, 1, 0, 1), 1u);
    parts.mix(4);
    EXPECT_FALSE(parts.playing(0));
    ASSERT_EQ(parts.play(id, 1, 1, 0, 1), 1u);
    // Play itself sets the position back, before any mixing. Left at the old end, the new sound
    // would have no frames to give.
    EXPECT_EQ(parts.tracks.position(0), 0u);
    const std::vector<short> out = parts.mix(2);
    // A mono frame goes to both output channels, so 10 and 20 come out as 10, 10, 20, 20.
    EXPECT_EQ(out, (std::vector<short>{10, 10, 20, 20}));
}

TEST(SoundControl, RestartWithinOneBufferStartsAtZero) {
    // Stopped and started again between two buffers: the new sound must
    // not continue from the old one's position. (The old one is silent,
    // so that its cut leaves no tail to play beside the new sound.)
    MixParts parts(1, 48000);
    const unsigned id = storeWords(parts.samples, kLong, 1, 48000);
    const unsigned loud = storeWords(parts.samples, {1000, 2000, 3000, 4000}, 1, 48000);
    parts.play(id, 0, 0, 0, 1);
    parts.mix(500);
    parts.tracks.stop(1);
    // The mixer has not run since the stop, so it never sees the track idle. The new sound has
    // only 4 frames, and going on from position 500 would lie far past its end.
    ASSERT_EQ(parts.play(loud, 1, 1, 0, 1), 1u);
    const std::vector<short> out = parts.mix(2);
    EXPECT_EQ(out, (std::vector<short>{1000, 1000, 2000, 2000}));
}

// A count that cannot be met leaves a table of size 0, which behaves like one made with no tracks:
// play returns 0 and mixing still delivers silence.
TEST(SoundControl, HugeTrackCountsFailCleanly) {
    MixParts parts(0xFFFFFFFFu, 48000);
    EXPECT_EQ(parts.tracks.size(), 0u);
    const unsigned id = storeWords(parts.samples, kLong, 1, 48000);
    EXPECT_EQ(parts.play(id, 1, 1, 0, 1), 0u);
    EXPECT_EQ(parts.mix(4), std::vector<short>(8, 0));
}

} // namespace

namespace {

// The mixer finds playing tracks through per-word bit masks: tracks in
// different words, the last one of a table that is not a multiple of 64,
// and tracks freed and taken again all mix.
TEST(SoundControl, TracksAcrossALargeTableAllMix) {
    // 4095 is 63 times 64 plus 63, so the last word of the masks has one bit without a track.
    MixParts parts(4095, 48000);
    const unsigned one = storeWords(parts.samples, {1, 1, 1, 1}, 1, 48000);
    for (unsigned t = 0; t < 4095; ++t)
        ASSERT_EQ(parts.loop(one, 1, 1, 0, 1), t + 1);
    parts.tracks.stopAll();
    parts.mix(4); // the mixer retires the stopped tracks' bits
    EXPECT_EQ(parts.mix(4), std::vector<short>(8, 0));
    // The ids sit at the edges of the 64-track words: 1 and 64 are the first and last track of the
    // first word, 65 opens the second, 1000 lies inside a later word and 4095 is the table's last
    // track.
    for (unsigned sound : {1u, 64u, 65u, 1000u, 4095u}) {
        // Take every track again, then stop all but the chosen one.
        for (unsigned t = 1; t <= 4095; ++t)
            if (parts.loop(one, 1, 1, 0, 1) != t) FAIL() << "expected track " << t;
        for (unsigned t = 1; t <= 4095; ++t)
            if (t != sound) parts.tracks.stop(t);
        EXPECT_EQ(parts.tracks.playing(), 1u);
        // Each track adds 1 to every output value, so a missed track would show as 0 and a second
        // one as 2.
        EXPECT_EQ(parts.mix(2), (std::vector<short>{1, 1, 1, 1})) << "sound " << sound;
        // 4 ms at 48000 Hz are 192 frames. Without mixing them away, the tail would be added to
        // the next round's output.
        parts.tracks.stopAll();
        parts.mix(192); // the cut sound's tail (4 ms)
    }
}

} // namespace
