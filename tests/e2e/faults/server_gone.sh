#!/usr/bin/env bash
# Kills the private PulseAudio while a script plays, then brings it back
# on the same socket: the script must keep running, its stream stop by
# itself (a line or two on stderr, little CPU time: the Lua side measures
# its own), every call return in bounded time, "destroy" work, and a later
# "create" open a new device.
# Usage: server_gone.sh LUA [ARGS...]  (the interpreter command, perhaps
# behind env; LUA_CPATH must find ombrixRt.so)
set -uo pipefail
lua=("$@")
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/ombrix-fault.XXXXXX) || exit 1
server_pid= keep_pid= lua_pid=
cleanup() {
  local pid
  for pid in $lua_pid $keep_pid $server_pid; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/home" "$dir/state"
printf 'autospawn = no\n' >"$dir/client.conf"
export PULSE_RUNTIME_PATH=$dir PULSE_SERVER=unix:$dir/native PULSE_CLIENTCONFIG=$dir/client.conf \
       PULSE_COOKIE=$dir/cookie OMBRIX_FAULT_DIR=$dir OMBRIX_CLK_TCK=$(getconf CLK_TCK)

start_server() {
  rm -f "$dir/native"
  (
    export HOME=$dir/home XDG_CONFIG_HOME=$dir/home XDG_RUNTIME_DIR=$dir PULSE_STATE_PATH=$dir/state
    unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
    exec setpriv --pdeathsig TERM pulseaudio -n --daemonize=no --system=no --use-pid-file=no \
      --exit-idle-time=-1 --disallow-exit --high-priority=no --realtime=no --disable-shm=yes \
      --no-cpu-limit --log-target="file:$dir/server.log" --log-level=notice \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
      -L "module-null-sink sink_name=ombrix rate=44100 channels=2 format=s16le" \
      </dev/null >/dev/null 2>&1
  ) &
  server_pid=$!
  for _ in $(seq 200); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { echo "server_gone: PulseAudio did not start" >&2; exit 1; }
  pactl set-default-sink ombrix >/dev/null 2>&1
  # Keeps the null sink awake (an idle one stalls new streams).
  setpriv --pdeathsig TERM pacat --playback --raw --format=s16le --rate=44100 --channels=2 \
    --latency-msec=10 </dev/zero >/dev/null 2>&1 &
  keep_pid=$!
}

wait_file() { # name, seconds
  local i
  for i in $(seq $(($2 * 20))); do
    [ -e "$dir/$1" ] && return 0
    kill -0 "$lua_pid" 2>/dev/null || { echo "server_gone: the script ended before '$1'" >&2; return 1; }
    sleep 0.05
  done
  echo "server_gone: no '$1' within $2 s: the script hangs" >&2
  return 1
}

start_server
"${lua[@]}" "$here/server_gone.lua" >"$dir/steps" 2>"$dir/stderr" &
lua_pid=$!

fail() { echo "server_gone: $*" >&2; cat "$dir/steps" "$dir/stderr" >&2; exit 1; }
wait_file playing 20 || fail "never played"
kill -KILL "$server_pid" "$keep_pid"
wait "$server_pid" "$keep_pid" 2>/dev/null
server_pid= keep_pid=
touch "$dir/killed"
wait_file destroyed 20 || fail "calls or destroy hung without a server"
start_server
touch "$dir/restarted"
for _ in $(seq 400); do kill -0 "$lua_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$lua_pid" 2>/dev/null && fail "no exit within 20 s of the server's return"
wait "$lua_pid"
status=$?
lua_pid=
[ $status -eq 0 ] || fail "the script exited with status $status"
grep -q '^step done' "$dir/steps" || fail "the script did not finish"
# One message for the lost stream; a few lines of slack for whatever the
# library says about the server's return, but no line per buffer.
lines=$(wc -l <"$dir/stderr")
[ "$lines" -le 5 ] || fail "$lines lines on stderr"
cat "$dir/steps"
echo "--- what the library said:"; sort "$dir/stderr" | uniq -c | head -20
echo "1 passed, 0 failed"
