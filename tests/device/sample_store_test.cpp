// The device's sample store: ids, copies, conversion on entry, and the
// freeing of destroyed samples (at once, or deferred while a buffer that
// may read them is being mixed).

#include "state_device.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Counts how often each record is freed.
struct FreeCounter {
    // Keyed by address, and the records are never dereferenced. An address may be reused after a
    // free, so a test that stores new samples after one could see two records counted under the
    // same key.
    std::map<const AudioSample*, int> frees;
    // A static function, since the device takes a plain function pointer; self is the counter
    // given as sampleFreeHookContext. The counter must outlive the device, whose destructor still
    // calls the hook, which is why the tests declare it outside the device's scope.
    static void hook(const AudioSample* sample, void* self) {
        ++static_cast<FreeCounter*>(self)->frees[sample];
    }
    int total() const {
        int n = 0;
        for (auto& e : frees)
            n += e.second;
        return n;
    }
};

// Six 16-bit values, 12 bytes. The odd ones show how halves are cut, and the two extremes show the
// limits when the volume exceeds 1.
const std::vector<short> kWords = {1, -2, 3, -4, 32767, -32768};

TEST(SampleStore, IdsCountFromOne) {
    StateDevice device(4, 48000);
    EXPECT_EQ(storeWords(device, kWords, 1, 48000), 1u);
    EXPECT_EQ(storeWords(device, kWords, 1, 48000), 2u);
}

// Each row stores samples 1 to 3, destroys one id and stores again. Destroying 3 lets 3 be issued
// once more, but destroying 2 leaves a gap and the next id is 4, so ids are not filled in from the
// lowest free one.
TEST(SampleStore, IdReuse) {
    struct Row {
        const char* name;
        unsigned destroy;
        unsigned next;
    };
    const Row rows[] = {
        {"the latest id is issued again", 3, 3},
        {"an earlier id is not", 2, 4},
        {"an unknown id changes nothing", 7, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StateDevice device(4, 48000);
        for (int i = 0; i < 3; ++i)
            storeWords(device, kWords, 1, 48000);
        device.sampleDestroy(r.destroy);
        EXPECT_EQ(storeWords(device, kWords, 1, 48000), r.next);
        EXPECT_EQ(device.sample(2) != nullptr, r.destroy != 2);
    }
}

// Id 0 never names a sample, which leaves it free to mean failure. Destroying twice is harmless:
// the second call finds nothing and returns false.
TEST(SampleStore, LookupAndDestroy) {
    StateDevice device(4, 48000);
    const unsigned id = storeWords(device, kWords, 2, 44100);
    EXPECT_EQ(device.sample(0), nullptr);
    EXPECT_FALSE(device.sampleDestroy(0));
    const AudioSample* stored = device.sample(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->channels, 2);
    EXPECT_EQ(stored->sampleRate, 44100u);
    EXPECT_EQ(stored->size, 12u);
    EXPECT_TRUE(device.sampleDestroy(id));
    EXPECT_FALSE(device.sampleDestroy(id));
    EXPECT_EQ(device.sample(id), nullptr);
}

TEST(SampleStore, StoresAPrivateCopy) {
    StateDevice device(4, 48000);
    AudioSample record = makeWords(kWords, 1, 48000);
    const unsigned id = device.sampleFromMemory(record, 1.0f);
    const AudioSample* stored = device.sample(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &record);
    EXPECT_NE(stored->data, record.data);
    // Changes the low byte of the first word, which was 1, in the caller's record after storing;
    // the stored byte must still be 1. This would fail if the store shared the buffer at volume 1,
    // where no scaling forces a copy.
    record.data[0] = 99;
    EXPECT_EQ(stored->data[0], 1);
}

// At 0.5 the value 3 becomes 1.5 and is cut to 1, and 32767 becomes 16383. At 2.0 the extremes
// would be 65534 and -65536, so they stop at the 16-bit limits and do not wrap.
TEST(SampleStore, Volume) {
    struct Row {
        float volume;
        std::vector<short> expect;
    };
    const Row rows[] = {
        {1.0f, kWords},
        {0.0f, {0, 0, 0, 0, 0, 0}},
        {0.5f, {0, -1, 1, -2, 16383, -16384}},
        {2.0f, {2, -4, 6, -8, 32767, -32768}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.volume);
        StateDevice device(1, 48000);
        AudioSample record = makeWords(kWords, 1, 48000);
        const AudioSample* stored = device.sample(device.sampleFromMemory(record, r.volume));
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->size, 12u);
        std::vector<short> words(6);
        // The record holds plain bytes, so the words are copied out and not read through a cast
        // pointer.
        std::memcpy(words.data(), stored->data, 12);
        EXPECT_EQ(words, r.expect);
    }
}

// Each 8-bit value becomes two bytes on entry, so 4 bytes grow to 8 while the number of frames
// stays the same.
TEST(SampleStore, EightBitComesOutSixteen) {
    StateDevice device(1, 48000);
    unsigned char* data = new unsigned char[4]{0, 128, 255, 64};
    AudioSample record(data, 4, 1, 8000, 8);
    const AudioSample* stored = device.sample(device.sampleFromMemory(record, 1.0f));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->bitsPerSample(), 16);
    EXPECT_EQ(stored->size, 8u);
}

// A 24-bit record is neither converted nor refused: it gets a valid id and keeps its 6 bytes, so
// an id does not promise 16-bit data.
TEST(SampleStore, UnsupportedWidthIsStoredUnchanged) {
    StateDevice device(1, 48000);
    AudioSample record(new unsigned char[6]{1, 2, 3, 4, 5, 6}, 6, 1, 8000, 24);
    const unsigned id = device.sampleFromMemory(record, 1.0f);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(device.sample(id)->bitsPerSample(), 24);
    EXPECT_EQ(device.sample(id)->size, 6u);
}

// Sample a plays on two tracks and b loops on a third. Destroying a has to end both of its sounds,
// whose ids then fail in update and stop, while b's sound goes on.
TEST(SampleStore, DestroyStopsEveryTrackPlayingIt) {
    StateDevice device(4, 48000);
    const unsigned a = storeWords(device, std::vector<short>(100, 5), 1, 48000);
    const unsigned b = storeWords(device, std::vector<short>(100, 5), 1, 48000);
    const unsigned s1 = device.soundPlay(a, 1, 1, 0, 1);
    const unsigned s2 = device.soundLoop(b, 1, 1, 0, 1);
    const unsigned s3 = device.soundPlay(a, 1, 1, 0, 1);
    ASSERT_EQ(device.playingTracks(), 3u);
    EXPECT_TRUE(device.sampleDestroy(a));
    EXPECT_EQ(device.playingTracks(), 1u);
    EXPECT_FALSE(device.soundUpdate(s1, 1, 1, 0, 1));
    EXPECT_FALSE(device.soundStop(s3));
    EXPECT_TRUE(device.soundUpdate(s2, 1, 1, 0, 1));
    // The mixer no longer reads the destroyed sample.
    const std::vector<short> out = device.mix(4);
    // The one remaining sound contributes its 5 once; a sound of the destroyed sample still being
    // mixed would add to it.
    EXPECT_EQ(out[0], 5);
}

TEST(SampleStore, FreedAtOnceWhenNoBufferIsMixing) {
    FreeCounter counter;
    const AudioSample* record;
    {
        StateDevice device(2, 48000);
        device.sampleFreeHook = &FreeCounter::hook;
        device.sampleFreeHookContext = &counter;
        const unsigned id = storeWords(device, kWords, 1, 48000);
        // Fetched while the sample is alive, because the id no longer leads to the record after
        // the destroy. Later it serves only as a key.
        record = device.sample(id);
        device.soundPlay(id, 1, 1, 0, 1);
        device.mix(2);
        EXPECT_TRUE(device.sampleDestroy(id));
        EXPECT_EQ(counter.frees[record], 1);
        EXPECT_TRUE(device.deferredSamples.empty());
    }
    // Checked after the device is gone, so a second free by its destructor would be noticed.
    EXPECT_EQ(counter.total(), 1);
}

TEST(SampleStore, DeferredWhileABufferIsMixing) {
    FreeCounter counter;
    const AudioSample* record;
    {
        StateDevice device(2, 48000);
        device.sampleFreeHook = &FreeCounter::hook;
        device.sampleFreeHookContext = &counter;
        const unsigned id = storeWords(device, kWords, 1, 48000);
        const unsigned other = storeWords(device, kWords, 1, 48000);
        record = device.sample(id);
        device.soundPlay(id, 1, 1, 0, 1);

        // An odd mixCount means a buffer is in progress. Raising it by hand stands in for the
        // mixer thread, so the test needs no second thread to hit this moment.
        device.mixCount.fetch_add(1); // a buffer is being mixed
        EXPECT_TRUE(device.sampleDestroy(id));
        EXPECT_EQ(counter.total(), 0);
        EXPECT_EQ(device.deferredSamples.size(), 1u);
        device.sample(other);                 // no freeing in a lookup
        storeWords(device, kWords, 1, 48000); // still the same buffer
        EXPECT_EQ(counter.total(), 0);

        // The count has moved on from the value it had at the destroy, so the mixer can no longer
        // be reading that record. The free happens within the next soundPlay and not at this step.
        device.mixCount.fetch_add(1); // that buffer has ended
        EXPECT_EQ(device.soundPlay(other, 1, 1, 0, 1), 1u);
        EXPECT_EQ(counter.frees[record], 1);
        EXPECT_TRUE(device.deferredSamples.empty());
    }
    // The deferred record, the sample named other and the one stored in mid-buffer make three,
    // each freed once.
    EXPECT_EQ(counter.total(), 3);
    for (auto& e : counter.frees)
        EXPECT_EQ(e.second, 1);
}

TEST(SampleStore, DestructionFreesStoredAndDeferredOnce) {
    FreeCounter counter;
    {
        StateDevice device(2, 48000);
        device.sampleFreeHook = &FreeCounter::hook;
        device.sampleFreeHookContext = &counter;
        for (int i = 0; i < 5; ++i)
            storeWords(device, kWords, 1, 48000);
        // The count is left odd to the end, so the two destroyed samples are still deferred when
        // the destructor runs. It must free them along with the three stored ones, without waiting
        // for a buffer to end.
        device.mixCount.fetch_add(1);
        device.sampleDestroy(2);
        device.sampleDestroy(4);
        EXPECT_EQ(counter.total(), 0);
    }
    EXPECT_EQ(counter.total(), 5);
    for (auto& e : counter.frees)
        EXPECT_EQ(e.second, 1);
}

} // namespace
