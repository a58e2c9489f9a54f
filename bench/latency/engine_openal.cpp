// OpenAL Soft on the default device. Its period size and count come from
// its configuration file, which the runner writes (ALSOFT_CONF) before the
// program starts: the library reads it once, when it is loaded.
#include "engine_openal.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace bench {

namespace {

class OpenAlEngine final : public Engine {
  public:
    ~OpenAlEngine() override { close(); }

    std::string name() const override { return "openal-soft"; }

    bool open(unsigned rate, unsigned, std::string* error) override {
        device_ = alcOpenDevice(nullptr);
        if (!device_) {
            *error = "alcOpenDevice failed";
            return false;
        }
        const ALCint attrs[] = {ALC_FREQUENCY,
                                static_cast<ALCint>(rate),
                                ALC_MONO_SOURCES,
                                512,
                                ALC_STEREO_SOURCES,
                                0,
                                0};
        context_ = alcCreateContext(device_, attrs);
        if (!context_ || !alcMakeContextCurrent(context_)) {
            *error = "alcCreateContext failed";
            return false;
        }
        return true;
    }

    bool load(const std::vector<int16_t>& mono, unsigned rate) override {
        alGenBuffers(1, &buffer_);
        alBufferData(buffer_, AL_FORMAT_MONO16, mono.data(), static_cast<ALsizei>(mono.size() * 2),
                     static_cast<ALsizei>(rate));
        return alGetError() == AL_NO_ERROR;
    }

    bool play() override {
        ALuint s = source(1.0f, false);
        if (!s) return false;
        alSourcePlay(s);
        return alGetError() == AL_NO_ERROR;
    }

    int loop(int voices, float gain) override {
        int started = 0;
        for (int i = 0; i < voices; ++i) {
            ALuint s = source(gain, true);
            if (!s) break;
            alSourcePlay(s);
            ++started;
        }
        return started;
    }

    void stopAll() override {
        for (ALuint s : sources_) {
            alSourceStop(s);
            alDeleteSources(1, &s);
        }
        sources_.clear();
    }

    void close() override {
        if (!device_) return;
        stopAll();
        if (buffer_) alDeleteBuffers(1, &buffer_);
        buffer_ = 0;
        alcMakeContextCurrent(nullptr);
        if (context_) alcDestroyContext(context_);
        context_ = nullptr;
        alcCloseDevice(device_);
        device_ = nullptr;
    }

  private:
    ALuint source(float gain, bool looping) {
        ALuint s = 0;
        alGenSources(1, &s);
        if (alGetError() != AL_NO_ERROR) return 0;
        // A plain 2D voice: relative to the listener at its position, so
        // that no distance model or panning is worked out for it.
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(s, AL_GAIN, gain);
        alSourcei(s, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer_));
        sources_.push_back(s);
        return s;
    }

    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    ALuint buffer_ = 0;
    std::vector<ALuint> sources_;
};

} // namespace

std::unique_ptr<Engine> makeOpenAlEngine() {
    return std::make_unique<OpenAlEngine>();
}

} // namespace bench
