-- The editor annotations name exactly the functions that the module
-- registers, each with the parameters a script passes by position, and each
-- documented with a ---@param line per parameter.
--   lua5.1 annotations_test.lua TYPES_FILE     (module on LUA_CPATH)
local path = assert(arg[1], "usage: annotations_test.lua TYPES_FILE")

require "ombrixRt"
local real = ombrix

-- Run the annotation file in a sandbox: it must be plain Lua that builds
-- a table "ombrix" of functions and returns it.
local env = {}
local chunk
if setfenv then -- 5.1 and LuaJIT
  chunk = assert(loadfile(path))
  setfenv(chunk, env)
else
  chunk = assert(loadfile(path, "t", env))
end
local returned = chunk()
local declared = assert(env.ombrix, "the annotation file defines no global ombrix")
assert(returned == declared, "the annotation file must return the ombrix table, so require finds it")

local failures = {}
local function fail(fmt, ...) failures[#failures + 1] = string.format(fmt, ...) end

local function sorted(t)
  local names = {}
  for name in pairs(t) do names[#names + 1] = name end
  table.sort(names)
  return names
end
for _, name in ipairs(sorted(real)) do
  if type(declared[name]) ~= "function" then fail("%s is registered but not annotated", name) end
end
for _, name in ipairs(sorted(declared)) do
  if type(real[name]) ~= "function" then fail("%s is annotated but not registered", name) end
end

-- The positions each function reads.
local arity = {
  create = 4, destroy = 0, loaderAvailable = 1, volume = 3, sleep = 1,
  sampleFromFile = 3, sampleFromBytes = 4, sampleFromMemory = 3, sampleDestroy = 1, sampleProperties = 1,
  soundPlay = 6, soundLoop = 6, soundUpdate = 6, soundStop = 2, soundPause = 2,
  soundResume = 2, soundActive = 0, lastError = 0, soundPosition = 1, soundSeek = 2,
  soundHandle = 1,
}
local n = 0
for _ in pairs(arity) do n = n + 1 end

-- Read the text: the ---@param names above each "function ombrix.NAME(...)".
local text = assert(io.open(path)):read("*a")
assert(text:match("^%-%-%-@meta"), "the file must start with ---@meta")
local params = {}
local seen = {}
for line in (text .. "\n"):gmatch("([^\n]*)\n") do
  local p = line:match("^%-%-%-@param%s+([%w_]+)")
  if p then params[#params + 1] = p end
  local name, list = line:match("^function%s+ombrix%.([%w_]+)%s*%(([^)]*)%)")
  if name then
    seen[name] = true
    local args = {}
    for a in list:gmatch("[%w_]+") do args[#args + 1] = a end
    if arity[name] and #args ~= arity[name] then
      fail("%s takes %d parameters in the annotations, the module reads %d", name, #args, arity[name])
    end
    if table.concat(args, ",") ~= table.concat(params, ",") then
      fail("%s: ---@param lines (%s) do not match its parameters (%s)", name,
           table.concat(params, ","), table.concat(args, ","))
    end
    params = {}
  elseif not line:match("^%-%-%-") then
    params = {}
  end
end
for name in pairs(arity) do
  if not seen[name] then fail("%s has no 'function ombrix.%s(...)' line", name, name) end
end

if #failures > 0 then
  io.stderr:write(table.concat(failures, "\n"), "\n")
  os.exit(1)
end
print("annotations match the module's " .. n .. " functions")
