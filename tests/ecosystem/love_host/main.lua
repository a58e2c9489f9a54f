-- Run by love_host_test.sh as a .love archive holding this file, conf.lua,
-- ombrixRt.so and two sounds. The first run copies the module into the save
-- directory (a module inside the archive cannot be loaded), loads tone.ogg
-- from the archive with sampleFromBytes (whole and streamed) and plays it
-- on the left only, while love.audio plays beep.wav; once both are done it
-- restarts the game. love.quit destroys the device, so the second run
-- finds no device and a new one plays no sound; then it quits.
local runs = tonumber(love.filesystem.read("runs") or "0") + 1
love.filesystem.write("runs", tostring(runs))

local function say(...)
    io.stdout:write(string.format(...), "\n")
    io.stdout:flush()
end

-- The module: from the archive into the save directory, where LÖVE's
-- require finds C modules. Only when it is not there yet: a restart runs
-- in the process that has the copy loaded, which must not be rewritten.
local copy = io.open(love.filesystem.getSaveDirectory() .. "/ombrixRt.so", "rb")
if copy then
    copy:close()
else
    assert(love.filesystem.write("ombrixRt.so", assert(love.filesystem.read("ombrixRt.so"))))
end
require "ombrixRt"

local source, started

function love.load()
    if runs == 2 then
        say("restart: device %s", ombrix.soundActive() == nil and "gone" or "still there")
        assert(ombrix.create(8, 44100, 1024))
        say("restart: %d sounds", ombrix.soundActive())
        love.event.quit()
        return
    end
    assert(ombrix.create(8, 44100, 1024), "no audio output")
    local bytes = assert(love.filesystem.read("tone.ogg"))
    local whole = assert(ombrix.sampleFromBytes(bytes, "ogg"), ombrix.lastError())
    local streamed = assert(ombrix.sampleFromBytes(bytes, "ogg", 1, true), ombrix.lastError())
    bytes = nil
    collectgarbage("collect") -- the streamed sample keeps the string itself
    say("loaded: %s s whole, %s s streamed", ombrix.sampleProperties(whole),
        ombrix.sampleProperties(streamed))
    assert(ombrix.soundPlay(streamed, 1, 0))
    source = love.audio.newSource("beep.wav", "static")
    source:play()
    started = love.timer.getTime()
end

function love.update()
    if runs ~= 1 or not started then return end
    if ombrix.soundActive() == 0 and not source:isPlaying() then
        say("played: %.2f s", love.timer.getTime() - started)
        started = nil
        love.event.quit("restart")
    elseif love.timer.getTime() - started > 20 then
        say("still playing after 20 s")
        love.event.quit(1)
    end
end

-- The device outlives the game's Lua state: without this a restarted game
-- would inherit the sounds still playing.
function love.quit()
    ombrix.destroy()
    say("quit %d", runs)
end
