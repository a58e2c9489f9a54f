// "soundPlay", "soundLoop", "soundUpdate", "soundStop", "soundPause",
// "soundResume", "soundActive" and "soundHandle": starting, changing,
// stopping, pausing and counting sounds, and the handles that name one
// sound. Every function that takes a sound reads it with checkSound, an id
// or a handle; the device refuses a handle whose sound has ended as it
// tries the operation, never in a separate look.

#include "binding/binding_functions.h"
#include "binding/failure_reasons.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"
#include "device/device_audio.h"
#include "sample/load_failure.h"

namespace ombrix_lua {

namespace {

// The four sound parameters at positions 2 to 5, each its default unless a
// number (or numeric string) stands there.
struct SoundParameters {
    float volumeLeft;
    float volumeRight;
    float disparity;
    float pitch;
};

SoundParameters readSoundParameters(lua_State* L) {
    SoundParameters p;
    p.volumeLeft = optFloat(L, 2, 1.0f);
    p.volumeRight = optFloat(L, 3, 1.0f);
    p.disparity = optFloat(L, 4, 0.0f);
    p.pitch = optFloat(L, 5, 1.0f);
    return p;
}

// soundPlay and soundLoop read the same arguments and answer alike; they
// differ only in the device operation that starts the sound.
typedef unsigned (DeviceAudio::*StartOperation)(unsigned, float, float, float, float, float);

// A time in seconds at idx: absent or not a number reads as 0, at once.
float readSeconds(lua_State* L, int idx) {
    return optFloat(L, idx, 0.0f);
}

int startSound(lua_State* L, const char* name, StartOperation start) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const unsigned sample = checkUnsigned(L, 1);
    const SoundParameters p = readSoundParameters(L);
    const float fadeIn = readSeconds(L, 6);
    // A streamed sample's sound opens its file: what fails there is noted.
    clearLoadFailure();
    const unsigned sound = guarded(L, name, [&] {
        return (device->*start)(sample, p.volumeLeft, p.volumeRight, p.disparity, p.pitch, fadeIn);
    });
    if (sound == 0)
        reportSoundNotStarted(*device, sample);
    else
        clearLastError();
    return pushIdOrNothing(L, sound);
}

} // namespace

// soundPlay(sample [, left, right, disparity, pitch [, fadeIn]]): the sound
// id, or nothing when the sample is unknown or no track is free. With a
// fadeIn the sound rises from silence over that many seconds.
int soundPlay(lua_State* L) {
    return startSound(L, "soundPlay", &DeviceAudio::soundPlay);
}

// soundLoop: as soundPlay, the sound repeating until stopped.
int soundLoop(lua_State* L) {
    return startSound(L, "soundLoop", &DeviceAudio::soundLoop);
}

// soundUpdate(sound [, left, right, disparity, pitch [, ramp]]): replaces
// all four parameters, so an omitted one goes back to its default; with a
// ramp they glide there over that many seconds. Answers the number 1, or
// nothing when the id names no playing sound or one fading out to end (or
// the handle one that has ended).
int soundUpdate(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const SoundRef sound = checkSound(L, 1);
    const SoundParameters p = readSoundParameters(L);
    const float ramp = readSeconds(L, 6);
    const bool updated = guarded(L, "soundUpdate", [&] {
        return device->soundUpdate(sound, p.volumeLeft, p.volumeRight, p.disparity, p.pitch, ramp);
    });
    if (!updated)
        reportSoundRefused(*device, sound);
    else
        clearLastError();
    return pushOneOrNothing(L, updated);
}

// soundStop(): stops every sound, no result. soundStop(sound [, fade]): the
// number 1 when it stopped a playing sound, else nothing; nil is an
// argument error. With a fade the sound fades out over that many seconds
// before its track is freed.
int soundStop(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    if (lua_gettop(L) == 0) {
        guarded(L, "soundStop", [&] { device->soundStop(); });
        clearLastError();
        return 0;
    }
    const SoundRef sound = checkSound(L, 1);
    const float fade = readSeconds(L, 2);
    const bool stopped = guarded(L, "soundStop", [&] { return device->soundStop(sound, fade); });
    if (!stopped)
        reportNoSound(*device, sound);
    else
        clearLastError();
    return pushOneOrNothing(L, stopped);
}

namespace {

// A pause's or a resume's own fade when none is given: short enough to
// feel at once, long enough that neither edge clicks.
constexpr float kEdgeFade = 0.005f;

typedef bool (DeviceAudio::*EdgeOperation)(SoundRef, float);
typedef void (DeviceAudio::*EdgeAllOperation)(float);

// soundPause and soundResume read the same arguments and answer alike.
int edge(lua_State* L, const char* name, EdgeOperation one, EdgeAllOperation all) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    if (lua_gettop(L) == 0) {
        guarded(L, name, [&] { (device->*all)(kEdgeFade); });
        clearLastError();
        return 0;
    }
    const SoundRef sound = checkSound(L, 1);
    const float fade = optFloat(L, 2, kEdgeFade);
    const bool done = guarded(L, name, [&] { return (device->*one)(sound, fade); });
    if (!done)
        reportSoundRefused(*device, sound);
    else
        clearLastError();
    return pushOneOrNothing(L, done);
}

} // namespace

// soundPause(sound [, fade]): fades a playing sound out over fade seconds
// (0.005 unless given; 0 or less at once) and holds it there, on its
// track, at its read position; the number 1, or nothing when the id names
// no sound that plays unpaused. soundPause(): every such sound, no result.
int soundPause(lua_State* L) {
    return edge(L, "soundPause", &DeviceAudio::soundPause, &DeviceAudio::soundPauseAll);
}

// soundResume(sound [, fade]): a paused sound plays on from where it was
// held, fading in; as soundPause otherwise.
int soundResume(lua_State* L) {
    return edge(L, "soundResume", &DeviceAudio::soundResume, &DeviceAudio::soundResumeAll);
}

// soundHandle(sound): the handle of the sound now on the sound's track, or
// nothing when none is there; given a handle, the same handle while its
// sound plays.
int soundHandle(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const SoundRef sound = checkSound(L, 1);
    const uint64_t handle = guarded(L, "soundHandle", [&] { return device->soundHandle(sound); });
    if (handle == 0)
        reportNoSound(*device, sound);
    else
        clearLastError();
    return pushHandleOrNothing(L, handle);
}

// soundActive(): the number of sounds playing (0 while the stream is not
// running).
int soundActive(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const unsigned active = guarded(L, "soundActive", [&] { return device->soundActive(); });
    clearLastError();
    lua_pushinteger(L, static_cast<lua_Integer>(active));
    return 1;
}

} // namespace ombrix_lua
