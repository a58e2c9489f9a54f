// The deferred freeing that the sample store and the streamed sounds
// share: an object the script thread has unpublished waits, with the
// mixer's buffer counter as it was right after the unpublishing (odd: a
// buffer was being mixed and may still read it), until the counter has
// moved on, which means that buffer has ended, and until no tail of a cut
// sound may read it (Mixer::mayRead).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Releases (release(object)) every waiting object whose buffer has ended
// and that no tail reads (read(object) false), and keeps the others, in
// order. Script thread; allocates nothing.
template <class T, class Release, class Read>
void releaseDeferred(std::vector<std::pair<T, uint64_t>>& waiting,
                     const std::atomic<uint64_t>& mixCount, Release release, Read read) noexcept {
    if (waiting.empty()) return;
    const uint64_t now = mixCount.load(std::memory_order_seq_cst);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // Waiting with an even count: for its tails alone.
        const uint64_t seen = waiting[i].second;
        if (((seen & 1) == 0 || now != seen) && !read(waiting[i].first)) {
            release(waiting[i].first);
        } else {
            if (kept != i) waiting[kept] = std::move(waiting[i]);
            ++kept;
        }
    }
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(kept), waiting.end());
}
