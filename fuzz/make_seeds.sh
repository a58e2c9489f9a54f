#!/usr/bin/env bash
# Writes the seed corpus of the fuzz programs into DIR/wav, DIR/ogg,
# DIR/flac, DIR/opus and DIR/mp3: small files from sox, ffmpeg, oggenc,
# flac, opusenc and lame, byte-level WAV fixtures, and the hand-built Ogg
# streams kept in fuzz/seeds/ogg.
# Usage: bash fuzz/make_seeds.sh DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out/wav" "$out/ogg" "$out/flac" "$out/opus" "$out/mp3"
w=$out/wav o=$out/ogg f=$out/flac p=$out/opus m=$out/mp3
q() { "$@" >/dev/null 2>&1 || echo "make_seeds: could not run: $*" >&2; }

# WAV from sox: every width, mono and stereo, float, extensible layouts.
q sox -n -r 8000 -c 1 -b 8 "$w/u8-mono.wav" synth 0.01 sine 440
q sox -n -r 22050 -c 2 -b 16 "$w/s16-stereo.wav" synth 0.01 sine 440
q sox -n -r 44100 -c 1 -b 24 "$w/s24-mono.wav" synth 0.005 sine 440
q sox -n -r 48000 -c 2 -b 32 "$w/s32-stereo.wav" synth 0.005 sine 440
q sox -n -r 22050 -c 1 -e floating-point -b 32 "$w/f32-mono.wav" synth 0.005 sine 440
q sox -n -r 22050 -c 2 -e floating-point -b 64 "$w/f64-stereo.wav" synth 0.005 sine 440
q sox -n -r 16000 -c 4 -b 16 "$w/s16-quad.wav" synth 0.005 sine 440
q sox -n -r 11025 -c 1 -b 16 -e a-law "$w/alaw.wav" synth 0.005 sine 440
# ffmpeg writes a LIST chunk before the data.
q ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=0.01 -ac 2 "$w/ffmpeg-list.wav"
q ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=0.01 -c:a pcm_s24le "$w/ffmpeg-s24.wav"

# Byte-level WAV fixtures.
python3 - "$w" <<'PY'
import struct, sys
d = sys.argv[1]
def wav(name, tag=1, ch=1, rate=22050, bits=16, data=b"\x01\x02\x03\x04", claim=None,
        fmt_extra=b"", before_data=b""):
    fmt = struct.pack("<HHIIHH", tag, ch, rate, rate * ch * bits // 8, ch * bits // 8, bits) + fmt_extra
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + before_data
    body += b"data" + struct.pack("<I", len(data) if claim is None else claim) + data
    open(f"{d}/{name}", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
wav("canonical.wav")
wav("lying-size.wav", claim=0xFFFFFFFF)
wav("odd-chunk.wav", before_data=b"junk" + struct.pack("<I", 3) + b"abc\x00")
wav("fmt18.wav", fmt_extra=b"\x00\x00")
wav("zero-channels.wav", ch=0)
wav("bits-12.wav", bits=12)
wav("empty-data.wav", data=b"")
ext = struct.pack("<HHI", 22, 24, 3) + b"\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
wav("extensible-24.wav", tag=0xFFFE, ch=2, bits=24, data=bytes(range(12)), fmt_extra=ext)
open(f"{d}/riff-only.wav", "wb").write(b"RIFF")
PY

# Ogg Vorbis from real encoders, and the hand-built streams.
q sh -c "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.05 sine 440 | oggenc -Q -q -1 -o '$o/oggenc-mono.ogg' -"
q sh -c "sox -n -r 44100 -c 2 -b 16 -t wav - synth 0.05 sine 440 sine 660 | oggenc -Q -o '$o/oggenc-stereo.ogg' -"
q sh -c "sox -n -r 8000 -c 1 -b 16 -t wav - trim 0 0 | oggenc -Q -o '$o/oggenc-empty.ogg' -"
q ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=0.05 -c:a libvorbis "$o/ffmpeg.ogg"
q sox -n -r 16000 -c 1 "$o/sox.ogg" synth 0.05 sine 300
cp "$here"/seeds/ogg/*.ogg "$o/" 2>/dev/null || true
# The kept regression inputs (crafted streams among them) seed the runs too.
cp "$here"/regressions/ogg/*.ogg "$o/" 2>/dev/null || true
# Each kind also seeds the other loader: files come with the wrong name.
cp "$w/s16-stereo.wav" "$o/wav-named-ogg.ogg" 2>/dev/null || true
cp "$o/oggenc-mono.ogg" "$w/ogg-named-wav.wav" 2>/dev/null || true

# FLAC, Opus and MP3 from their encoders: a few shapes each, short.
q sox -n -r 8000 -c 1 -b 8 "$f/u8-mono.flac" synth 0.02 sine 440
q sox -n -r 44100 -c 2 -b 16 "$f/s16-stereo.flac" synth 0.02 sine 440 sine 660
q sox -n -r 96000 -c 2 -b 24 "$f/s24-stereo.flac" synth 0.01 sine 440
q sox -n -r 48000 -c 6 -b 16 "$f/s16-six.flac" synth 0.01 sine 440
q ffmpeg -v error -y -f lavfi -i sine=duration=0.05 -ac 2 -c:a libopus "$p/ffmpeg-stereo.opus"
q sh -c "sox -n -r 48000 -c 1 -b 16 -t wav - synth 0.05 sine 440 | opusenc --quiet - '$p/opusenc-mono.opus'"
q sh -c "sox -n -r 48000 -c 6 -b 16 -t wav - synth 0.03 sine 440 | opusenc --quiet - '$p/opusenc-six.opus'"
q sh -c "sox -n -r 44100 -c 2 -b 16 -t wav - synth 0.05 sine 440 | lame --quiet - '$m/lame-stereo.mp3'"
q sh -c "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.05 sine 440 | lame --quiet -b 64 - '$m/lame-mono.mp3'"
q ffmpeg -v error -y -f lavfi -i sine=duration=0.05 -c:a libmp3lame "$m/ffmpeg-mono.mp3"
