// SDL2_mixer with the chunk size as its buffer size.
#include "engine_sdl2mixer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

namespace bench {

namespace {

class Sdl2MixerEngine final : public Engine {
  public:
    ~Sdl2MixerEngine() override { close(); }

    std::string name() const override { return "sdl2_mixer"; }

    bool open(unsigned rate, unsigned frames, std::string* error) override {
        if (SDL_Init(SDL_INIT_AUDIO) != 0) {
            *error = SDL_GetError();
            return false;
        }
        // The two flags record how far open() got: if Mix_OpenAudio fails, close() skips the mixer
        // and only shuts SDL down.
        inited_ = true;
        if (Mix_OpenAudio(static_cast<int>(rate), AUDIO_S16SYS, 2, static_cast<int>(frames)) != 0) {
            *error = Mix_GetError();
            return false;
        }
        opened_ = true;
        // A sound needs a free channel, and the mixer starts with just 8, too few for many loops
        // at once.
        Mix_AllocateChannels(512);
        return true;
    }

    bool load(const std::vector<int16_t>& mono, unsigned) override {
        // Chunks hold the device's own format: stereo 16-bit.
        stereo_.resize(mono.size() * 2);
        for (size_t i = 0; i < mono.size(); ++i)
            stereo_[2 * i] = stereo_[2 * i + 1] = mono[i];
        // The chunk points into stereo_ instead of copying it, so the vector must not be resized
        // or destroyed while the chunk is in use. The length is in bytes: 2400 mono samples become
        // 4800 values, or 9600 bytes.
        chunk_ = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(stereo_.data()),
                                   static_cast<Uint32>(stereo_.size() * 2));
        return chunk_ != nullptr;
    }

    bool play() override { return Mix_PlayChannel(-1, chunk_, 0) >= 0; }

    int loop(int voices, float gain) override {
        int started = 0;
        for (int i = 0; i < voices; ++i) {
            // The first -1 picks a free channel, the second loops without end. The volume can only
            // be set afterwards, once the channel is known; a gain of 0.1 gives 12 of 128.
            int ch = Mix_PlayChannel(-1, chunk_, -1);
            if (ch < 0) break;
            Mix_Volume(ch, static_cast<int>(gain * MIX_MAX_VOLUME));
            ++started;
        }
        return started;
    }

    void stopAll() override { Mix_HaltChannel(-1); }

    void close() override {
        if (opened_) {
            // Playback stops before the chunk is freed, and the chunk goes before the mixer that
            // plays it is closed.
            Mix_HaltChannel(-1);
            if (chunk_) Mix_FreeChunk(chunk_);
            chunk_ = nullptr;
            Mix_CloseAudio();
            opened_ = false;
        }
        if (inited_) {
            SDL_Quit();
            inited_ = false;
        }
    }

  private:
    bool inited_ = false;
    bool opened_ = false;
    std::vector<int16_t> stereo_;
    Mix_Chunk* chunk_ = nullptr;
};

} // namespace

std::unique_ptr<Engine> makeSdl2MixerEngine() {
    return std::make_unique<Sdl2MixerEngine>();
}

} // namespace bench
