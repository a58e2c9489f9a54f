// Seeking streamed sounds, on the engine with the real decoders: after a
// seek a streamed sound may stay silent for whole buffers while the
// decoding thread moves its decoder, then plays bit for bit what a loaded
// sound of the same file cut at that frame plays; never a frame earlier.
// Each format, sounds short enough to be decoded whole and long ones, and
// a decoder sought directly against the frames read from the start.

#include "mixing_run.h"

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "sample/format_table.h"
#include "sample/sample_decoder.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"
#include "support/looping_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mixing_run;

struct Format {
    const char* name;
    const char* file;
    const char* command; // {o}: the output, {d}: seconds
};

const Format kFormats[] = {
    {"WAV", "x.wav", "sox -D -n -r 44100 -c 2 -b 16 {o} synth {d} sine 300:900"},
    {"24-bit WAV", "x24.wav", "sox -D -n -r 22050 -c 1 -b 24 {o} synth {d} sine 300:900"},
    {"Ogg Vorbis", "x.ogg",
     "sox -n -r 44100 -c 2 -b 16 -t wav - synth {d} sine 300:900 | oggenc -Q -o {o} -"},
    {"FLAC", "x.flac", "sox -D -n -r 48000 -c 2 -b 16 {o} synth {d} sine 300:900"},
    {"Opus", "x.opus",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration={d} -ac 2 -c:a libopus {o}"},
    {"MP3", "x.mp3",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration={d} -ac 2 -c:a libmp3lame {o}"},
};

std::string make(const test_files::ScratchDir& dir, const Format& f, const char* seconds) {
    const std::string path = dir.file(std::string(seconds) + f.file);
    const std::string command = sound_tools::filled(f.command, {{"{o}", path}, {"{d}", seconds}});
    return sound_tools::sh(command) ? path : std::string();
}

std::vector<int16_t> readAll(SampleDecoder& d) {
    return sound_tools::decoded(d, {1000});
}

// A decoder sought anywhere (forward, back, to its end) reads on as the
// frames from the start do there.
TEST(DecoderSeek, ReadsOnAsFromTheStart) {
    test_files::ScratchDir dir;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = make(dir, f, "1.5");
        ASSERT_FALSE(path.empty());
        std::unique_ptr<SampleDecoder> d = openSampleDecoder(path);
        ASSERT_NE(d, nullptr);
        const std::vector<int16_t> whole = readAll(*d);
        const unsigned ch = d->channels();
        ASSERT_EQ(whole.size(), d->frames() * ch);
        const uint64_t n = d->frames();
        std::vector<uint64_t> frames = {n / 2, 1, n - 1, n / 3, 0, n, 4095};
        // And a spread of others, forward and back.
        for (uint64_t k = 1; k <= 24; ++k)
            frames.push_back(k * 7919 * 13 % n);
        for (uint64_t frame : frames) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(d->seek(frame));
            const std::vector<int16_t> rest = readAll(*d);
            ASSERT_EQ(rest.size(), (n - frame) * ch);
            ASSERT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + frame * ch));
        }
    }
}

bool silent(const std::vector<short>& v) {
    for (short s : v)
        if (s != 0) return false;
    return true;
}

// The streamed sound after a seek: whole silent buffers, then what a loaded
// sound of the file cut at the frame gives.
TEST(StreamedSeek, PlaysAsTheLoadedFileCutThere) {
    test_files::ScratchDir dir;
    for (const char* seconds : {"0.4", "3"}) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + ", " + seconds + " s");
            const std::string path = make(dir, f, seconds);
            ASSERT_FALSE(path.empty());
            Mixing streamed;
            const std::optional<unsigned> id = streamed.engine.sampleFromFileStreamed(path, 0.9f);
            ASSERT_TRUE(id && *id);
            const AudioSample* shape = streamed.engine.sample(*id);
            const uint32_t rate = shape->sampleRate;
            const uint32_t frames = shape->size / shape->channels / 2;
            for (bool loop : {false, true}) {
                SCOPED_TRACE(loop ? "looping" : "once");
                const unsigned sound = loop ? streamed.engine.soundLoop(*id, 0.7f, 0.9f, 0, 1.3f)
                                            : streamed.engine.soundPlay(*id, 0.7f, 0.9f, 0, 1.3f);
                ASSERT_NE(sound, 0u);
                for (int b = 0; b < 5; ++b)
                    streamed.mix(512);
                const uint32_t at = frames / 3 + 17;
                ASSERT_TRUE(streamed.engine.soundSeek(sound, static_cast<double>(at) / rate));

                // The same file loaded whole at the same volume, cut there.
                Mixing loaded;
                std::unique_ptr<SampleDecoder> d = openSampleDecoder(path);
                ASSERT_NE(d, nullptr);
                std::vector<int16_t> words = readAll(*d);
                words.erase(words.begin(), words.begin() + at * shape->channels);
                const AudioSample cut = makeWords(words, shape->channels, rate);
                const unsigned cutId = loaded.engine.sampleFromMemory(cut, 0.9f);
                ASSERT_NE(loaded.engine.soundPlay(cutId, 0.7f, 0.9f, 0, 1.3f), 0u);

                // Whole silent buffers while the decoding thread moves the
                // decoder; a busy machine may take seconds over it.
                std::vector<short> out = streamed.mix(256);
                unsigned waited = 0;
                const auto sought = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (silent(out)) {
                    ASSERT_LT(std::chrono::steady_clock::now(), sought)
                        << "never played after the seek";
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    out = streamed.mix(256);
                    ++waited;
                }
                // Compare until the cut sound's end. A buffer in which the
                // decoding thread had fallen behind (it mixes far faster
                // than real time, and a busy machine holds that thread up)
                // is a silent one that plays nothing of the sound: mixed
                // again once the thread has caught up. Bounded by time, not
                // by buffers: under Wine a sleep this short may return at
                // once.
                const size_t compared = static_cast<size_t>(
                    std::min<double>(0.2 * kRate, (frames - at) / 1.3 * kRate / rate - 2));
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                for (size_t done = 0; done < compared; done += 256) {
                    const std::vector<short> want = loaded.mix(256);
                    const size_t n = std::min<size_t>(512, 2 * (compared - done));
                    ASSERT_TRUE(std::equal(want.begin(), want.begin() + n, out.begin()))
                        << "from frame " << done << " after the wait of " << waited << " buffers";
                    while (true) {
                        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                            << "the stream never caught up";
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                        const uint64_t missed = streamed.engine.streams().missedFrames();
                        out = streamed.mix(256);
                        if (streamed.engine.streams().missedFrames() == missed) break;
                        ASSERT_TRUE(silent(out)) << "a waiting sound is silent";
                    }
                }
                streamed.engine.soundStop(sound);
            }
        }
    }
}

// Refused: outside [0, length]; a streamed sound sought to its end ends.
TEST(StreamedSeek, RefusedAndToTheEnd) {
    test_files::ScratchDir dir;
    const std::string path = make(dir, kFormats[3], "2");
    ASSERT_FALSE(path.empty());
    Mixing e;
    const std::optional<unsigned> id = e.engine.sampleFromFileStreamed(path, 1.0f);
    ASSERT_TRUE(id && *id);
    const unsigned sound = e.engine.soundPlay(*id, 1, 1, 0, 1);
    e.mix(256);
    EXPECT_FALSE(e.engine.soundSeek(sound, -0.5));
    EXPECT_FALSE(e.engine.soundSeek(sound, 2.001));
    EXPECT_EQ(e.engine.streams().live(), 1u);
    ASSERT_TRUE(e.engine.soundSeek(sound, 2.0));
    e.mix(256);
    EXPECT_EQ(e.engine.soundsPlaying(), 0u);
}

} // namespace

namespace {

// One thread mixes while the other seeks streamed sounds, reads their
// positions and destroys their samples under them: under ThreadSanitizer
// this shows the hand-over of a seek's new stream and the old one's
// retirement.
TEST(StreamedSeekRace, WithTheMixerAndSampleDestroy) {
    test_files::ScratchDir dir;
    const std::string wav = make(dir, kFormats[0], "2");
    const std::string flac = make(dir, kFormats[3], "2");
    ASSERT_FALSE(wav.empty() || flac.empty());
    MixEngine engine;
    ASSERT_TRUE(engine.allocate(6, kRate));
    const MixContext context{1.0f, 1.0f, kRate};
    LoopingThread mixer([&engine, &context, out = std::vector<short>(2 * 256)]() mutable {
        engine.render(context, out.data(), 256);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    for (int round = 0; round < 60; ++round) {
        const std::optional<unsigned> id =
            engine.sampleFromFileStreamed(round % 2 ? wav : flac, 1.0f);
        ASSERT_TRUE(id && *id);
        const unsigned sound =
            round % 3 ? engine.soundLoop(*id, 1, 1, 0, 1) : engine.soundPlay(*id, 1, 1, 0, 1);
        for (int i = 0; i < 5; ++i) {
            engine.soundSeek(sound, 0.37 * i);
            double seconds = 0;
            bool paused = false;
            if (engine.soundPosition(sound, seconds, paused)) {
                ASSERT_GE(seconds, 0.0);
                ASSERT_LE(seconds, 2.0);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        engine.sampleDestroy(*id);
        EXPECT_FALSE(engine.soundSeek(sound, 0.0));
    }
}

} // namespace
