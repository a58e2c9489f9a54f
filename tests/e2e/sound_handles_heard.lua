-- Handles, heard: every function that takes a sound, given a stale handle
-- (its sound ended, a new one on the same track) or the handle of a
-- stopped sound, answers nothing and leaves the new sound exactly as it
-- plays; given the current handle, or a plain id, it acts.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

S.create()
local zeros = {}
for i = 1, 100 do zeros[i] = 0 end
local oneShotEntries, oneShot = S.stored_pattern(2400)
local loopEntries, loop = S.stored_pattern(100)
-- Silent sounds make the stale handles: they hold a track like any other
-- and are heard as nothing.
local silent = S.check(ombrix.sampleFromMemory(zeros, S.rate), "sampleFromMemory failed")
local oneShotSample = S.check(ombrix.sampleFromMemory(oneShotEntries, S.rate), "sampleFromMemory failed")
local loopSample = S.check(ombrix.sampleFromMemory(loopEntries, S.rate), "sampleFromMemory failed")

local function count(...) return select("#", ...) end

-- A handle of a sound that has ended by itself, one of a sound that was
-- stopped, and the id they had (the track a new sound takes next).
local function staleHandles()
  local id = S.check(ombrix.soundPlay(silent), "soundPlay failed")
  local ended = S.check(ombrix.soundHandle(id), "no handle of a playing sound")
  S.check(ended >= 2 ^ 32 and ended < 2 ^ 52 and ended % 2 ^ 32 == id, "handle %s of sound %d", ended, id)
  if math.type then S.check(math.type(ended) == "integer", "the handle is not an integer") end
  S.wait_idle()
  S.check(count(ombrix.soundHandle(ended)) == 0, "the handle of an ended sound is still current")
  local again = S.check(ombrix.soundLoop(silent), "soundLoop failed")
  S.check(again == id, "the next sound took track %d, not %d", again, id)
  local stopped = S.check(ombrix.soundHandle(again), "no handle of a playing sound")
  S.check(stopped ~= ended, "two sounds, one handle")
  S.check(ombrix.soundStop(stopped) == 1, "soundStop did not stop through the current handle")
  return id, ended, stopped
end

-- For each function: stale, a call through a stale handle that would be
-- heard if it acted; start, the sound a current handle or an id acts on;
-- act, that call; heard, what the act makes of that sound.
local ROWS = {
  { name = "soundUpdate",
    stale = function(h) return ombrix.soundUpdate(h, 1, 1) end,
    -- Silent until the update reaches it, from whatever frame then.
    start = function() return ombrix.soundPlay(oneShotSample, 0, 0) end,
    act = function(s) return ombrix.soundUpdate(s, 0.5, 0.25) end,
    heard = { S.mono_out(oneShot, 0.5, 0.25), { late = #oneShot - 1 } } },
  { name = "soundStop",
    stale = function(h) return ombrix.soundStop(h) end,
    -- Stopped anywhere once it has run for a while.
    start = function()
      local s = ombrix.soundLoop(loopSample, 0.5, 0.25)
      ombrix.sleep(0.05)   -- about 2400 frames; the 4 rounds expected take 400
      return s
    end,
    act = function(s) return ombrix.soundStop(s) end,
    heard = { S.mono_out(loop, 0.5, 0.25), { rep = 4, late = #loop - 1, quiet = S.rate / 10 } } },
  -- The rows below are heard only for their stale calls: a pause or a
  -- seek that reached the new sound would cut it or make it jump. Their
  -- acts are checked by what the functions answer, on a silent sound.
  { name = "soundPause",
    stale = function(h) return ombrix.soundPause(h, 0) end,
    start = function() return ombrix.soundLoop(oneShotSample, 0, 0) end,
    act = function(s)
      if ombrix.soundPause(s, 0) ~= 1 then return nil end
      local _, paused = ombrix.soundPosition(s)
      S.check(paused == true, "the sound paused through its reference does not say so")
      return ombrix.soundResume(s, 0)
    end },
  { name = "soundSeek",
    stale = function(h) return ombrix.soundSeek(h, 0.02) end,
    start = function() return ombrix.soundLoop(oneShotSample, 0, 0) end,
    act = function(s) return ombrix.soundSeek(s, 0.02) end },
  { name = "soundPosition",
    stale = function(h) return ombrix.soundPosition(h) end,
    start = function() return ombrix.soundLoop(oneShotSample, 0, 0) end,
    act = function(s)
      local seconds, paused = ombrix.soundPosition(s)
      S.check(type(seconds) == "number" and paused == false, "soundPosition answered %s, %s",
        tostring(seconds), tostring(paused))
      return 1
    end },
}

local e = S.expect()
for _, row in ipairs(ROWS) do
  e:segment(row.name .. ": the sound after stale handles, untouched", S.mono_out(oneShot, 0.5, 0.25))
  if row.heard then
    e:segment(row.name .. " through the current handle", row.heard[1], row.heard[2])
    e:segment(row.name .. " through the id", row.heard[1], row.heard[2])
  end
end
e:write()

local heard = 0
for _, row in ipairs(ROWS) do
  local id, ended, stopped = staleHandles()
  local now = S.check(ombrix.soundPlay(oneShotSample, 0.5, 0.25), "soundPlay failed")
  S.check(now == id, "the new sound took track %d, not %d", now, id)
  local current = S.check(ombrix.soundHandle(now), "no handle of the new sound")
  for _, h in ipairs({ ended, stopped }) do
    S.check(count(row.stale(h)) == 0, "%s answered through the stale handle %s", row.name, h)
    -- %.0f, not %d: Lua 5.1 formats %d through a C long, which has 32 bits on Windows.
    local why = string.format("sound %.0f has ended", h)
    S.check(ombrix.lastError() == why, "lastError says %s, not %q", tostring(ombrix.lastError()), why)
  end
  -- The new sound lasts 50 ms: on a slow machine it may have ended by
  -- itself by now, and then the capture below, which must hear it whole,
  -- is what shows that the stale calls left it alone.
  local after = ombrix.soundHandle(now)
  S.check(after == current or (after == nil and ombrix.soundActive() == 0),
    "%s through a stale handle changed the new sound", row.name)
  heard = heard + 1
  S.wait_heard(heard)
  S.wait_idle()

  for _, how in ipairs({ "handle", "id" }) do
    local s = S.check(row.start(), "the sound did not start")
    S.check(s == id, "the sound took track %d, not %d", s, id)
    -- The id is the one the ended sound had: an id names whatever sound
    -- plays on its track.
    local ref = how == "handle" and ombrix.soundHandle(s) or id
    S.check(row.act(ref) == 1, "%s through the %s did not answer 1", row.name, how)
    if row.heard then
      heard = heard + 1
      S.wait_heard(heard)
    else
      ombrix.soundStop(s)
    end
    S.wait_idle()
  end
end
ombrix.destroy()
