// The deferred freeing that the sample store and the streamed sounds
// share: an object the script thread has unpublished waits, with the
// mixer's buffer counter as it was right after the unpublishing (odd: a
// buffer was being mixed and may still read it), until the counter has
// moved on, which means that buffer has ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Releases (release(object)) every waiting object whose buffer has ended
// and keeps the others, in order. Script thread; allocates nothing.
template <class T, class Release>
void releaseDeferred(std::vector<std::pair<T, uint64_t>>& waiting,
                     const std::atomic<uint64_t>& mixCount, Release release) noexcept {
    if (waiting.empty()) return;
    const uint64_t now = mixCount.load(std::memory_order_seq_cst);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (now != waiting[i].second) {
            release(waiting[i].first);
        } else {
            if (kept != i) waiting[kept] = std::move(waiting[i]);
            ++kept;
        }
    }
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(kept), waiting.end());
}
