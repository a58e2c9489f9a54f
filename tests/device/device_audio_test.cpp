// The device base: its starting values, the singleton pointer, the loader
// registry and loading by file name, through a small device that records
// what reaches its sample store.
#include "device/device_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sample/audio_sample.h"
#include "sample/flac_decoder.h"
#include "sample/mp3_decoder.h"
#include "sample/opus_decoder.h"
#include "sample/test_files.h"
#include "sample/vorbis_decoder.h"
#include "sample/wav_bytes.h"

namespace {

// What a stored record looked like when it reached sampleFromMemory.
struct Stored {
    // The fields are copied out as values, so a test can check them without depending on how long
    // the record itself lives.
    uint32_t size;
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bits;
    float volume;
};

class TestDevice : public DeviceAudio {
  public:
    // Issues ids from 7 upward and never fails, so a 0 from sampleFromFile means that no record
    // got this far.
    unsigned sampleFromMemory(const AudioSample& s, float volume) override {
        stored.push_back({s.size, s.channels, s.sampleRate, s.bitsPerSample(), volume});
        return nextId++;
    }
    // Notes the record handed over, then stores it as the base does.
    unsigned sampleTakeOver(std::unique_ptr<AudioSample> s, float volume) override {
        // The address is noted before the move, since s is empty afterwards. It is kept for
        // comparison only and must not be dereferenced, because ownership passes to the base.
        handedOver.push_back(s.get());
        return DeviceAudio::sampleTakeOver(std::move(s), volume);
    }
    // The remaining overrides only make the class concrete. They report failure or nothing
    // playing, and the tests here do not rely on them.
    bool sampleDestroy(unsigned) override { return false; }
    unsigned soundPlay(unsigned, float, float, float, float, float) override { return 0; }
    unsigned soundLoop(unsigned, float, float, float, float, float) override { return 0; }
    bool soundUpdate(SoundRef, float, float, float, float, float) override { return false; }
    bool soundStop(SoundRef, float) override { return false; }
    void soundStop() override {}
    bool soundPause(SoundRef, float) override { return false; }
    bool soundResume(SoundRef, float) override { return false; }
    void soundPauseAll(float) override {}
    void soundResumeAll(float) override {}
    unsigned soundActive() const override { return 0; }
    uint64_t soundHandle(SoundRef) const override { return 0; }

    // Lists the keys in the registry's own order. Comparing them directly with kBuiltIn works only
    // while that order is the sorted one.
    std::vector<std::string> keys() const {
        std::vector<std::string> k;
        for (const auto& entry : loaders)
            k.push_back(entry.first);
        return k;
    }
    // Looks the key up exactly as given, without folding its case, so a test can see in which form
    // a key was stored. Gives null for a key that is not registered.
    Loader loaderFor(const std::string& key) const {
        const auto it = loaders.find(key);
        return it == loaders.end() ? nullptr : it->second;
    }

    std::vector<Stored> stored;
    std::vector<const AudioSample*> handedOver;
    // Starts away from 0 and 1, so an expected id cannot be mistaken for a failure or a boolean
    // result.
    unsigned nextId = 7;
};

// Loaders for the registry tests: each records the names it was given and
// returns a small 16-bit record, or null.
std::vector<std::string> g_calls;

// Address of the record made last, for checking identity. It owns nothing and may dangle once the
// device has dealt with the record.
const AudioSample* g_lastReturned = nullptr;

// The record is one frame of silence: 3 channels of 2 bytes each make the 6 bytes. The unusual
// channel count and rate let a test recognize this record in the store. The caller receives
// ownership of it.
AudioSample* recordingLoader(const std::string& fileName) {
    g_calls.push_back(fileName);
    AudioSample* s = new AudioSample(new unsigned char[6](), 6, 3, 12345, 16);
    g_lastReturned = s;
    return s;
}

// A second loader with an address of its own, so a test can tell which of two registrations under
// one key was kept.
AudioSample* otherLoader(const std::string& fileName) {
    g_calls.push_back("other:" + fileName);
    return nullptr;
}

// Notes the name before failing, which separates a loader that was called and failed from one that
// was never chosen.
AudioSample* nullLoader(const std::string& fileName) {
    g_calls.push_back(fileName);
    return nullptr;
}

// Must stay sorted, as it is compared element by element with the keys a device lists.
const std::vector<std::string> kBuiltIn = {"flac", "mp3", "oga", "ogg", "opus", "wav"};

class DeviceAudioTest : public testing::Test {
  protected:
    // The call list and the instance pointer are globals that outlive a test, so both are reset
    // here. Otherwise a name recorded by one test could fail the next.
    void SetUp() override {
        g_calls.clear();
        DeviceAudio::s_instance = nullptr;
    }
    void TearDown() override { DeviceAudio::s_instance = nullptr; }
};

// Besides the set of keys this checks the function behind each one; ogg and oga share a single
// loader.
TEST_F(DeviceAudioTest, StartsWithItsDefaultsAndTheBuiltInLoaders) {
    TestDevice device;
    EXPECT_EQ(device.outputRate.load(), 0u);
    EXPECT_EQ(device.masterVolumeLeft.load(), 1.0f);
    EXPECT_EQ(device.masterVolumeRight.load(), 1.0f);
    EXPECT_EQ(device.keys(), kBuiltIn);
    EXPECT_EQ(device.loaderFor("wav"), &AudioSample::loadWav);
    EXPECT_EQ(device.loaderFor("ogg"), &loadOgg);
    EXPECT_EQ(device.loaderFor("oga"), &loadOgg);
    EXPECT_EQ(device.loaderFor("flac"), &loadFlac);
    EXPECT_EQ(device.loaderFor("opus"), &loadOpus);
    EXPECT_EQ(device.loaderFor("mp3"), &loadMp3);
    EXPECT_EQ(DeviceAudio::s_instance, nullptr); // construction leaves it alone
}

TEST_F(DeviceAudioTest, DestroyingAnyDeviceClearsTheInstance) {
    auto published = std::make_unique<TestDevice>();
    DeviceAudio::s_instance = published.get();
    published.reset();
    EXPECT_EQ(DeviceAudio::s_instance, nullptr);

    // Here the pointer refers to a device that is still alive, yet destroying another one clears
    // it. The destructor does not compare the pointer with itself, so whoever runs several devices
    // has to set it again.
    TestDevice live;
    DeviceAudio::s_instance = &live;
    { TestDevice other; } // a device that was never published
    EXPECT_EQ(DeviceAudio::s_instance, nullptr);
}

// Apart from case the match is exact: a leading dot, a trailing space or a mere prefix such as
// "wa" finds nothing.
TEST_F(DeviceAudioTest, LoaderAvailableIgnoresCaseAndNeedsNoDot) {
    TestDevice device;
    struct Case {
        const char* extension;
        bool available;
    };
    const Case cases[] = {{"wav", true}, {"OGG", true},   {"Wav", true},   {"oGg", true},
                          {"OGA", true}, {"Flac", true},  {"opus", true},  {"MP3", true},
                          {"xm", false}, {"", false},     {".wav", false}, {"wav ", false},
                          {"wa", false}, {"wavx", false}, {"ogv", false}};
    for (const Case& c : cases)
        EXPECT_EQ(device.loaderAvailable(c.extension), c.available) << c.extension;
}

// Keys are folded to lower case before the check for duplicates, so "WAV" collides with the
// built-in "wav" and "xm" with the earlier "XM". A refused registration returns false and leaves
// the existing loader in place.
TEST_F(DeviceAudioTest, RegisteringKeepsTheFirstLoaderForAKey) {
    TestDevice device;
    EXPECT_FALSE(device.loaderRegister(recordingLoader, "WAV"));
    EXPECT_FALSE(device.loaderRegister(recordingLoader, "ogg"));
    EXPECT_EQ(device.loaderFor("wav"), &AudioSample::loadWav);
    EXPECT_FALSE(device.loaderRegister(recordingLoader, "mp3"));
    EXPECT_TRUE(device.loaderRegister(recordingLoader, "XM"));
    EXPECT_FALSE(device.loaderRegister(otherLoader, "xm"));
    EXPECT_TRUE(device.loaderAvailable("xm"));
    EXPECT_TRUE(device.loaderAvailable("Xm"));
    EXPECT_EQ(device.loaderFor("xm"), &recordingLoader);
    std::vector<std::string> keys = kBuiltIn;
    // The place of insertion does not matter, since the sort on the next line puts the key where
    // the registry lists it.
    keys.insert(keys.begin() + 2, "xm");
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(device.keys(), keys);

    // WAV files are still read by the built-in loader.
    test_files::ScratchDir dir;
    const std::string path =
        dir.write("tone.wav", wav_bytes::canonical(2, 22050, 16, wav_bytes::counting(1000)));
    EXPECT_EQ(device.sampleFromFile(path, 1.0f), 7u);
    // Had one of the refused registrations replaced the WAV loader, the recording loader would
    // have noted this file name.
    EXPECT_TRUE(g_calls.empty());
    ASSERT_EQ(device.stored.size(), 1u);
    EXPECT_EQ(device.stored[0].size, 1000u);
    EXPECT_EQ(device.stored[0].channels, 2);
}

// The registry belongs to the device object: a key registered on one device is gone with it and
// does not show up on the next.
TEST_F(DeviceAudioTest, ANewDeviceHasOnlyTheBuiltInLoaders) {
    {
        TestDevice first;
        first.loaderRegister(recordingLoader, "xm");
    }
    TestDevice second;
    EXPECT_FALSE(second.loaderAvailable("xm"));
    EXPECT_EQ(second.keys(), kBuiltIn);
}

// Names and where they go: the loader chosen by the text after the last
// dot (any case), given the whole name unchanged.
TEST_F(DeviceAudioTest, SampleFromFileChoosesByTheLastExtension) {
    // The file name to load, the key the recording loader is put under, and whether loading that
    // name should arrive at it.
    struct Case {
        const char* name;
        const char* registerAs; // extension given to the recording loader
        bool reached;
    };
    // The extension is whatever follows the last dot, even across a slash: "./sounds/beep" yields
    // "/sounds/beep". "x.xm." ends in a dot, so its extension is empty and "xm" is not reached.
    // "beep" has no dot and fails even with a loader under that very key, while "beep." finds the
    // one registered under the empty key.
    const Case cases[] = {
        {"x.xm", "xm", true},
        {"Dir.v2/Sound.XM", "xm", true},
        {"music.backup.ogx", "OGX", true},
        {"beep", "beep", false}, // no dot: no loader at all
        {"beep.", "", true},     // the empty extension
        {"./sounds/beep", "/sounds/beep", true},
        {"x.xm", ".xm", false}, // a name's extension never holds a dot
        {"x.xm.", "xm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        // A fresh device for each case restarts the ids at 7 and keeps keys from colliding; "xm"
        // occurs in several rows and could be registered only once on a shared device.
        TestDevice device;
        ASSERT_TRUE(device.loaderRegister(recordingLoader, c.registerAs));
        const unsigned id = device.sampleFromFile(c.name, 0.25f);
        if (c.reached) {
            EXPECT_EQ(id, 7u);
            // The loader gets the name with its directories and upper case intact; folding applies
            // to the lookup key alone.
            EXPECT_EQ(g_calls, std::vector<std::string>{c.name});
            ASSERT_EQ(device.stored.size(), 1u);
            EXPECT_EQ(device.stored[0].size, 6u);
            EXPECT_EQ(device.stored[0].channels, 3);
            EXPECT_EQ(device.stored[0].sampleRate, 12345u);
            EXPECT_EQ(device.stored[0].volume, 0.25f);
            // The loader's record itself reaches the store, for it to keep.
            EXPECT_EQ(device.handedOver, std::vector<const AudioSample*>{g_lastReturned});
        } else {
            EXPECT_EQ(id, 0u);
            EXPECT_TRUE(g_calls.empty());
            EXPECT_TRUE(device.stored.empty());
        }
    }
}

// The loader is found despite the upper-case extension and is called once. Its null then ends the
// load with id 0, before anything reaches the store.
TEST_F(DeviceAudioTest, ALoaderThatFailsGivesZeroAndStoresNothing) {
    TestDevice device;
    ASSERT_TRUE(device.loaderRegister(nullLoader, "raw"));
    EXPECT_EQ(device.sampleFromFile("a/b.RAW", 1.0f), 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"a/b.RAW"});
    EXPECT_TRUE(device.stored.empty());
}

// The built-in loaders through the device: names in any case, several
// dots, and files that do not hold what their name says.
TEST_F(DeviceAudioTest, BuiltInLoadersByName) {
    test_files::ScratchDir dir;
    const std::string wavBytes = wav_bytes::canonical(1, 8000, 8, wav_bytes::counting(100));
    const std::string upperWav = dir.write("Sound.WAV", wavBytes);
    // The "1000s" asks sox for 1000 samples per channel, not seconds, which fixes the decoded size
    // checked at the end. The test needs sox and oggenc on the machine and stops here when a
    // command fails.
    ASSERT_TRUE(test_files::run("sox -D -r 22050 -n -r 22050 -c 2 -b 16 " + dir.file("t.wav") +
                                " synth 1000s sine 440"));
    ASSERT_TRUE(
        test_files::run("oggenc -Q -o " + dir.file("music.backup.ogg") + " " + dir.file("t.wav")));
    ASSERT_TRUE(test_files::run("cp " + dir.file("music.backup.ogg") + " " + dir.file("LOUD.OGG")));
    ASSERT_TRUE(
        test_files::run("cp " + dir.file("music.backup.ogg") + " " + dir.file("theme.oga")));
    // WAV bytes under an .ogg name: the loader is chosen by the name alone, so the Ogg loader
    // receives data it cannot decode and the load has to fail.
    const std::string wavAsOgg = dir.write("wave.ogg", wavBytes);

    TestDevice device;
    // Counted after the files are prepared and before the first load, so that a descriptor left
    // open by any of the loads, failing ones included, shows up in the comparison below.
    const int descriptors = test_files::openDescriptors();
    // Collects what the loads print, as a failed load is expected to report itself through its 0
    // result and not on stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(device.sampleFromFile(upperWav, 0.5f), 7u);
    EXPECT_EQ(device.sampleFromFile(dir.file("music.backup.ogg"), 1.0f), 8u);
    EXPECT_EQ(device.sampleFromFile(dir.file("LOUD.OGG"), 1.0f), 9u);
    EXPECT_EQ(device.sampleFromFile(dir.file("theme.oga"), 1.0f), 10u);
    EXPECT_EQ(device.sampleFromFile(wavAsOgg, 1.0f), 0u);
    EXPECT_EQ(device.sampleFromFile(dir.file("missing.wav"), 1.0f), 0u);
#ifndef _WIN32
    // Windows' file names are case-insensitive: Sound.wav is Sound.WAV there.
    EXPECT_EQ(device.sampleFromFile(dir.file("Sound.wav"), 1.0f), 0u); // the name is not folded
#endif
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test_files::openDescriptors(), descriptors);

    // Only the four successful loads arrive; the failed ones neither add a record nor use up an
    // id.
    ASSERT_EQ(device.stored.size(), 4u);
    EXPECT_EQ(device.stored[0].bits, 8);
    EXPECT_EQ(device.stored[0].size, 100u);
    EXPECT_EQ(device.stored[0].volume, 0.5f);
    // The three Ogg names hold the same bytes, so their records agree: 1000 frames of 2 channels
    // at 2 bytes are 4000 bytes.
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(device.stored[i].bits, 16);
        EXPECT_EQ(device.stored[i].channels, 2);
        EXPECT_EQ(device.stored[i].sampleRate, 22050u);
        EXPECT_EQ(device.stored[i].size, 4000u);
    }
}

} // namespace
