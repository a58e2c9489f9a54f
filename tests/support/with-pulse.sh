#!/usr/bin/env bash
# Runs a command against a private, headless PulseAudio server.
#
#   with-pulse.sh [--rate R] [--latency-msec MS] [--timeout SECS] [--keep DIR] -- CMD ARGS...
#
# The server gets a runtime directory of its own, one null sink "ombrix" at
# rate R (default 48000) that is the default sink at 100% volume, and an
# anonymous native socket. A silent pacat stays connected for the whole run:
# an idle null sink sleeps in blocks of up to two seconds, and a stream that
# connects to it then stalls that long. CMD sees PULSE_RUNTIME_PATH,
# PULSE_SERVER, OMBRIX_SINK, OMBRIX_PULSE_DIR and OMBRIX_PULSE_PID (the
# server's pid); its exit status is returned.
# Server and keepalive are stopped by pid on every way out (also when this
# script is killed: they carry a parent-death signal), so any number of
# instances can run side by side.
set -uo pipefail

rate=48000
latency_ms=10
timeout_s=0
keep_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --rate) rate=$2; shift 2 ;;
    --latency-msec) latency_ms=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --keep) keep_dir=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "with-pulse.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: with-pulse.sh [--rate R] [--timeout S] -- CMD ARGS..." >&2; exit 2; }

# Directories left by an instance that was killed outright: their owner is gone.
for old in /tmp/ombrix-pa.*/owner; do
  [ -f "$old" ] || continue
  owner=$(cat "$old" 2>/dev/null)
  [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null && rm -rf "${old%/owner}"
done
# Unix socket paths are limited to 108 bytes: keep the directory short.
dir=$(mktemp -d /tmp/ombrix-pa.XXXXXX) || exit 1
echo $$ >"$dir/owner"
server_pid=
keep_pid=

cmd_pid=

cleanup() {
  local pid
  [ -n "$cmd_pid" ] && kill -TERM "$cmd_pid" 2>/dev/null
  for pid in $keep_pid $server_pid; do
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in $keep_pid $server_pid; do
    # Bounded wait, then the hard way.
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  keep_pid= server_pid=
  if [ -n "$keep_dir" ]; then
    mkdir -p "$keep_dir" && cp "$dir"/server.log "$keep_dir"/ 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server and CMD run at a better priority than the rest where that is
# allowed (as root, as in CI): like a desktop's audio server and player,
# they then keep up while other tests build or run beside them, and a
# stream that runs dry says something about the program rather than about
# the machine's load. Elsewhere they run as they are.
# (The server sets its own nice level, -11, when asked for a high priority;
# asked for none, it resets it to 0.)
boost=() high_priority=no
if [ "${OMBRIX_PULSE_BOOST:-1}" = 1 ] && [ "$(nice -n -10 nice 2>/dev/null)" = $(($(nice) - 10)) ]; then
  boost=(nice -n -10) high_priority=yes
fi

# The server runs as root here; it only warns about that. Its home, config
# and state all live in the private directory so that nothing of the
# caller's (or of another instance) is read or written.
mkdir -p "$dir/home" "$dir/state"
printf 'autospawn = no\n' >"$dir/client.conf"
(
  export HOME=$dir/home XDG_CONFIG_HOME=$dir/home XDG_RUNTIME_DIR=$dir \
         PULSE_RUNTIME_PATH=$dir PULSE_STATE_PATH=$dir/state PULSE_CLIENTCONFIG=$dir/client.conf
  unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
  exec setpriv --pdeathsig TERM pulseaudio -n --daemonize=no --system=no --use-pid-file=no \
    --exit-idle-time=-1 --disallow-exit --disallow-module-loading=no \
    --high-priority=$high_priority --realtime=no --disable-shm=yes --no-cpu-limit \
    --log-target="file:$dir/server.log" --log-level=notice \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    -L "module-null-sink sink_name=ombrix rate=$rate channels=2 format=s16le" \
    </dev/null >/dev/null 2>&1
) &
server_pid=$!

export PULSE_RUNTIME_PATH=$dir
export PULSE_SERVER=unix:$dir/native
export PULSE_CLIENTCONFIG=$dir/client.conf
export PULSE_COOKIE=$dir/cookie
export OMBRIX_SINK=ombrix
export OMBRIX_PULSE_DIR=$dir
export OMBRIX_PULSE_PID=$server_pid

ready=0
for _ in $(seq 200); do # up to 20 s on a loaded machine
  kill -0 "$server_pid" 2>/dev/null || break
  if pactl info >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.1
done
if [ $ready -ne 1 ]; then
  echo "with-pulse.sh: the private PulseAudio did not come up" >&2
  cat "$dir/server.log" >&2 2>/dev/null
  exit 1
fi
pactl set-default-sink ombrix >/dev/null 2>&1
pactl set-sink-volume ombrix 100% >/dev/null 2>&1
pactl set-sink-mute ombrix 0 >/dev/null 2>&1

setpriv --pdeathsig TERM pacat --playback --raw --format=s16le --rate="$rate" --channels=2 \
  --latency-msec="$latency_ms" --client-name=ombrix-keepalive --stream-name=keepalive \
  </dev/zero >/dev/null 2>&1 &
keep_pid=$!

# Wait until the keepalive stream is really connected, so CMD meets a
# running sink.
for _ in $(seq 100); do
  pactl list short sink-inputs 2>/dev/null | grep -q . && break
  sleep 0.05
done

# CMD runs in the background so that a signal to this script is handled at
# once (and passed on) rather than after CMD has finished; fd 3 keeps our
# stdin for it.
exec 3<&0
if [ "$timeout_s" != 0 ]; then
  setpriv --pdeathsig TERM "${boost[@]}" timeout --kill-after=5 "$timeout_s" "$@" <&3 3<&- &
else
  setpriv --pdeathsig TERM "${boost[@]}" "$@" <&3 3<&- &
fi
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=
exit $status
