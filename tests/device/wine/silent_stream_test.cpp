// A backend that reports a running stream whose callback never comes: the
// device must not pretend to play. RtAudio 5.2's WASAPI does this under
// Wine (its stream thread gives up when IAudioClient3 fails, and the stream
// still counts as running); this program is linked with that unpatched
// RtAudio and runs under Wine against the tests' PulseAudio.

#include "device/device_audio_rt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

TEST(SilentStream, CreateAnswersNullWithAMessage) {
    _putenv_s("OMBRIX_AUDIO_API", "wasapi");
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    DeviceAudio* device = DeviceAudioRt::create(8, 48000, 512);
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(DeviceAudio::s_instance, nullptr);
    EXPECT_THAT(messages, testing::HasSubstr("DeviceAudioRt ERROR: the audio stream started but "
                                             "never asked for sound!"));
    EXPECT_LT(waited, std::chrono::seconds(10)) << "create gave up late";
    delete device;
}

} // namespace
