// The per-thread cause of the last failed load.
#include "sample/load_failure.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

thread_local LoadFailureNote t_note;

} // namespace

void clearLoadFailure() noexcept {
    t_note = LoadFailureNote{};
}

void noteLoadFailure(LoadFailure cause, int error) noexcept {
    // Cause and error are only written together, so an error kept here belongs to the cause beside
    // it.
    if (t_note.cause != LoadFailure::None) return;
    t_note.cause = cause;
    t_note.error = error;
}

int fopenError(const std::string& fileName) noexcept {
    // Taken first, since the stat below sets errno itself when it fails.
    const int error = errno;
#ifdef _WIN32
    struct stat info {};
    if (stat(fileName.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
#else
    (void)fileName;
#endif
    return error;
}

void noteCannotOpen(const std::string& fileName) noexcept {
    // Reads errno, so no other library call may come between the failed fopen and this one.
    noteLoadFailure(LoadFailure::CannotOpen, fopenError(fileName));
}

LoadFailureNote loadFailure() noexcept {
    return t_note;
}
