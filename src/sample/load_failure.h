// Why the last load of this thread failed: a small channel beside the
// loaders' null result, which a loader or decoder fills at the place that
// knows the cause, and whoever asked for the load reads afterwards (the
// Lua binding turns it into "lastError"'s message).
//
// The first cause noted since the last clear stays: the innermost place
// (the file's open, a header check) knows more than a caller that only
// sees the null coming back, and notes a general cause with the same call
// without hiding the specific one. One per thread (the script thread and
// the decoding thread each have their own); no allocation.
#pragma once

#include <string>

enum class LoadFailure {
    None,
    // The name has no dot, so no extension to pick a loader by.
    NoExtension,
    // No loader is registered for the name's extension.
    NoLoader,
    // The file could not be opened; error holds errno.
    CannotOpen,
    // A directory, a device or a pipe, not a file.
    NotAFile,
    // The bytes are not of the format the extension names.
    NotThisFormat,
    // The file ends inside its headers.
    Truncated,
    // Of the format, in an encoding or layout this system does not decode.
    UnsupportedEncoding,
    // Memory ran out while decoding.
    OutOfMemory,
};

struct LoadFailureNote {
    LoadFailure cause = LoadFailure::None;
    int error = 0; // errno, for CannotOpen
};

// Forgets any cause: at the start of a load.
void clearLoadFailure() noexcept;
// Notes cause unless one has been noted since the last clear.
void noteLoadFailure(LoadFailure cause, int error = 0) noexcept;
// Why fopen(fileName) just failed: errno. Windows' C runtime cannot open
// a directory at all, for reading or writing (Linux opens one for reading,
// and its fstat tells), and says ENOENT or EACCES; there a directory gives
// EISDIR, as on Linux.
int fopenError(const std::string& fileName) noexcept;
// Notes why fopen(fileName) just failed: CannotOpen with fopenError.
void noteCannotOpen(const std::string& fileName) noexcept;
// The cause noted since the last clear (None when there is none).
LoadFailureNote loadFailure() noexcept;
