// The words of each failure that "lastError" reports, in the manner of
// io.open's messages: the subject (a file, a sample, a sound), a colon or
// a short clause, the cause. Each sets the message (binding/last_error.h);
// the device is asked after its operation failed, so the operations keep
// their plain 0 and false.
#pragma once

#include "mix/sound_ref.h"

#include <cstddef>
#include <string>

class DeviceAudio;

namespace ombrix_lua {

// A load of path by name returned 0: the cause the device or the loader
// noted (sample/load_failure.h).
void reportLoadFailure(const char* path) noexcept;
// A load returned 0: the cause the device or the loader noted, said of
// subject (a path, "N bytes") whose format extension names.
void reportLoadCause(const char* subject, const char* extension) noexcept;
// A load of size bytes in memory, in the format of extension, returned 0.
void reportBytesFailure(std::size_t size, const char* extension) noexcept;
// The id names no stored sample (never issued, or destroyed).
void reportNoSample(unsigned sample) noexcept;
// soundPlay or soundLoop of sample returned 0.
void reportSoundNotStarted(const DeviceAudio& device, unsigned sample) noexcept;
// A streamed sample's file could not be opened again for a sound (a play,
// or a seek's new stream): the cause the decoder noted, if it noted one.
void reportStreamNotOpened(const std::string& file) noexcept;
// The id names no playing sound, or the handle a sound that has ended.
void reportNoSound(const DeviceAudio& device, SoundRef sound) noexcept;
// An operation on sound returned false: it names no playing sound, or it
// is fading out to stop, paused already, or not paused.
void reportSoundRefused(const DeviceAudio& device, SoundRef sound) noexcept;

} // namespace ombrix_lua
