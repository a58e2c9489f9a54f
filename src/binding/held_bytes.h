// The strings that streamed samples read in place ("sampleFromBytes" with
// stream true): each is kept alive by a userdata anchored in the registry
// for as long as its sample lives. When the anchor goes (the sample
// destroyed, the device destroyed, the Lua state closed), the userdata's
// __gc waits until no decoder reads the string any more, stopping the
// sample's sounds first if the device still plays them, so the string is
// never freed under a decoder, even when the device outlives the state.
#pragma once

struct lua_State;

namespace ombrix_lua {

// The sample was destroyed: its string may go once nothing reads it.
// Allocates nothing, so it never raises.
void forgetHeldBytes(lua_State* L, unsigned sample) noexcept;
// The device was destroyed (every read of every string is over): all of
// them may go. Allocates nothing, so it never raises.
void forgetAllHeldBytes(lua_State* L) noexcept;

} // namespace ombrix_lua
