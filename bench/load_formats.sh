#!/bin/sh
# load_formats.sh BUILD_DIR: a generated 10-minute 44.1 kHz stereo tone in
# MP3 (lame), Ogg Vorbis (oggenc), AVI and MOV (ffmpeg, 16-bit PCM) and AIFF
# (sox), each loaded by a fresh kestrova under its own Xvfb: the seconds
# from start until the file is decoded and closed, less the start-up (the
# same for a 0.1 s WAVE file), beside the decoder alone on the same file in
# the same run; and the save of the 10-minute WAVE beside sox copying it.
set -e
. "$(dirname "$0")/lib/common.sh"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
display=":$(cat "$work/display")"
mkdir -p "$work/home"

# Seconds from start until "read_audio_samples" is printed.
load_seconds() {
  : >"$work/err"
  t0=$(now)
  HOME="$work/home" DISPLAY="$display" "$bin" -debug "$1" 2>"$work/err" >/dev/null &
  app_pid=$!
  i=0
  t=
  while [ $i -lt 120000 ]; do
    if grep -q "^read_audio_samples" "$work/err"; then t=$(elapsed "$t0" "$(now)"); break; fi
    if grep -q "^error(" "$work/err"; then grep "^error(" "$work/err" >&2; break; fi
    # A program that ended (no display, a crash) prints nothing more.
    if ! kill -0 "$app_pid" 2>/dev/null; then tail -3 "$work/err" >&2; break; fi
    sleep 0.005
    i=$((i + 1))
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  echo "${t:-0}"
}

timed() {
  t0=$(now)
  "$@" >/dev/null 2>&1 || true
  elapsed "$t0" "$(now)"
}

wav="$work/tone.wav"
sox -n -r 44100 -c 2 -b 16 "$wav" synth 600 sine 300-3000 sine 500-9000 gain -3
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.1 sine 1000
lame --quiet "$wav" "$work/tone.mp3"
oggenc -Q -o "$work/tone.ogg" "$wav"
# The AVI reader wants a video stream first: a tiny one.
video="-f lavfi -i testsrc=size=16x16:rate=1"
ffmpeg -y -loglevel error $video -i "$wav" -map 0:v -map 1:a -shortest -c:v mjpeg -c:a pcm_s16le "$work/tone.avi"
ffmpeg -y -loglevel error $video -i "$wav" -map 0:v -map 1:a -shortest -c:v mjpeg -c:a pcm_s16be "$work/made.mov"
# The movie's first atoms ("ftyp", "wide") become part of one "mdat".
python3 - "$work/made.mov" "$work/tone.mov" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
f = struct.unpack('>I', b[0:4])[0]; w = struct.unpack('>I', b[f:f + 4])[0]; m = struct.unpack('>I', b[f + w:f + w + 4])[0]
b[0:8] = struct.pack('>I', f + w + m) + b'mdat'
open(sys.argv[2], 'wb').write(b)
PY
sox "$wav" "$work/tone.aiff"

# On a shared machine single runs scatter: RUNS=N (default 1) runs each
# measurement N times, interleaved, and reports the medians.
runs=${RUNS:-1}
median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
: >"$work/startups"
r=0
while [ $r -lt "$runs" ]; do load_seconds "$work/short.wav" >>"$work/startups"; r=$((r + 1)); done
startup=$(median <"$work/startups")
printf '%-6s %-12s %-12s %-8s %s\n' format "load (s)" "decoder (s)" ratio "(start-up ${startup} s taken out; median of ${runs})"
for f in mp3 ogg avi mov aiff; do
  file="$work/tone.$f"
  : >"$work/refs"
  : >"$work/loads"
  r=0
  while [ $r -lt "$runs" ]; do
    case $f in
      mp3) echo "$(timed sh -c "mpg123 -s -q -y - <'$file' >/dev/null")" >>"$work/refs" ;;
      ogg) echo "$(timed sh -c "ogg123 -q -d raw -f - - <'$file' >/dev/null")" >>"$work/refs" ;;
      avi|mov) echo "$(timed ffmpeg -loglevel error -i "$file" -map 0:a -f s16le -y /dev/null)" >>"$work/refs" ;;
      aiff) echo "$(timed sox "$file" -n stats)" >>"$work/refs" ;;
    esac
    load_seconds "$file" >>"$work/loads"
    r=$((r + 1))
  done
  ref=$(median <"$work/refs")
  load=$(echo "$(median <"$work/loads") $startup" | awk '{printf "%.3f", $1 - $2}')
  printf '%-6s %-12s %-12s %-8s\n' "$f" "$load" "$ref" "$(echo "$load $ref" | awk '{printf "%.2f", $1 / $2}')"
done
# Saving: the 10-minute stereo WAVE loaded, everything selected (Alt+A) and
# saved through "save selection as ..." (Alt+S, the same writer as "save file
# as ..." over the whole data): from the Return in the dialog until the
# written file has all its bytes, beside sox copying the same file.
save_seconds() {
  out="$work/saved.wav"
  rm -f "$out"
  : >"$work/err"
  HOME="$work/home" DISPLAY="$display" "$bin" -debug "$wav" 2>"$work/err" >/dev/null &
  app_pid=$!
  i=0
  while [ $i -lt 12000 ] && ! grep -q "^read_audio_samples" "$work/err"; do sleep 0.01; i=$((i + 1)); done
  w=$(DISPLAY="$display" timeout 20 xdotool search --sync --onlyvisible --name '^kestrova' | head -1)
  t=
  if [ -n "$w" ]; then
    DISPLAY="$display" xdotool mousemove --window "$w" 100 100 2>/dev/null || true
    DISPLAY="$display" xdotool key --window "$w" alt+a 2>/dev/null || true
    DISPLAY="$display" xdotool key --window "$w" alt+s 2>/dev/null || true
    dialog=$(DISPLAY="$display" timeout 20 xdotool search --sync --onlyvisible --name '^save selection as' | head -1)
    if [ -n "$dialog" ]; then
      # Without a window manager the keys go where the pointer is.
      DISPLAY="$display" xdotool mousemove --window "$dialog" 5 5 2>/dev/null || true
      DISPLAY="$display" xdotool key --window "$dialog" End 2>/dev/null || true
      DISPLAY="$display" xdotool key --window "$dialog" --repeat 300 --delay 0 BackSpace 2>/dev/null || true
      DISPLAY="$display" xdotool type --window "$dialog" "$out" 2>/dev/null || true
      want=$((44 + 600 * 44100 * 4))
      t0=$(now)
      DISPLAY="$display" xdotool key --window "$dialog" Return 2>/dev/null || true
      i=0
      while [ $i -lt 20000 ]; do
        [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -ge "$want" ] && { t=$(elapsed "$t0" "$(now)"); break; }
        sleep 0.002
        i=$((i + 1))
      done
    fi
  fi
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  echo "${t:-?}"
}
saved=$(save_seconds)
copied=$(timed sox "$wav" "$work/copy.wav")
echo "save of the 10-minute stereo WAVE: ${saved} s    sox copy ${copied} s    ratio $(echo "${saved} ${copied}" | awk '{printf "%.2f", ($2 > 0 && $1 != "?" ? $1 / $2 : 0)}')"
