-- The host test's game: no window worth seeing, no modules it does not use.
function love.conf(t)
    t.identity = "ombrix-love-host"
    t.window.width, t.window.height = 64, 64
    t.modules.joystick = false
    t.modules.physics = false
end
