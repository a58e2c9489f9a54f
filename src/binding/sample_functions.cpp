// "sampleFromMemory", "sampleDestroy" and "sampleProperties": samples built
// from Lua tables, removed, and described.

#include "binding/binding_functions.h"
#include "binding/failure_reasons.h"
#include "binding/held_bytes.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"
#include "device/device_audio.h"
#include "sample/audio_sample.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ombrix_lua {

namespace {

// Builds the 16-bit record of the table at index 1 (n entries, frames of
// channels interleaved values) and hands it to the device, which keeps a
// copy of its own. The record owns its buffer and frees it on every way
// out of here, exceptions included. Makes no Lua call that can raise: raw
// reads and number tests only.
unsigned storeTable(lua_State* L, DeviceAudio* device, std::size_t n, unsigned rate,
                    unsigned channels) {
    if (n > UINT32_MAX / 2) throw std::length_error("table too long for one sample");
    const uint32_t bytes = static_cast<uint32_t>(n * 2);
    // Zeroed: an entry that is not a number stays 0.
    AudioSample record(new unsigned char[bytes](), bytes, static_cast<uint16_t>(channels), rate,
                       16);
    int16_t* values = reinterpret_cast<int16_t*>(record.data);
    for (std::size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, 1, static_cast<int>(i)); /* table, ..., entry */
        if (lua_isnumber(L, -1)) values[i - 1] = sampleValue(lua_tonumber(L, -1));
        lua_pop(L, 1); /* table, ... */
    }
    return device->sampleFromMemory(record, 1.0f);
}

// The entry count of the table at idx: its largest positive whole-number
// key, so that a nil inside the table is an entry like any other. The
// length operator may stop at any border of a table with holes, and 5.1,
// LuaJIT and 5.2 to 5.4 stop at different ones; this count is the same in
// all of them. A raw walk: no metamethod is consulted, nothing can raise.
std::size_t tableEntries(lua_State* L, int idx) {
    double largest = 0.0;
    lua_pushnil(L);                 /* nil */
    while (lua_next(L, idx) != 0) { /* key, value */
        if (lua_type(L, -2) == LUA_TNUMBER) {
            const double key = lua_tonumber(L, -2);
            if (key > largest && key == std::floor(key)) largest = key;
        }
        lua_pop(L, 1); /* key */
    }
    return tableFrames(largest);
}

} // namespace

// sampleFromMemory(table, rate [, channels]): the new sample id, or
// nothing. Without two arguments, without a table or with one that has no
// entries (no positive whole-number key) nothing is examined further; only
// then is the rate a required integer, and the channel count, when given
// (not none or nil), a number. The table holds frames of that many
// interleaved values (1 without it, one value a frame); a count that is not
// a whole number from 1 to kMaxTableChannels, or entries that do not fill
// whole frames, give nothing.
int sampleFromMemory(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    if (lua_type(L, 1) != LUA_TTABLE) {
        setLastError("no table of frames");
        return failed();
    }
    if (lua_gettop(L) < 2) {
        setLastError("no sample rate");
        return failed();
    }
    const std::size_t n = tableEntries(L, 1);
    if (n == 0) {
        setLastError("the table holds no frames");
        return failed();
    }
    const unsigned rate = checkUnsigned(L, 2);
    const double channels = lua_isnoneornil(L, 3) ? 1.0 : luaL_checknumber(L, 3);
    if (!tableChannelsValid(channels)) {
        setLastError("a channel count must be a whole number from 1 to %u", kMaxTableChannels);
        return failed();
    }
    if (!tableChannelsFit(channels, n)) {
        setLastError("%zu values do not fill whole frames of %u channels", n,
                     static_cast<unsigned>(channels));
        return failed();
    }
    const unsigned id = guarded(L, "sampleFromMemory", [&] {
        return storeTable(L, device, n, rate, static_cast<unsigned>(channels));
    });
    if (id == 0)
        setLastError("the sample cannot be stored");
    else
        clearLastError();
    return pushIdOrNothing(L, id);
}

// sampleDestroy(sample): true when it removed a stored sample (stopping its
// sounds), false when the id named none.
int sampleDestroy(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const unsigned sample = checkUnsigned(L, 1);
    const bool removed = guarded(L, "sampleDestroy", [&] { return device->sampleDestroy(sample); });
    if (!removed) {
        reportNoSample(sample);
    } else {
        // A string it streamed from may go once nothing reads it.
        forgetHeldBytes(L, sample);
        clearLastError();
    }
    lua_pushboolean(L, removed);
    return 1;
}

// sampleProperties(sample): duration in seconds, channels, rate and bits per
// sample of the stored copy; nothing for an unknown id, and nothing for a
// record without a frame count (no channels, or under 8 bits per sample).
int sampleProperties(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const unsigned id = checkUnsigned(L, 1);
    const AudioSample* sample = guarded(L, "sampleProperties", [&] { return device->sample(id); });
    if (!sample) {
        reportNoSample(id);
        return failed();
    }
    uint32_t frames = 0;
    if (!frameCount(sample->size, sample->channels, sample->bitsPerSample(), &frames)) {
        setLastError("sample %u has no frame count: %u channels of %u bits", id,
                     static_cast<unsigned>(sample->channels),
                     static_cast<unsigned>(sample->bitsPerSample()));
        return failed();
    }
    clearLastError();
    lua_pushnumber(L, static_cast<double>(frames) / static_cast<double>(sample->sampleRate));
    lua_pushinteger(L, sample->channels);
    lua_pushinteger(L, static_cast<lua_Integer>(sample->sampleRate));
    lua_pushinteger(L, sample->bitsPerSample());
    return 4;
}

} // namespace ombrix_lua
