-- Run inside headless Neovim: its LuaJIT loads the module and plays half a
-- second of a tone built from a table, after which the editor quits.
local dir = assert(os.getenv("OMBRIX_MODULE_DIR"), "OMBRIX_MODULE_DIR is not set")
package.cpath = dir .. "/?.so;" .. package.cpath

assert(jit and jit.version, "expected the LuaJIT inside Neovim")
assert(vim and vim.api, "expected to run inside Neovim")
require "ombrixRt"
assert(ombrix.create(8, 22050), "no audio output could be opened")

local frames = {}
for i = 1, 11025 do frames[i] = 0.5 * math.sin(2 * math.pi * 440 * (i - 1) / 22050) end
local tone = assert(ombrix.sampleFromMemory(frames, 22050))
assert(ombrix.soundPlay(tone), "soundPlay gave no sound id")
while ombrix.soundActive() > 0 do ombrix.sleep(0.02) end
ombrix.sleep(0.2)
ombrix.destroy()
io.stdout:write(string.format("played in %s (%s)\n", vim.fn.execute("version"):match("NVIM v[%d.]+") or "nvim", jit.version))
