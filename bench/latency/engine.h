// One way of playing sound through the audio server: the module, plain
// RtAudio, OpenAL Soft or SDL2_mixer. The stack benchmarks drive them all
// through this interface so that each does exactly the same work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class Engine {
  public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    // Opens and starts the output at rate with buffers of frames frames.
    virtual bool open(unsigned rate, unsigned frames, std::string* error) = 0;
    // The one sound that play() and loop() use: mono 16-bit at rate.
    virtual bool load(const std::vector<int16_t>& mono, unsigned rate) = 0;
    // Starts the sound once; returns once the call has returned.
    virtual bool play() = 0;
    // Starts voices looping copies of the sound at gain.
    virtual int loop(int voices, float gain) = 0;
    virtual void stopAll() = 0;
    virtual void close() = 0;
};

// "ombrix" (the Lua module, from moduleDir), "rtaudio" with
// numberOfBuffers n ("rtaudio-0": no stream options at all), "openal" and
// "sdl2mixer". Null for an unknown name.
std::unique_ptr<Engine> makeEngine(const std::string& name, const std::string& moduleDir);

} // namespace bench
