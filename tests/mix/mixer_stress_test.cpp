// Two threads on one device: one mixes buffer after buffer, the other
// creates and destroys samples and plays, loops, updates and stops sounds
// at random. Checked as it runs: every record stored is still stored,
// waiting to be freed or freed, all of them are freed once the mixing
// stops, no live record's address is handed out again, a looping sound
// plays until the script stops
// it (the mixer's end of a sound never hits a newer one, a fade-out's
// included; pausing and resuming never end one), and a stop of everything
// leaves nothing playing. The sounds cut play their tails meanwhile, which
// read samples destroyed after the cut (AddressSanitizer watches), and now
// and then the script asks the mixer to drop every tail and frees what
// they read at once, as a closing Lua state does.

#include "mix_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

AudioSample randomRecord(std::mt19937& rng, bool allowUnsupported) {
    const uint16_t channels = static_cast<uint16_t>(1 + rng() % 2);
    const unsigned frames = rng() % 3 == 0 ? rng() % 4 : rng() % 3000;
    // Mostly 16-bit, some 8-bit (converted on entry) and a few 24-bit
    // (kept as they are and refused by the sound operations).
    const unsigned kind = rng() % 64;
    const uint16_t bits = kind < 8 ? 8 : kind == 8 && allowUnsupported ? 24 : 16;
    const uint32_t size = frames * channels * (bits / 8);
    unsigned char* data = new unsigned char[size ? size : 1];
    for (uint32_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(rng());
    const uint32_t rate = rng() % 2 ? 48000 : 22050;
    return AudioSample(data, size, channels, rate, bits);
}

void stress(MixIsa isa, unsigned seed) {
    {
        MixParts parts(24, 48000);
        parts.mixer.setIsa(isa);
        // Every record stored is, at any time, stored, waiting or freed.
        std::set<const AudioSample*> live;
        unsigned created = 0;
        auto checkRecords = [&] {
            ASSERT_EQ(parts.samples.size() + parts.samples.deferred() + parts.samples.freed(),
                      created);
        };

        std::atomic<bool> stop{false};
        std::atomic<unsigned long> buffers{0};
        std::thread mixer([&] {
            std::mt19937 rng(seed + 1);
            std::vector<short> out(2 * 1024);
            while (!stop.load(std::memory_order_relaxed)) {
                const unsigned frames = rng() % 4 == 0 ? rng() % 8 : 1 + rng() % 1024;
                parts.mixer.mix(parts.context, out.data(), frames);
                buffers.fetch_add(1, std::memory_order_relaxed);
            }
        });

        std::mt19937 rng(seed);
        std::vector<unsigned> ids;
        unsigned deferred = 0;              // destroys that found a buffer being mixed
        std::map<unsigned, unsigned> loops; // sound -> sample, still looping
        auto checkLoops = [&] {
            for (auto& [sound, sample] : loops)
                ASSERT_TRUE(parts.playing(sound - 1)) << "looping sound " << sound;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        for (unsigned op = 0; op < 400000; ++op) {
            if ((op & 255) == 0 && std::chrono::steady_clock::now() > deadline) break;
            const float vl = (rng() % 200) / 100.0f - 1.0f;
            const float vr = (rng() % 200) / 100.0f - 1.0f;
            const float disparity = rng() % 3 ? 0.0f : ((rng() % 200) / 10000.0f - 0.01f);
            const float pitch = rng() % 3 ? 1.0f : (rng() % 400) / 100.0f - 2.0f;
            const unsigned pickId = ids.empty() ? 1 + rng() % 4 : ids[rng() % ids.size()];
            switch (rng() % 10) {
            case 0:
            case 1: {
                // Unsupported widths early on only: each one prints a line.
                AudioSample record = randomRecord(rng, op < 3000);
                const unsigned id = parts.samples.add(record, rng() % 4 ? 1.0f : 0.5f);
                ASSERT_NE(id, 0u);
                const AudioSample* stored = parts.samples.find(id);
                ASSERT_TRUE(live.insert(stored).second) << "a live record was handed out again";
                ++created;
                ids.push_back(id);
                break;
            }
            case 2: {
                const AudioSample* stored = parts.samples.find(pickId);
                const bool known = stored != nullptr;
                ASSERT_EQ(parts.samples.remove(pickId, parts.tracks), known);
                if (parts.samples.deferred() != 0) ++deferred;
                if (known) {
                    live.erase(stored);
                    ids.erase(std::find(ids.begin(), ids.end(), pickId));
                    for (auto it = loops.begin(); it != loops.end();)
                        it = it->second == pickId ? loops.erase(it) : std::next(it);
                }
                break;
            }
            case 3:
            case 4: {
                const unsigned sound = parts.play(pickId, vl, vr, disparity, pitch);
                if (sound) {
                    ASSERT_EQ(loops.count(sound), 0u) << "a looping track was reused";
                }
                break;
            }
            case 5: {
                // Some fade in.
                parts.samples.freeDeferred();
                const unsigned sound =
                    parts.tracks.start(parts.samples.find(pickId), vl, vr, disparity, pitch, true,
                                       nullptr, rng() % 2 ? 0 : rng() % 4000);
                if (sound) {
                    ASSERT_EQ(loops.count(sound), 0u) << "a looping track was reused";
                    loops[sound] = pickId;
                }
                break;
            }
            case 6:
                // Some glide there: the mixer goes on from what it reached.
                parts.tracks.update(1 + rng() % 26, vl, vr, disparity, pitch,
                                    rng() % 3 ? 0 : rng() % 5000);
                break;
            case 7: {
                const unsigned sound = 1 + rng() % 26;
                const bool looping = loops.count(sound) != 0;
                // Some fade out first: the mixer ends them.
                const bool stopped = parts.tracks.stop(sound, rng() % 2 ? 0 : rng() % 3000);
                if (looping) {
                    ASSERT_TRUE(stopped);
                }
                loops.erase(sound);
                break;
            }
            case 8:
                if (rng() % 20 == 0) {
                    parts.tracks.stopAll();
                    loops.clear();
                    ASSERT_EQ(parts.tracks.playing(), 0u);
                } else {
                    const unsigned sound = 1 + rng() % 26;
                    const uint32_t fade = rng() % 2 ? 0 : rng() % 2000;
                    switch (rng() % 6) {
                    case 0:
                    case 1:
                        parts.tracks.pause(sound, fade);
                        break;
                    case 2:
                    case 3:
                        parts.tracks.resume(sound, fade);
                        break;
                    case 4:
                        parts.tracks.pauseAll(fade);
                        break;
                    default:
                        parts.tracks.resumeAll(fade);
                        break;
                    }
                }
                break;
            case 9:
                if (rng() % 8 == 0 && parts.mixer.dropTails()) parts.samples.freeDeferred(true);
                ASSERT_LE(parts.tracks.playing(), 24u);
                ASSERT_LE(parts.mixer.tailsAlive(), 24u);
                checkLoops();
                checkRecords();
                break;
            }
            if (::testing::Test::HasFatalFailure()) break;
        }
        checkLoops();
        stop.store(true);
        mixer.join();
        EXPECT_GT(buffers.load(), 0u);
        EXPECT_GT(deferred, 0u);
        checkRecords();
        EXPECT_EQ(parts.samples.size(), live.size());
        // No buffer is mixed any more: everything stored goes, once.
        parts.samples.clear();
        EXPECT_EQ(parts.samples.freed(), created);
    }
}

TEST(MixerStress, ReferenceRenderer) {
    stress(MixIsa::Scalar, 11);
}

TEST(MixerStress, FastestRenderer) {
    stress(mixIsaBest(), 23);
}

} // namespace
