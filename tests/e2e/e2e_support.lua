-- Shared pieces of the end-to-end scripts: loading the module from the
-- build tree, the exact 16-bit values the mixer must produce, and the
-- expectation file that tests/support/capture.py checks the sink against.
local M = {}
local shell = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/../support/host_shell.lua")
-- Shell commands (true when they exit 0) and scratch names, on Windows too.
M.execute, M.tmpname = shell.execute, shell.tmpname

-- This process's processor time in seconds. msvcrt's os.clock is wall
-- time; under Wine the process is a Linux one, whose /proc entry counts it.
function M.cpu_time()
  if not shell.windows then return os.clock() end
  local f = io.open("/proc/self/stat", "r")
  if not f then return os.clock() end
  local stat = f:read("*a")
  f:close()
  -- After the command's name in parentheses: utime and stime are fields
  -- 14 and 15, in ticks of 1/100 s.
  local fields = {}
  for field in stat:match("%) (.*)"):gmatch("%S+") do fields[#fields + 1] = field end
  return (tonumber(fields[12]) + tonumber(fields[13])) / 100
end

M.rate = tonumber(os.getenv("OMBRIX_SINK_RATE") or "48000")
-- The module's default buffer size: small buffers can run dry on a busy
-- machine, and a gap would fail an exact comparison for the wrong reason.
M.buffer = tonumber(os.getenv("OMBRIX_E2E_BUFFER") or "1024")

function M.load_module()
  local dir = assert(os.getenv("OMBRIX_MODULE_DIR"), "OMBRIX_MODULE_DIR is not set")
  -- Windows' Luas use "\\" as the directory separator, and load DLLs.
  local suffix = package.config:sub(1, 1) == "\\" and "dll" or "so"
  package.cpath = dir .. "/?." .. suffix .. ";" .. package.cpath
  require("ombrixRt")
  return ombrix
end

-- Truncation toward zero, as the float to integer conversions do.
function M.trunc(x)
  if x < 0 then return math.ceil(x) end
  return math.floor(x)
end

-- A table entry as "sampleFromMemory" stores it. Exact for the values the
-- scripts use (few significant bits, so single precision changes nothing).
function M.to16(x)
  if x < -1 then return -32768 end
  if x >= 1 then return 32767 end
  return M.trunc(x * 32767)
end

-- A mixed sum as written to the output.
function M.clamp16(v)
  if v > 32767 then return 32767 end
  if v < -32768 then return -32768 end
  return M.trunc(v)
end

-- The n-th of a run of distinct, never-silent values with 7 significant
-- bits: exact through every gain a script uses.
function M.pattern(n)
  local t = {}
  for i = 1, n do
    local k = (i * 37) % 127 - 63   -- -63 .. 63
    if k == 0 then k = 64 end
    t[i] = k / 64
  end
  return t
end

-- M.pattern(n) for "sampleFromMemory", and the 16-bit values it is stored as.
function M.stored_pattern(n)
  local entries = M.pattern(n)
  local values = {}
  for i, v in ipairs(entries) do values[i] = M.to16(v) end
  return entries, values
end

-- Exact 7-bit values with a period of m frames: M.side(i, 37, 127) and
-- M.side(i, 53, 113) as the two sides of frame i, so that a frame read
-- from the wrong place of a file shows (together they repeat only after
-- 14351 frames).
function M.side(i, a, m)
  local k = (i * a) % m - math.floor(m / 2)
  if k == 0 then k = 64 end
  return M.to16(k / 64)
end

-- Little-endian words of a WAV file; negative values in two's complement.
function M.u16(v)
  if v < 0 then v = v + 65536 end
  return string.char(v % 256, math.floor(v / 256))
end
function M.u32(v) return M.u16(v % 65536) .. M.u16(math.floor(v / 65536)) end

-- Writes a 16-bit stereo PCM WAV file at the sink's rate whose frames are
-- data, the bytes as M.u16 writes them, left then right.
function M.write_stereo_wav(path, data)
  local f = assert(io.open(path, "wb"))
  f:write("RIFF", M.u32(36 + #data), "WAVE", "fmt ", M.u32(16), M.u16(1), M.u16(2), M.u32(M.rate),
    M.u32(M.rate * 4), M.u16(4), M.u16(16), "data", M.u32(#data), data)
  f:close()
end

-- The device the scripts play on: 8 tracks at the sink's rate.
function M.create()
  return M.check(ombrix.create(8, M.rate, M.buffer), "create failed")
end

local Expect = {}
Expect.__index = Expect

function M.expect()
  return setmetatable({ lines = {} }, Expect)
end

-- frames: list of {l, r}; opts: late (frames the start may be missed by,
-- default one buffer), rep (minimum repetitions of a loop), quiet (silent
-- frames that must follow).
function Expect:segment(name, frames, opts)
  opts = opts or {}
  local lines = self.lines
  lines[#lines + 1] = "S " .. name
  -- Whole numbers written without a fraction, also where 5.3 and 5.4
  -- hold them as floats.
  lines[#lines + 1] = string.format("L %d", opts.late or M.buffer)
  if opts.rep then lines[#lines + 1] = string.format("R %d", opts.rep) end
  if opts.quiet then lines[#lines + 1] = string.format("Q %d", opts.quiet) end
  for i = 1, #frames do
    lines[#lines + 1] = string.format("F %d %d", frames[i][1], frames[i][2])
  end
end

-- A sound whose values are not compared: at least `least` frames of it,
-- with no run of `run` silent frames, which ends it; opts.quiet as above.
function Expect:unchecked(name, least, run, opts)
  opts = opts or {}
  local lines = self.lines
  lines[#lines + 1] = "S " .. name
  lines[#lines + 1] = string.format("U %d %d", least, run)
  if opts.quiet then lines[#lines + 1] = string.format("Q %d", opts.quiet) end
end

-- Written whole, then renamed into place: the capture never reads half.
function Expect:write()
  local path = assert(os.getenv("OMBRIX_EXPECT"), "run me under tests/support/capture.py")
  local f = assert(io.open(path .. ".tmp", "w"))
  f:write(table.concat(self.lines, "\n"), "\nE\n")
  f:close()
  assert(os.rename(path .. ".tmp", path))
end

local function read_heard()
  local path = os.getenv("OMBRIX_HEARD")
  local f = path and io.open(path, "r")
  if not f then return 0, nil end
  local count = tonumber(f:read("*l") or "0") or 0
  local verdict = f:read("*l")
  f:close()
  return count, verdict
end

-- Waits until the capture has heard n segments (or has decided). The sound
-- is still on its way through the server's buffers when the mixer is done
-- with it, and closing the stream drops what is queued.
function M.wait_heard(n, timeout)
  local waited = 0
  timeout = timeout or 30
  while true do
    local count, verdict = read_heard()
    if verdict == "mismatch" then
      io.stderr:write("the capture does not match; see above\n")
      os.exit(1)
    end
    if count >= n or verdict == "ok" then return end
    if waited > timeout then error("nothing heard after " .. timeout .. " s", 2) end
    ombrix.sleep(0.01)
    waited = waited + 0.01
  end
end

-- Waits until the mixer has finished every sound.
function M.wait_idle(timeout)
  local waited = 0
  timeout = timeout or 30
  while ombrix.soundActive() ~= 0 do
    if waited > timeout then error("sounds still active after " .. timeout .. " s", 2) end
    ombrix.sleep(0.005)
    waited = waited + 0.005
  end
end

-- Mono values as the mixer writes them with the given gains on each side.
function M.mono_out(values, gl, gr)
  local out = {}
  for i = 1, #values do
    out[i] = { M.clamp16(values[i] * gl), M.clamp16(values[i] * gr) }
  end
  return out
end

function M.check(cond, ...)
  if not cond then error(string.format(...), 2) end
  return cond
end

return M
