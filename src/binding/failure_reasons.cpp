// The failures' words, and the questions to the device that pick them.
#include "binding/failure_reasons.h"

#include "binding/last_error.h"
#include "device/device_audio.h"
#include "sample/audio_sample.h"
#include "sample/format_table.h"
#include "sample/load_failure.h"

#include <cstdio>
#include <cstring>

namespace ombrix_lua {

namespace {

// "a WAV", "an Ogg": the format a built-in extension names, with its
// article; null for an extension of a loader the host registered.
const char* formatName(const char* extension) {
    // findSoundFormat gives null for an extension it does not know, and that null is passed on, so
    // a caller has to test the result before printing it with %s.
    const SoundFormat* format = findSoundFormat(extension);
    return format ? format->article : nullptr;
}

} // namespace

void reportLoadFailure(const char* path) noexcept {
    // The extension as loading by name takes it: after the last dot.
    const char* dot = std::strrchr(path, '.');
    // Without a dot the extension is an empty string, not null, because it is later looked up and
    // printed with %s. "a.b.ogg" gives "ogg"; a dot in a directory counts too, so "dir.d/sound"
    // gives "d/sound".
    const char* extension = dot ? dot + 1 : "";
    reportLoadCause(path, extension);
}

// Turns the note that the failed load left behind into one message. The note is read here and not
// passed in, so call this before another load can replace it.
void reportLoadCause(const char* subject, const char* extension) noexcept {
    const char* path = subject;
    const LoadFailureNote note = loadFailure();
    const char* format = formatName(extension);
    switch (note.cause) {
    case LoadFailure::NoExtension:
        setLastError("%s: no file extension", path);
        return;
    case LoadFailure::NoLoader:
        setLastError("%s: no loader for the extension \"%s\"", path, extension);
        return;
    // note.error is an errno value here; the other cases leave it unread.
    case LoadFailure::CannotOpen:
        setLastError("%s: %s", path, std::strerror(note.error));
        return;
    case LoadFailure::NotAFile:
        setLastError("%s: not a regular file", path);
        return;
    // A built-in format prints its article, as in "x.wav: not a WAV file"; any other extension is
    // quoted as given.
    case LoadFailure::NotThisFormat:
        if (format)
            setLastError("%s: not %s file", path, format);
        else
            setLastError("%s: not a \"%s\" file", path, extension);
        return;
    case LoadFailure::Truncated:
        setLastError("%s: data truncated", path);
        return;
    case LoadFailure::UnsupportedEncoding:
        setLastError("%s: unsupported encoding", path);
        return;
    case LoadFailure::OutOfMemory:
        setLastError("%s: not enough memory", path);
        return;
    // Leaves the switch instead of returning, to reach the general message below it.
    case LoadFailure::None:
        break;
    }
    // A loader the host registered refused it, or the store did.
    setLastError("%s: cannot be loaded", path);
}

void reportBytesFailure(std::size_t size, const char* extension) noexcept {
    // Large enough for any size: 20 digits of a 64-bit number, " bytes" and the terminator take
    // 27. The buffer may be local because setLastError formats the text at once.
    char subject[48];
    std::snprintf(subject, sizeof subject, "%zu bytes", size);
    reportLoadCause(subject, extension);
}

void reportNoSample(unsigned sample) noexcept {
    setLastError("no sample %u", sample);
}

// Works out the reason afterwards by testing the conditions in turn; the first that holds is
// reported. The record comes first, since the format test reads it.
void reportSoundNotStarted(const DeviceAudio& device, unsigned sample) noexcept {
    const AudioSample* record = device.sample(sample);
    if (!record) {
        reportNoSample(sample);
        return;
    }
    if (record->bitsPerSample() != 16 || record->channels == 0) {
        setLastError("sample %u cannot be played: %u channels of %u bits", sample,
                     static_cast<unsigned>(record->channels),
                     static_cast<unsigned>(record->bitsPerSample()));
        return;
    }
    const unsigned tracks = device.trackCount();
    // Has to precede the comparison below, which zero tracks would also satisfy, giving "all 0 in
    // use".
    if (tracks == 0) {
        setLastError("no free track: the device has no tracks");
        return;
    }
    if (device.tracksInUse() >= tracks) {
        setLastError("no free track: all %u in use", tracks);
        return;
    }
    if (const std::string* file = device.streamedFile(sample)) {
        reportStreamNotOpened(*file);
        return;
    }
    setLastError("sample %u cannot be played", sample);
}

void reportStreamNotOpened(const std::string& file) noexcept {
    const LoadFailureNote note = loadFailure();
    if (note.cause == LoadFailure::CannotOpen)
        setLastError("%s: stream cannot be opened: %s", file.c_str(), std::strerror(note.error));
    else
        setLastError("%s: stream cannot be opened", file.c_str());
}

void reportNoSound(const DeviceAudio& device, SoundRef ref) noexcept {
    const unsigned tracks = device.trackCount();
    // A nonzero generation marks a handle: 4294967299 (2^32 + 3) arrives as id 3, generation 1.
    // With 8 tracks it is well formed, so its sound has ended; id 9 could name no track.
    if (ref.generation != 0) {
        const unsigned long long handle = soundHandleValue(ref.id, ref.generation);
        if (ref.id == 0 || ref.id > tracks || ref.generation > kHandleGenerations)
            setLastError("no sound %llu: not a sound handle", handle);
        else
            setLastError("sound %llu has ended", handle);
        return;
    }
    const unsigned sound = ref.id;
    if (tracks == 0)
        setLastError("no sound %u: no tracks", sound);
    else if (sound == 0 || sound > tracks)
        setLastError("no sound %u: sound ids are 1 to %u", sound, tracks);
    else
        setLastError("sound %u is not playing", sound);
}

// Meaningful only after an operation returned false: a sound that is simply heard is reported as
// "not paused", the reason a resume is refused.
void reportSoundRefused(const DeviceAudio& device, SoundRef ref) noexcept {
    const unsigned long long sound = soundRefValue(ref);
    switch (device.soundCourse(ref)) {
    case DeviceAudio::kSoundNone:
        reportNoSound(device, ref);
        break;
    case DeviceAudio::kSoundFadingOut:
        setLastError("sound %llu is fading out to stop", sound);
        break;
    case DeviceAudio::kSoundPaused:
        setLastError("sound %llu is paused already", sound);
        break;
    case DeviceAudio::kSoundHeard:
        setLastError("sound %llu is not paused", sound);
        break;
    }
}

} // namespace ombrix_lua
