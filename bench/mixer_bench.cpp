// The mixer's cost per voice-frame, side by side with OpenAL Soft's
// software mixer rendering the same sources through its loopback device.
//
// Workload: output at 48000 frames/s in buffers of 1024 frames; K voices
// (1, 16, 256), each looping its own 2 s mono 16-bit sample of quiet noise
// at 48000 Hz. Variants: "fast" (pitch 1, no disparity, volumes 0.5),
// "resample" (pitch 0.77), "disparity" (pitch 1, disparity 0.004 s).
// OpenAL Soft renders stereo 16-bit at 48000 Hz with the linear resampler
// and centred sources; it has no disparity, so its "disparity" row renders
// the "fast" sources. Also: a device of 4096 tracks with 16 playing against
// one of 16 tracks, and the plain reference renderer for scale.
//
// Ramping rows: the same voices in the middle of a ramp of their volumes,
// of their pitch ("fast-glide", "resample-glide") or of their disparity
// ("disparity-glide"), on every renderer this processor runs, each against
// the same voices steady on the same renderer; and a glide of stereo
// voices ("stereo-resample-glide") against the same stereo voices steady.
//
// In a build with the tests, also each route of the vector renderer
// against the next simpler one on the same work ("route/" rows).
//
// After the runs a table gives ns per voice-frame, ours, OpenAL Soft's and
// the ratio ours/theirs per variant and voice count, then the routes'.

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kBuffer = 1024;
constexpr unsigned kSampleFrames = 2 * kRate;

struct Variant {
    const char* name;
    float pitch;
    float disparity;
    // A ramp every voice is in the middle of for the whole run (a fade of
    // the volumes to 0.25, with a glide of the pitch to pitchTo and of the
    // disparity to disparityTo where they differ), or none.
    bool ramp = false;
    float pitchTo = 0.0f;
    float disparityTo = 0.0f;
    uint16_t channels = 1; // of every voice's sample
};
const Variant kVariants[] = {
    {"fast", 1.0f, 0.0f},
    {"resample", 0.77f, 0.0f},
    {"disparity", 1.0f, 0.004f},
};
// Only ours: the same work with a ramp under way, against the rows above
// of the name without "-ramp" or "-glide": the volumes alone, or a glide
// of the pitch or of the disparity (with the volumes).
const Variant kRampVariants[] = {
    {"fast-ramp", 1.0f, 0.0f, true, 1.0f, 0.0f},
    {"fast-glide", 1.0f, 0.0f, true, 1.01f, 0.0f},
    {"resample-ramp", 0.77f, 0.0f, true, 0.77f, 0.0f},
    {"resample-glide", 0.77f, 0.0f, true, 0.78f, 0.0f},
    {"disparity-ramp", 1.0f, 0.004f, true, 1.0f, 0.004f},
    {"disparity-glide", 1.0f, 0.004f, true, 1.0f, 0.005f},
    {"stereo-resample-glide", 0.77f, 0.0f, true, 0.78f, 0.0f, 2},
};
// Only ours, steady: what the ramping rows of stereo voices compare with.
const Variant kStereoVariants[] = {
    {"stereo-resample", 0.77f, 0.0f, false, 0.0f, 0.0f, 2},
};
const unsigned kVoiceCounts[] = {1, 16, 256};

// Quiet noise, different for every voice.
std::vector<short> noise(unsigned seed, unsigned channels = 1) {
    std::vector<short> words(static_cast<size_t>(kSampleFrames) * channels);
    uint32_t x = 0x9E3779B9u * (seed + 1);
    for (short& w : words) {
        x = x * 1664525u + 1013904223u;
        w = static_cast<short>(static_cast<int>(x >> 16) % 2000 - 1000);
    }
    return words;
}

void setNsPerVoiceFrame(benchmark::State& state, unsigned voices) {
    // Per iteration: voices * kBuffer voice-frames; the inverted rate of
    // voice-frames in units of 1e-9 is ns per voice-frame.
    state.counters["ns_per_voice_frame"] = benchmark::Counter(
        static_cast<double>(voices) * kBuffer * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ours(benchmark::State& state, Variant variant, unsigned voices, unsigned tracks, MixIsa isa) {
    // The device's engine without an output stream, rendered directly.
    MixEngine engine;
    if (!engine.allocate(tracks, kRate)) {
        state.SkipWithError("could not allocate the tracks");
        return;
    }
    engine.mixer().setIsa(isa);
    const MixContext context{1.0f, 1.0f, kRate};
    std::vector<unsigned> ids;
    for (unsigned v = 0; v < voices; ++v) {
        const std::vector<short> words = noise(v, variant.channels);
        unsigned char* data = new unsigned char[words.size() * 2];
        std::memcpy(data, words.data(), words.size() * 2);
        AudioSample record(data, static_cast<uint32_t>(words.size() * 2), variant.channels, kRate,
                           16);
        ids.push_back(engine.sampleFromMemory(record, 1.0f));
    }
    // With more tracks than voices the playing tracks are spread over the
    // table: every track gets a sound, then all but every stride-th stop.
    const unsigned stride = tracks / voices;
    AudioSample filler(new unsigned char[4](), 4, 1, kRate, 16);
    const unsigned fillerId = engine.sampleFromMemory(filler, 1.0f);
    unsigned started = 0;
    for (unsigned t = 0; t < tracks; ++t) {
        const bool voice = t % stride == 0 && started < voices;
        const unsigned id = voice ? ids[started++] : fillerId;
        if (engine.soundLoop(id, 0.5f, 0.5f, variant.disparity, variant.pitch) != t + 1) {
            state.SkipWithError("could not start a voice");
            return;
        }
    }
    engine.sampleDestroy(fillerId); // stops the fillers
    std::vector<short> out(2 * kBuffer);
    if (variant.ramp) {
        // Ramps of 2^30 frames: under way for every buffer of the run. A
        // buffer first: a change the mixer sees before a sound's first
        // buffer is where that sound starts, with no ramp.
        engine.render(context, out.data(), kBuffer);
        for (unsigned t = 0; t < tracks; ++t)
            engine.tracks().update(t + 1, 0.25f, 0.25f, variant.disparityTo, variant.pitchTo,
                                   1u << 30);
    }
    for (auto _ : state) {
        engine.render(context, out.data(), kBuffer);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setNsPerVoiceFrame(state, voices);
}

#ifdef OMBRIX_ROUTE_COUNTERS
// ---- the vector renderer's routes, each against the next simpler one ----
//
// Built with the tests, whose build counts the routes and can turn one
// off: 16 or 256 looping voices on a workload that takes the route measured,
// mixed by the vector renderer as it is ("vector"), with that route off so
// that the next simpler one does the same work ("simpler"), and by the
// reference renderer ("scalar"). The label says which share of the
// voice-chunks took the route measured.

struct RouteCase {
    const char* name;
    MixRoute route;
    float pitch;
    float disparity;
    uint16_t channels;
    uint32_t frames;               // of each voice's sample
    std::vector<MixRoute> isolate; // off in every row: routes that would take the work
    std::vector<MixRoute> simpler; // off in the "simpler" row as well
};

const RouteCase kRouteCases[] = {
    // Interpolation is what the work takes without the whole-frame routes.
    {"whole",
     MixRoute::Whole,
     1.0f,
     0.0f,
     1,
     kSampleFrames,
     {},
     {MixRoute::Whole, MixRoute::WholeShifted}},
    {"whole-shifted",
     MixRoute::WholeShifted,
     1.0f,
     0.004f,
     1,
     kSampleFrames,
     {},
     {MixRoute::WholeShifted}},
    {"pair", MixRoute::Pair, 0.77f, 0.0f, 1, kSampleFrames, {}, {MixRoute::Pair}},
    {"interior",
     MixRoute::Interior,
     0.77f,
     0.0f,
     1,
     kSampleFrames,
     {MixRoute::Pair, MixRoute::Laps},
     {MixRoute::Interior}},
    // A loop of 1000 frames: its end falls inside nearly every chunk.
    {"laps", MixRoute::Laps, 0.77f, 0.0f, 1, 1000, {MixRoute::Pair}, {MixRoute::Laps}},
    // Stereo has no unmasked blocks.
    {"masked", MixRoute::Masked, 0.77f, 0.0f, 2, kSampleFrames, {}, {MixRoute::Masked}},
};

const unsigned kRouteVoiceCounts[] = {16, 256};

void allowAllRoutes() {
    for (unsigned r = 0; r < kMixRouteCount; ++r)
        mixRouteAllow(static_cast<MixRoute>(r), true);
}

void route(benchmark::State& state, const RouteCase* rc, bool simpler, unsigned voices,
           MixIsa isa) {
    MixEngine engine;
    if (!engine.allocate(voices, kRate)) {
        state.SkipWithError("could not allocate the tracks");
        return;
    }
    engine.mixer().setIsa(isa);
    const MixContext context{1.0f, 1.0f, kRate};
    for (unsigned v = 0; v < voices; ++v) {
        std::vector<short> words = noise(v);
        words.resize(static_cast<size_t>(rc->frames) * rc->channels, 0);
        unsigned char* data = new unsigned char[words.size() * 2];
        std::memcpy(data, words.data(), words.size() * 2);
        AudioSample record(data, static_cast<uint32_t>(words.size() * 2), rc->channels, kRate, 16);
        if (!engine.soundLoop(engine.sampleFromMemory(record, 1.0f), 0.5f, 0.5f, rc->disparity,
                              rc->pitch)) {
            state.SkipWithError("could not start a voice");
            return;
        }
    }
    allowAllRoutes();
    for (MixRoute r : rc->isolate)
        mixRouteAllow(r, false);
    if (simpler)
        for (MixRoute r : rc->simpler)
            mixRouteAllow(r, false);
    mixRouteCountsReset();
    std::vector<short> out(2 * kBuffer);
    for (auto _ : state) {
        engine.render(context, out.data(), kBuffer);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (isa != MixIsa::Scalar) {
        const double chunks = static_cast<double>(state.iterations()) * voices;
        const double taken = static_cast<double>(mixRouteCount(isa, rc->route)) *
                             (rc->route == MixRoute::Pair ? 2.0 : 1.0);
        state.SetLabel(std::to_string(static_cast<int>(100.0 * taken / chunks + 0.5)) + "% " +
                       rc->name);
    }
    allowAllRoutes();
    setNsPerVoiceFrame(state, voices);
}
#endif

// ---- OpenAL Soft through its loopback device ----

struct OpenAl {
    LPALCLOOPBACKOPENDEVICESOFT loopbackOpen = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<ALuint> buffers;
    std::vector<ALuint> sources;
    bool linear = false;

    bool open(std::string& error) {
        loopbackOpen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!loopbackOpen || !render) {
            error = "no ALC_SOFT_loopback";
            return false;
        }
        device = loopbackOpen(nullptr);
        if (!device) {
            error = "loopback device did not open";
            return false;
        }
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_SHORT_SOFT,
                                     ALC_FREQUENCY,
                                     static_cast<ALCint>(kRate),
                                     ALC_MONO_SOURCES,
                                     512,
                                     ALC_HRTF_SOFT,
                                     ALC_FALSE,
                                     0};
        context = alcCreateContext(device, attributes);
        if (!context || !alcMakeContextCurrent(context)) {
            error = "no context on the loopback device";
            return false;
        }
        return true;
    }

    // Picks the linear resampler by name when the extension is there.
    void chooseLinear(ALuint source) {
        if (!alIsExtensionPresent("AL_SOFT_source_resampler")) return;
        auto getStringi = reinterpret_cast<const ALchar*(AL_APIENTRY*)(ALenum, ALsizei)>(
            alGetProcAddress("alGetStringiSOFT"));
        if (!getStringi) return;
        const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
        for (ALint i = 0; i < count; ++i) {
            const ALchar* name = getStringi(AL_RESAMPLER_NAME_SOFT, i);
            if (name && std::strcmp(name, "Linear") == 0) {
                alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, i);
                linear = true;
                return;
            }
        }
    }

    bool start(const Variant& variant, unsigned voices, std::string& error) {
        buffers.resize(voices);
        sources.resize(voices);
        alGenBuffers(voices, buffers.data());
        alGenSources(voices, sources.data());
        if (alGetError() != AL_NO_ERROR) {
            error = "could not create sources";
            return false;
        }
        for (unsigned v = 0; v < voices; ++v) {
            const std::vector<short> words = noise(v);
            alBufferData(buffers[v], AL_FORMAT_MONO16, words.data(),
                         static_cast<ALsizei>(words.size() * 2), kRate);
            ALuint s = sources[v];
            alSourcei(s, AL_BUFFER, static_cast<ALint>(buffers[v]));
            alSourcei(s, AL_LOOPING, AL_TRUE);
            alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSourcef(s, AL_GAIN, 0.5f);
            alSourcef(s, AL_PITCH, variant.pitch);
            chooseLinear(s);
        }
        alSourcePlayv(voices, sources.data());
        if (alGetError() != AL_NO_ERROR) {
            error = "could not start the sources";
            return false;
        }
        return true;
    }

    ~OpenAl() {
        if (context) {
            if (!sources.empty()) {
                alSourceStopv(static_cast<ALsizei>(sources.size()), sources.data());
                alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
            }
            if (!buffers.empty())
                alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device) alcCloseDevice(device);
    }
};

void openAl(benchmark::State& state, Variant variant, unsigned voices) {
    OpenAl al;
    std::string error;
    if (!al.open(error) || !al.start(variant, voices, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (!al.linear) state.SetLabel("default resampler");
    std::vector<short> out(2 * kBuffer);
    for (auto _ : state) {
        al.render(al.device, out.data(), kBuffer);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setNsPerVoiceFrame(state, voices);
}

// Collects ns per voice-frame by benchmark name for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nsPerVoiceFrame;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("ns_per_voice_frame");
            if (it != run.counters.end() && !run.error_occurred)
                nsPerVoiceFrame[run.benchmark_name()] = it->second.value;
        }
    }

    double get(const std::string& name) const {
        auto it = nsPerVoiceFrame.find(name);
        return it == nsPerVoiceFrame.end() ? 0.0 : it->second;
    }

    void printTable() const {
        std::printf("\nns per voice-frame (48000 Hz, 1024-frame buffers, looping mono voices)\n");
        std::printf("%-10s %6s %10s %10s %10s %8s\n", "variant", "voices", "ours", "scalar",
                    "openal", "ratio");
        for (const Variant& v : kVariants) {
            for (unsigned k : kVoiceCounts) {
                const std::string suffix = std::string(v.name) + "/voices:" + std::to_string(k);
                const double o = get("ours/" + suffix);
                const double s = get("scalar/" + suffix);
                const double a = get("openal/" + suffix);
                std::printf("%-10s %6u %10.3f %10.3f %10.3f %8.3f\n", v.name, k, o, s, a,
                            a > 0 ? o / a : 0.0);
            }
        }
#ifdef OMBRIX_ROUTE_COUNTERS
        std::printf("\nroutes, looping voices: ns per voice-frame\n");
        std::printf("%-14s %6s %10s %10s %10s %16s\n", "route", "voices", "vector", "simpler",
                    "scalar", "simpler/vector");
        for (const RouteCase& rc : kRouteCases) {
            for (unsigned k : kRouteVoiceCounts) {
                const std::string prefix = std::string("route/") + rc.name + "/";
                const std::string suffix = "/voices:" + std::to_string(k);
                const double v = get(prefix + "vector" + suffix);
                const double s = get(prefix + "simpler" + suffix);
                std::printf("%-14s %6u %10.3f %10.3f %10.3f %16.3f\n", rc.name, k, v, s,
                            get(prefix + "scalar" + suffix), v > 0 ? s / v : 0.0);
            }
        }
#endif
        std::printf("\nramping voices: ns per voice-frame, and over the same voices steady\n");
        std::printf("%-22s %6s %9s %7s %9s %7s %9s %7s\n", "variant", "voices", "ours", "ratio",
                    "sse2", "ratio", "scalar", "ratio");
        for (const Variant& v : kRampVariants) {
            std::string steady = v.name;
            steady = steady.substr(0, steady.rfind('-'));
            for (unsigned k : kVoiceCounts) {
                const std::string voices = "/voices:" + std::to_string(k);
                std::printf("%-22s %6u", v.name, k);
                for (const char* isa : {"ours/", "sse2/", "scalar/"}) {
                    const double r = get(isa + std::string(v.name) + voices);
                    const double s = get(isa + steady + voices);
                    std::printf(" %9.3f %7.3f", r, s > 0 ? r / s : 0.0);
                }
                std::printf("\n");
            }
        }
        const double small = get("ours/fast/voices:16");
        const double big = get("ours/fast/voices:16/tracks:4096");
        std::printf("\n16 playing: 16 tracks %.3f ns, 4096 tracks %.3f ns per voice-frame "
                    "(ratio %.3f)\n",
                    small, big, small > 0 ? big / small : 0.0);
    }
};

} // namespace

int main(int argc, char** argv) {
    // OpenAL Soft reads no configuration file and stays quiet here.
    setenv("ALSOFT_CONF", "/dev/null", 0);
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);

    const MixIsa best = mixIsaBest();
    for (const Variant& v : kVariants) {
        for (unsigned k : kVoiceCounts) {
            const std::string suffix = std::string(v.name) + "/voices:" + std::to_string(k);
            benchmark::RegisterBenchmark(("ours/" + suffix).c_str(), ours, v, k, k, best);
            benchmark::RegisterBenchmark(("openal/" + suffix).c_str(), openAl, v, k);
            benchmark::RegisterBenchmark(("scalar/" + suffix).c_str(), ours, v, k, k,
                                         MixIsa::Scalar);
        }
    }
    for (const Variant* variants : {&kRampVariants[0], &kStereoVariants[0]}) {
        const size_t count =
            variants == kRampVariants ? std::size(kRampVariants) : std::size(kStereoVariants);
        for (size_t i = 0; i < count; ++i) {
            const Variant& v = variants[i];
            for (unsigned k : kVoiceCounts) {
                const std::string suffix = std::string(v.name) + "/voices:" + std::to_string(k);
                benchmark::RegisterBenchmark(("ours/" + suffix).c_str(), ours, v, k, k, best);
                benchmark::RegisterBenchmark(("scalar/" + suffix).c_str(), ours, v, k, k,
                                             MixIsa::Scalar);
            }
        }
    }
    // Where the best renderer is not SSE2 but this processor runs it, the
    // SSE2 one too, steady and ramping, as older processors mix.
    if (best != MixIsa::Sse2 && mixIsaAvailable(MixIsa::Sse2)) {
        for (const Variant* variants : {&kVariants[0], &kRampVariants[0], &kStereoVariants[0]}) {
            const size_t count = variants == kVariants       ? std::size(kVariants)
                                 : variants == kRampVariants ? std::size(kRampVariants)
                                                             : std::size(kStereoVariants);
            for (size_t i = 0; i < count; ++i)
                for (unsigned k : kVoiceCounts)
                    benchmark::RegisterBenchmark(
                        ("sse2/" + std::string(variants[i].name) + "/voices:" + std::to_string(k))
                            .c_str(),
                        ours, variants[i], k, k, MixIsa::Sse2);
        }
    }
    benchmark::RegisterBenchmark("ours/fast/voices:16/tracks:4096", ours, kVariants[0], 16u, 4096u,
                                 best);

#ifdef OMBRIX_ROUTE_COUNTERS
    for (const RouteCase& rc : kRouteCases) {
        for (unsigned k : kRouteVoiceCounts) {
            const std::string prefix = std::string("route/") + rc.name + "/";
            const std::string suffix = "/voices:" + std::to_string(k);
            benchmark::RegisterBenchmark((prefix + "vector" + suffix).c_str(), route, &rc, false, k,
                                         best);
            benchmark::RegisterBenchmark((prefix + "simpler" + suffix).c_str(), route, &rc, true, k,
                                         best);
            benchmark::RegisterBenchmark((prefix + "scalar" + suffix).c_str(), route, &rc, false, k,
                                         MixIsa::Scalar);
        }
    }
#endif

    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
