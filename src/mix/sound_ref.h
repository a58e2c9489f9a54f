// SoundRef: a sound as a script names it, by its id or by its handle.
//
// An id is the number of the sound's track (index + 1) and names whatever
// sound that track plays now, so once a sound has ended its id names the
// next sound started there. A handle adds the count of the sounds its
// track has started (1 to kHandleGenerations, then 1 again, never 0) and
// names that one sound only: an operation through a handle whose sound
// has ended, or whose track has started another since, is refused.
//
// As a number a handle is id + 2^32 * count: at least 2^32, below 2^52, so
// it is exact in a Lua 5.1 double as in a 5.3 integer, and its low 32 bits
// are the id.
#pragma once

#include <cstdint>

// Handle counts run 1 .. 2^20 - 1.
constexpr uint32_t kHandleGenerations = (1u << 20) - 1;

struct SoundRef {
    // A plain id: whichever sound plays on the track.
    SoundRef(unsigned soundId) : id(soundId) {}
    SoundRef(unsigned soundId, uint32_t count) : id(soundId), generation(count) {}

    unsigned id;
    // The handle's count, or 0 for a plain id. A count outside 1 ..
    // kHandleGenerations names no sound at all.
    uint32_t generation = 0;
};

// The number of a handle.
inline uint64_t soundHandleValue(unsigned id, uint32_t count) {
    return (static_cast<uint64_t>(count) << 32) | id;
}
// The number the sound was named by: its id, or its handle.
inline uint64_t soundRefValue(SoundRef sound) {
    return sound.generation != 0 ? soundHandleValue(sound.id, sound.generation) : sound.id;
}
