// How "sleep" blocks the script thread for a number of microseconds.
#pragma once

#include <cstdint>

namespace ombrix_lua {

// Blocks the calling thread for about microseconds; 0 returns at once.
// Under a millisecond stays under a millisecond on Windows too, whose
// Sleep counts whole milliseconds (and often whole timer ticks).
void sleepFor(uint32_t microseconds);

} // namespace ombrix_lua
