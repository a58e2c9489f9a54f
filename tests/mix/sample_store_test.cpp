// The device's sample store: ids, copies, conversion on entry, and the
// freeing of destroyed samples (at once, or deferred while a buffer that
// may read them is being mixed).

#include "mix_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Puts short records of known words into a fresh store, reads them back by id, and counts what
// removal frees. Most tests run on MixParts, whose store, track table and mixing work together, so
// a removal can be checked against sounds that have really been mixed. Where the moment of freeing
// matters, Unmixed replaces the mixer with a counter that the test steps by hand. Removal takes an
// id out of the store at once, while its memory may go later, so size(), deferred() and freed()
// are checked separately. The words below include both ends of the 16-bit range, so that scaling
// also meets the limits.
const std::vector<short> kWords = {1, -2, 3, -4, 32767, -32768};

TEST(SampleStore, IdsCountFromOne) {
    MixParts parts(4, 48000);
    EXPECT_EQ(storeWords(parts.samples, kWords, 1, 48000), 1u);
    EXPECT_EQ(storeWords(parts.samples, kWords, 1, 48000), 2u);
}

TEST(SampleStore, IdReuse) {
    struct Row {
        const char* name;
        unsigned destroy;
        unsigned next;
    };
    // Each row starts with ids 1, 2 and 3 stored. Removing 3 gives the next record 3 again;
    // removing 2 leaves a gap and the next record gets 4, as it does after the unknown id 7.
    const Row rows[] = {
        {"the latest id is issued again", 3, 3},
        {"an earlier id is not", 2, 4},
        {"an unknown id changes nothing", 7, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MixParts parts(4, 48000);
        for (int i = 0; i < 3; ++i)
            storeWords(parts.samples, kWords, 1, 48000);
        parts.samples.remove(r.destroy, parts.tracks);
        EXPECT_EQ(storeWords(parts.samples, kWords, 1, 48000), r.next);
        // Looked up after the new record went in, so a gap at 2 must still be empty then.
        EXPECT_EQ(parts.samples.find(2) != nullptr, r.destroy != 2);
    }
}

TEST(SampleStore, LookupAndDestroy) {
    MixParts parts(4, 48000);
    const unsigned id = storeWords(parts.samples, kWords, 2, 44100);
    EXPECT_EQ(parts.samples.find(0), nullptr);
    // Id 0 never names a sample: the lookup gives null and the removal reports false.
    EXPECT_FALSE(parts.samples.remove(0, parts.tracks));
    const AudioSample* stored = parts.samples.find(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->channels, 2);
    EXPECT_EQ(stored->sampleRate, 44100u);
    // Size is in bytes: six words of two bytes, whatever the number of channels.
    EXPECT_EQ(stored->size, 12u);
    EXPECT_TRUE(parts.samples.remove(id, parts.tracks));
    EXPECT_FALSE(parts.samples.remove(id, parts.tracks));
    EXPECT_EQ(parts.samples.find(id), nullptr);
}

TEST(SampleStore, StoresAPrivateCopy) {
    MixParts parts(4, 48000);
    AudioSample record = makeWords(kWords, 1, 48000);
    const unsigned id = parts.samples.add(record, 1.0f);
    const AudioSample* stored = parts.samples.find(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &record);
    EXPECT_NE(stored->data, record.data);
    // Written after the store took its copy; a shared buffer would show 99 below.
    record.data[0] = 99;
    EXPECT_EQ(stored->data[0], 1);
}

// A record handed over (a loader's) is kept itself, not copied: a 16-bit
// one at volume 1.0 is stored as it came; others are converted in place.
// What is stored equals what a copy would have given.
TEST(SampleStore, TakesOverAHandedRecord) {
    struct Row {
        const char* name;
        std::vector<unsigned char> bytes;
        uint16_t bits;
        float volume;
    };
    const Row rows[] = {
        {"16-bit at volume 1", {1, 0, 0xFE, 0xFF, 0xFF, 0x7F, 0, 0x80}, 16, 1.0f},
        {"16-bit at volume 0.5", {1, 0, 0xFE, 0xFF, 0xFF, 0x7F, 0, 0x80}, 16, 0.5f},
        {"8-bit", {0, 128, 255, 64}, 8, 1.0f},
        {"float", {0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF}, 32, 0.7f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const uint32_t size = static_cast<uint32_t>(r.bytes.size());
        // Builds a new record with its own buffer on each call, since one is copied from and the
        // other is given away and may be converted in place.
        const auto record = [&] {
            unsigned char* data = new unsigned char[size];
            std::memcpy(data, r.bytes.data(), size);
            return std::unique_ptr<AudioSample>(new AudioSample(data, size, 1, 8000, r.bits));
        };
        MixParts copied(1, 48000);
        // The temporary record is gone once this statement ends, so the comparison below reads the
        // store's own data.
        const AudioSample* copy = copied.samples.find(copied.samples.add(*record(), r.volume));

        MixParts parts(1, 48000);
        std::unique_ptr<AudioSample> handed = record();
        // Both addresses are noted before the move, which leaves handed empty.
        const AudioSample* given = handed.get();
        const unsigned char* givenData = handed->data;
        const AudioSample* kept =
            parts.samples.find(parts.samples.take(std::move(handed), r.volume));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(kept, given);
        // Only 16-bit rows must keep their buffer, scaled or not. Samples of another width change
        // size, so no claim is made about where theirs end up.
        if (r.bits == 16) {
            EXPECT_EQ(kept->data, givenData); // not even the samples copied
        }
        EXPECT_EQ(kept->bitsPerSample(), 16);
        // Equal sizes are required first, so that memcmp stays within both buffers.
        ASSERT_EQ(kept->size, copy->size);
        EXPECT_EQ(std::memcmp(kept->data, copy->data, copy->size), 0);
    }
}

TEST(SampleStore, Volume) {
    struct Row {
        float volume;
        std::vector<short> expect;
    };
    // Fractions are dropped: at 0.5 the word 3 gives 1.5 and is stored as 1, and 32767 gives
    // 16383. Results beyond the range are held at its ends instead of wrapping: at 2.0, 32767
    // would be 65534 and stays 32767.
    const Row rows[] = {
        {1.0f, kWords},
        {0.0f, {0, 0, 0, 0, 0, 0}},
        {0.5f, {0, -1, 1, -2, 16383, -16384}},
        {2.0f, {2, -4, 6, -8, 32767, -32768}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.volume);
        MixParts parts(1, 48000);
        AudioSample record = makeWords(kWords, 1, 48000);
        const AudioSample* stored = parts.samples.find(parts.samples.add(record, r.volume));
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->size, 12u);
        std::vector<short> words(6);
        std::memcpy(words.data(), stored->data, 12);
        EXPECT_EQ(words, r.expect);
    }
}

TEST(SampleStore, EightBitComesOutSixteen) {
    MixParts parts(1, 48000);
    unsigned char* data = new unsigned char[4]{0, 128, 255, 64};
    AudioSample record(data, 4, 1, 8000, 8);
    const AudioSample* stored = parts.samples.find(parts.samples.add(record, 1.0f));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->bitsPerSample(), 16);
    // Four one-byte samples become four two-byte words.
    EXPECT_EQ(stored->size, 8u);
}

TEST(SampleStore, UnsupportedWidthIsStoredUnchanged) {
    MixParts parts(1, 48000);
    AudioSample record(new unsigned char[6]{1, 2, 3, 4, 5, 6}, 6, 1, 8000, 24);
    const unsigned id = parts.samples.add(record, 1.0f);
    // A width the store does not convert is still accepted and gets a usable id.
    ASSERT_NE(id, 0u);
    EXPECT_EQ(parts.samples.find(id)->bitsPerSample(), 24);
    EXPECT_EQ(parts.samples.find(id)->size, 6u);
}

TEST(SampleStore, DestroyStopsEveryTrackPlayingIt) {
    MixParts parts(4, 48000);
    const unsigned a = storeWords(parts.samples, std::vector<short>(100, 5), 1, 48000);
    const unsigned b = storeWords(parts.samples, std::vector<short>(100, 5), 1, 48000);
    const unsigned s1 = parts.play(a, 1, 1, 0, 1);
    const unsigned s2 = parts.loop(b, 1, 1, 0, 1);
    const unsigned s3 = parts.play(a, 1, 1, 0, 1);
    ASSERT_EQ(parts.tracks.playing(), 3u);
    EXPECT_TRUE(parts.samples.remove(a, parts.tracks));
    EXPECT_EQ(parts.tracks.playing(), 1u);
    // The ids of sounds ended by the removal are refused, while s2, which plays the other sample,
    // still answers.
    EXPECT_FALSE(parts.tracks.update(s1, 1, 1, 0, 1));
    EXPECT_FALSE(parts.tracks.stop(s3));
    EXPECT_TRUE(parts.tracks.update(s2, 1, 1, 0, 1));
    // The mixer no longer reads the destroyed sample.
    const std::vector<short> out = parts.mix(4);
    // Only b is heard. Had the two sounds of a still been mixed, the sum would be 15.
    EXPECT_EQ(out[0], 5);
}

// A store and a table whose mixer is played by the test: mixCount odd
// means a buffer is being mixed.
struct Unmixed {
    // Declared before samples, which is built on it and follows its later changes; members are
    // initialised in this order and destroyed in reverse.
    std::atomic<uint64_t> mixCount{0};
    TrackTable tracks{2, 48000};
    SampleStore samples{mixCount};
};

// Its sound has ended by itself (6 frames), so no tail of it can play.
TEST(SampleStore, FreedAtOnceWhenNoBufferIsMixing) {
    MixParts parts(2, 48000);
    const unsigned id = storeWords(parts.samples, kWords, 1, 48000);
    parts.play(id, 1, 1, 0, 1);
    // Eight frames run past the six of the sample, so the sound is over before the removal.
    parts.mix(8);
    EXPECT_TRUE(parts.samples.remove(id, parts.tracks));
    EXPECT_EQ(parts.samples.freed(), 1u);
    EXPECT_EQ(parts.samples.deferred(), 0u);
    EXPECT_EQ(parts.samples.size(), 0u);
}

// A destroyed sample whose sound was cut while it was heard plays on as
// that sound's tail (4 ms, 192 frames at 48000): it is freed once the
// tail is over, whatever the buffers' size.
TEST(SampleStore, KeptWhileATailOfItPlays) {
    for (unsigned buffer : {50u, 192u, 1000u}) {
        MixParts parts(2, 48000);
        const unsigned id = storeWords(parts.samples, std::vector<short>(64, 1000), 1, 48000);
        parts.loop(id, 1, 1, 0, 1);
        // The loop has to be heard before it is cut, or there would be no tail to keep the sample
        // for.
        parts.mix(100);
        EXPECT_TRUE(parts.samples.remove(id, parts.tracks));
        EXPECT_EQ(parts.samples.freed(), 0u) << buffer;
        // The sample has left the store and its sound no longer counts as playing, though the
        // memory is still held for the tail.
        EXPECT_EQ(parts.samples.size(), 0u);
        EXPECT_EQ(parts.tracks.playing(), 0u);
        unsigned rendered = 0;
        while (rendered < 192) {
            // Looks at the first frame of each buffer, which lies inside the tail: with buffers of
            // 50 these are frames 0, 50, 100 and 150.
            EXPECT_NE(parts.mix(buffer)[0], 0) << buffer; // the tail
            rendered += buffer;
            parts.samples.freeDeferred();
            // With buffers of 50 the sample is held at 50, 100 and 150 frames and freed at 200;
            // with 192 or 1000 it goes after the first buffer.
            EXPECT_EQ(parts.samples.freed(), rendered >= 192 ? 1u : 0u) << buffer;
        }
    }
}

TEST(SampleStore, DeferredWhileABufferIsMixing) {
    Unmixed u;
    const unsigned id = storeWords(u.samples, kWords, 1, 48000);
    const unsigned other = storeWords(u.samples, kWords, 1, 48000);
    u.tracks.start(u.samples.find(id), 1, 1, 0, 1, false);

    // The count goes from 0 to 1. Nothing is ever rendered here, so the odd count alone holds the
    // sample back.
    u.mixCount.fetch_add(1); // a buffer is being mixed
    EXPECT_TRUE(u.samples.remove(id, u.tracks));
    EXPECT_EQ(u.tracks.playing(), 0u);
    EXPECT_EQ(u.samples.freed(), 0u);
    EXPECT_EQ(u.samples.deferred(), 1u);
    u.samples.find(other);                   // no freeing in a lookup
    storeWords(u.samples, kWords, 1, 48000); // still the same buffer
    EXPECT_EQ(u.samples.freed(), 0u);

    u.mixCount.fetch_add(1); // that buffer has ended
    u.samples.freeDeferred();
    EXPECT_EQ(u.samples.freed(), 1u);
    EXPECT_EQ(u.samples.deferred(), 0u);
    // Three were stored and one removed; the deferred one was already left out of this number.
    EXPECT_EQ(u.samples.size(), 2u);
}

TEST(SampleStore, ClearFreesStoredAndDeferredOnce) {
    Unmixed u;
    for (int i = 0; i < 5; ++i)
        storeWords(u.samples, kWords, 1, 48000);
    u.mixCount.fetch_add(1);
    u.samples.remove(2, u.tracks);
    u.samples.remove(4, u.tracks);
    EXPECT_EQ(u.samples.freed(), 0u);
    EXPECT_EQ(u.samples.deferred(), 2u);
    // The count is still odd, yet clear does not wait for it: the three stored and the two
    // deferred samples are all freed, which makes five, each counted once.
    u.samples.clear();
    EXPECT_EQ(u.samples.freed(), 5u);
    EXPECT_EQ(u.samples.size(), 0u);
    EXPECT_EQ(u.samples.deferred(), 0u);
}

} // namespace
