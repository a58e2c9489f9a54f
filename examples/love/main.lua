-- ombrix beside love.audio in a LÖVE 11 game: the module found in
-- development, in a .love and in a fused game; a sound loaded from the
-- game's own files with sampleFromBytes (sound.ogg if the game has one,
-- else a WAV made in memory); LÖVE's own beep at the same time; and
-- destroy on the way out, also from the error screen. Plays for four
-- seconds, then quits (Escape quits at once, Space plays the sound again).
--
--   LUA_CPATH="$PWD/build/?.so;;" love examples/love     (from the source tree)

-- ---- finding the module ----
-- Development (the game is a folder): LÖVE finds ombrixRt.so next to
-- main.lua, and LuaJIT's own loader anywhere on LUA_CPATH. A .love is a zip,
-- from which no library can be loaded: copy it into the save directory,
-- where LÖVE's require looks too (only when it is not there yet: never
-- rewrite a library a running game has loaded). A fused game finds it
-- beside the executable, through package.cpath.
if love.filesystem.isFused() then
    package.cpath = love.filesystem.getSourceBaseDirectory() .. "/?.so;" .. package.cpath
elseif love.filesystem.getSource():match("%.love$") then
    local copy = io.open(love.filesystem.getSaveDirectory() .. "/ombrixRt.so", "rb")
    if copy then
        copy:close()
    elseif love.filesystem.getInfo("ombrixRt.so") then
        love.filesystem.write("ombrixRt.so", love.filesystem.read("ombrixRt.so"))
    end
end
require "ombrixRt"

-- A short WAV file's bytes, made in Lua: what love.filesystem.read gives
-- for a sound file in the game.
local function wavBytes(seconds, rate, frequency)
    local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
    local function u32(v) return u16(v % 65536) .. u16(math.floor(v / 65536)) end
    local frames = {}
    for i = 1, math.floor(seconds * rate) do
        local fade = 1 - i / (seconds * rate)
        local v = math.floor(12000 * fade * math.sin(2 * math.pi * frequency * i / rate))
        frames[i] = u16(v % 65536)
    end
    local data = table.concat(frames)
    return "RIFF" .. u32(36 + #data) .. "WAVEfmt " .. u32(16) .. u16(1) .. u16(1) .. u32(rate) ..
        u32(2 * rate) .. u16(2) .. u16(16) .. "data" .. u32(#data) .. data
end

local sound, beep, started

function love.load()
    -- The device outlives the Lua state (a restart, an error): start clean.
    ombrix.destroy()
    assert(ombrix.create(8, 44100, 1024), "no audio output")
    if love.filesystem.getInfo("sound.ogg") then
        -- Streamed: played from the string in place; the sample keeps it.
        sound = assert(ombrix.sampleFromBytes(love.filesystem.read("sound.ogg"), "ogg", 1, true),
            ombrix.lastError())
    else
        sound = assert(ombrix.sampleFromBytes(wavBytes(0.6, 44100, 330), "wav"), ombrix.lastError())
    end
    ombrix.soundPlay(sound, 1.0, 0.4)

    -- LÖVE's own sound through OpenAL, at the same time.
    local data = love.sound.newSoundData(22050, 44100, 16, 1)
    for i = 0, data:getSampleCount() - 1 do
        data:setSample(i, 0.2 * math.sin(2 * math.pi * 880 * i / 44100) * (1 - i / 22050))
    end
    beep = love.audio.newSource(data, "static")
    beep:play()
    started = love.timer.getTime()
end

function love.keypressed(key)
    if key == "escape" then love.event.quit() end
    if key == "space" then ombrix.soundPlay(sound, 0.4, 1.0) end
end

function love.update()
    if love.timer.getTime() - started > 4 then love.event.quit() end
end

function love.draw()
    love.graphics.print(string.format("ombrix sounds playing: %d   love.audio beep: %s",
        ombrix.soundActive() or 0, beep:isPlaying() and "playing" or "done"), 20, 40)
    love.graphics.print("Space: play again   Escape: quit", 20, 80)
end

-- Quitting (and "restart") closes the Lua state, not the device.
function love.quit()
    ombrix.destroy()
end

-- love.quit is not called on the way to the error screen: silence the
-- sounds there, then show it as LÖVE would.
local showError = love.errorhandler or love.errhand
function love.errorhandler(message)
    ombrix.destroy()
    return showError(message)
end
