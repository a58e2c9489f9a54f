-- A small table-driven test runner for the module's Lua functions.
--
-- Each row: { name, function, {arguments...}, expectation } where the
-- expectation is one of
--   results(v1, v2, ...)  the call succeeds with exactly these results
--                         (same count; numbers compared exactly, NaN to NaN)
--   nothing               the call succeeds with no result at all
--   fails(pattern)        the call raises an error matching pattern (plain)
-- and an optional field lastError: the message ombrix.lastError() must give
-- right after the call (false: nil). A row that fails must leave the
-- message of the call before it: the runner sets one first (soundStop(0),
-- which fails with a device and without one and changes nothing) and
-- checks that it is still there.
-- A bare pcall reports a C function's name as '?', so argument errors are
-- matched by "bad argument #n" rather than by the name.
local H = {}
local shell = dofile(arg[0]:gsub("[^/]*$", "") .. "../support/host_shell.lua")
H.execute, H.tmpname, H.windows = shell.execute, shell.tmpname, shell.windows
local unpack = unpack or table.unpack -- a global in 5.1 and LuaJIT only

local passed, failed, skipped = 0, 0, 0

local function pack(...) return { n = select("#", ...), ... } end

local function show(v)
    if type(v) == "string" then return string.format("%q", v) end
    return tostring(v)
end

local function showAll(t)
    local parts = {}
    for i = 1, t.n do parts[i] = show(t[i]) end
    return "(" .. table.concat(parts, ", ") .. ")"
end

local function same(a, b)
    if type(a) == "number" and type(b) == "number" then
        if a ~= a then return b ~= b end
        return a == b
    end
    return a == b
end

H.nothing = { kind = "nothing" }

function H.results(...) return { kind = "results", values = pack(...) } end

function H.fails(pattern) return { kind = "fails", pattern = pattern } end

-- Any result as long as it is exactly one value accepted by test(value).
function H.one(description, test) return { kind = "one", description = description, test = test } end

function H.ok(name) passed = passed + 1 end

-- Counts checks that this run cannot make.
function H.skip(name, count)
    skipped = skipped + (count or 1)
    io.stderr:write("SKIP ", name, "\n")
end

function H.fail(name, why)
    failed = failed + 1
    io.stderr:write("FAIL ", name, ": ", why, "\n")
end

-- Checks one condition outside a table (setup steps, observations).
function H.check(name, cond, why)
    if cond then H.ok(name) else H.fail(name, why or "condition false") end
    return cond
end

local function lastError()
    return ombrix and ombrix.lastError and ombrix.lastError()
end

function H.run(rows)
    for _, row in ipairs(rows) do
        local name, fn, args, expect = row[1], row[2], row[3] or {}, row[4]
        local n = args.n or #args
        local before
        if expect.kind == "fails" and ombrix and ombrix.lastError then
            ombrix.soundStop(0)
            before = ombrix.lastError()
        end
        local r = pack(pcall(fn, unpack(args, 1, n)))
        local after = lastError()
        local ok = table.remove(r, 1)
        r.n = r.n - 1
        if row.lastError ~= nil then
            local want = row.lastError or nil
            if after ~= want then
                H.fail(name, "lastError " .. show(after) .. ", expected " .. show(want))
            else
                H.ok(name .. ": lastError")
            end
        end
        if before ~= nil and after ~= before then
            H.fail(name, "the error changed lastError from " .. show(before) .. " to " .. show(after))
        end
        if expect.kind == "fails" then
            if ok then
                H.fail(name, "expected an error matching " .. show(expect.pattern) ..
                    ", got " .. showAll(r))
            elseif not string.find(tostring(r[1]), expect.pattern, 1, true) then
                H.fail(name, "error " .. show(r[1]) .. " does not contain " .. show(expect.pattern))
            else
                H.ok(name)
            end
        elseif not ok then
            H.fail(name, "unexpected error " .. show(r[1]))
        elseif expect.kind == "nothing" then
            if r.n ~= 0 then H.fail(name, "expected no result, got " .. showAll(r)) else H.ok(name) end
        elseif expect.kind == "one" then
            if r.n ~= 1 or not expect.test(r[1]) then
                H.fail(name, "expected " .. expect.description .. ", got " .. showAll(r))
            else
                H.ok(name)
            end
        else
            local want = expect.values
            local good = r.n == want.n
            for i = 1, want.n do good = good and same(r[i], want[i]) end
            if good then H.ok(name) else H.fail(name, "expected " .. showAll(want) .. ", got " .. showAll(r)) end
        end
    end
end

-- Arguments with holes: H.args(nil, 2) keeps the count.
function H.args(...) return pack(...) end

-- Runs a Lua snippet in a fresh interpreter (the one running this test, or
-- the command in OMBRIX_CHILD_LUA where that one cannot be started by
-- itself: an interpreter for another processor, run by an emulator) and
-- returns its standard output and standard error together, and whether it
-- exited with status 0.
function H.child(code)
    local i = -1
    while arg[i - 1] do i = i - 1 end
    local interp = os.getenv("OMBRIX_CHILD_LUA") or arg[i]
    local file = shell.tmpname()
    local f = assert(io.open(file, "w"))
    f:write(code)
    f:close()
    local output = shell.tmpname()
    local ok = shell.execute(string.format("%s %s >%s 2>&1", interp, file, output))
    local g = assert(io.open(output, "rb"))
    -- Windows' C runtime writes text with CRLF line ends.
    local out = g:read("*a"):gsub("\r\n", "\n")
    g:close()
    os.remove(file)
    os.remove(output)
    return out, ok
end

-- Prints the closing line and exits with the verdict.
function H.finish()
    if skipped > 0 then
        print(string.format("%d passed, %d failed, %d skipped", passed, failed, skipped))
    else
        print(string.format("%d passed, %d failed", passed, failed))
    end
    os.exit(failed == 0 and 0 or 1)
end

return H
