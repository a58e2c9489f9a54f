// The per-thread cause of the last failed load.
#include "sample/load_failure.h"

namespace {

thread_local LoadFailureNote t_note;

} // namespace

void clearLoadFailure() noexcept {
    t_note = LoadFailureNote{};
}

void noteLoadFailure(LoadFailure cause, int error) noexcept {
    if (t_note.cause != LoadFailure::None) return;
    t_note.cause = cause;
    t_note.error = error;
}

LoadFailureNote loadFailure() noexcept {
    return t_note;
}
