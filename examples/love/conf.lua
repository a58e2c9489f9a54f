-- LÖVE's settings for the example game. The identity names the save
-- directory, where a game shipped as a .love copies the module.
function love.conf(t)
    t.identity = "ombrix-example"
    t.window.title = "ombrix in LÖVE"
    t.window.width, t.window.height = 480, 160
end
