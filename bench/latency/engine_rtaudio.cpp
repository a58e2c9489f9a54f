// Plain RtAudio with a given numberOfBuffers, to see what that setting
// alone does to the latency on this server. The callback plays the sound
// from the frame after play() has published its start.
#include "engine_rtaudio.h"

#include <RtAudio.h>

#include <atomic>
#include <cstring>

namespace bench {

namespace {

class RtAudioEngine final : public Engine {
  public:
    explicit RtAudioEngine(unsigned buffers) : buffers_(buffers) {}
    ~RtAudioEngine() override { close(); }

    std::string name() const override {
        return buffers_ == 0 ? "rtaudio (no options)" : "rtaudio nb=" + std::to_string(buffers_);
    }

    bool open(unsigned rate, unsigned frames, std::string* error) override {
        try {
            rt_.reset(new RtAudio());
            if (rt_->getDeviceCount() == 0) {
                *error = "no audio devices";
                return false;
            }
            RtAudio::StreamParameters params;
            params.deviceId = rt_->getDefaultOutputDevice();
            params.nChannels = 2;
            params.firstChannel = 0;
            RtAudio::StreamOptions options;
            options.flags = 0;
            options.numberOfBuffers = buffers_;
            unsigned n = frames;
            // RtAudio may change n to the buffer size it really uses, so the callback relies on
            // its own frames argument instead. With buffers_ at 0 a null options pointer is
            // passed, which leaves the choice to RtAudio.
            rt_->openStream(&params, nullptr, RTAUDIO_SINT16, rate, &n, &callback, this,
                            buffers_ == 0 ? nullptr : &options);
            rt_->startStream();
        } catch (const RtAudioError& e) {
            *error = e.getMessage();
            return false;
        }
        return true;
    }

    bool load(const std::vector<int16_t>& mono, unsigned) override {
        // The stream already runs by now, but the callback does not touch sound_ until play() sets
        // playing_, so the sound has to be loaded before the first play().
        sound_ = mono;
        return true;
    }

    bool play() override {
        // The position is reset before the release store, so a callback that sees playing_ as true
        // through its acquire load also sees the reset.
        position_.store(0, std::memory_order_relaxed);
        playing_.store(true, std::memory_order_release);
        return true;
    }

    // There is one play position and no mixing here, so no looping voices are started and the
    // count is 0.
    int loop(int, float) override { return 0; }

    void stopAll() override { playing_.store(false, std::memory_order_release); }

    void close() override {
        // Does nothing without an RtAudio object, so the destructor can call it again after an
        // explicit close().
        if (!rt_) return;
        try {
            if (rt_->isStreamOpen()) rt_->closeStream();
        } catch (const RtAudioError&) {
        }
        rt_.reset();
    }

  private:
    static int callback(void* out, void*, unsigned frames, double, unsigned, void* user) {
        auto* self = static_cast<RtAudioEngine*>(user);
        auto* o = static_cast<int16_t*>(out);
        // A frame is two 16-bit values, 4 bytes, so 256 frames clear 1024 bytes. Clearing first
        // gives silence while nothing plays and after the sound's end when it stops partway
        // through a buffer.
        std::memset(o, 0, frames * 4);
        if (!self->playing_.load(std::memory_order_acquire)) return 0;
        size_t pos = self->position_.load(std::memory_order_relaxed);
        for (unsigned i = 0; i < frames && pos < self->sound_.size(); ++i, ++pos)
            o[2 * i] = o[2 * i + 1] = self->sound_[pos];
        self->position_.store(pos, std::memory_order_relaxed);
        if (pos >= self->sound_.size()) self->playing_.store(false, std::memory_order_relaxed);
        return 0;
    }

    unsigned buffers_;
    std::unique_ptr<RtAudio> rt_;
    std::vector<int16_t> sound_;
    std::atomic<bool> playing_{false};
    std::atomic<size_t> position_{0};
};

} // namespace

std::unique_ptr<Engine> makeRtAudioEngine(unsigned numberOfBuffers) {
    return std::make_unique<RtAudioEngine>(numberOfBuffers);
}

} // namespace bench
