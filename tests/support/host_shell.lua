-- Shell commands and scratch names for the Lua tests, on Linux and on
-- Windows under Wine. There os.execute and io.popen reach cmd.exe, and
-- os.tmpname gives names like "\s1c." in the drive's root. Wine starts a
-- Unix program (Z:\bin\sh, through start) from a Windows one, but it
-- neither waits for it, hands back its output, nor returns its status: the
-- command goes into a script that writes its status into a file, which is
-- waited for here.
-- Paths in commands are Unix paths, which the Windows side opens as they
-- are (Wine maps / to drive Z:).
local M = {}

M.windows = package.config:sub(1, 1) == "\\"

-- Names unique to this process: msvcrt's tmpnam names ("\s1c.") carry the
-- process id. In /tmp, which is there before any command has run.
local made, process = 0, nil
local function scratch()
  process = process or os.tmpname():gsub("[^%w]", "")
  made = made + 1
  return string.format("/tmp/ombrix-lua-%s-%d", process, made)
end

-- A fresh file name (the file is made, empty, as os.tmpname makes it).
function M.tmpname()
  if not M.windows then return os.tmpname() end
  local name = scratch()
  assert(io.open(name, "w")):close()
  return name
end

local function exists(path)
  local f = io.open(path, "r")
  if f then f:close() end
  return f ~= nil
end

-- Runs command under /bin/sh; true when it exits with status 0.
function M.execute(command)
  if not M.windows then
    local status = os.execute(command) -- 0 in 5.1 and LuaJIT, true from 5.2 on
    return status == 0 or status == true
  end
  local base = scratch()
  local script, status = base .. ".sh", base .. ".status"
  -- Binary: text mode on Windows would end the lines with CRLF, which sh reads as part of the line.
  local f = assert(io.open(script, "wb"))
  -- The status file appears whole: written beside it, then renamed.
  f:write("{ ", command, "\n}\necho $? >'", status, ".part' && mv '", status, ".part' '", status, "'\n")
  f:close()
  -- cmd.exe runs no program without an extension itself; start does.
  -- start answers 0 once sh is on its way. Now and then under Wine cmd.exe
  -- could not start start.exe ("File not found.", status 9009): sh never
  -- ran, and waiting for its status took the whole deadline. Such a
  -- launch is safe to try again.
  local launched
  for _ = 1, 3 do
    launched = os.execute('start "" /b Z:\\bin\\sh "' .. script .. '"')
    if launched == 0 or launched == true then break end
  end
  if launched ~= 0 and launched ~= true then
    os.remove(script)
    return false
  end
  local deadline = os.time() + 600
  while not exists(status) do
    if os.time() > deadline then return false end
    -- The module's "sleep" once the script has loaded it; a busy wait before.
    if ombrix and ombrix.sleep then ombrix.sleep(0.002) end
  end
  local g = assert(io.open(status, "r"))
  local code = g:read("*n")
  g:close()
  os.remove(script)
  os.remove(status)
  return code == 0
end

return M
