#!/bin/sh
# load_bench.sh BUILD_DIR: loading generated 16-bit WAV files into a fresh
# kestrova under its own Xvfb, each in one run beside sox:
#   a 10-minute 44.1 kHz mono file at 2048 points,
#   a 1-hour 44.1 kHz stereo file at 8192 points (635 MB; needs the room),
# with, per file:
#   load      start until the file is decoded and closed
#   history   start until the whole spectrogram history is computed (the
#             process stops using CPU)
#   sox stats decode of the same file ("sox FILE -n stats")
#   sox spect a spectrogram of the same file ("sox FILE -n spectrogram -x 3000 -y 1025")
#   phases    the program's own "-debug" trace of the load (ms since exec)
#   floor     the engine alone: window, transform and power of every line of
#             the file on one core (line_bench --floor), nothing drawn
# plus the CPU seconds of the program and of the X server over the load, the
# program's peak RSS, the X server's RSS growth and their sum.
set -e
. "$(dirname "$0")/lib/common.sh"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
display=":$(cat "$work/display")"
mkdir -p "$work/home"

# measure NAME FILE FFTSIZE TRANSFORMS: prints the figures of one file
# (TRANSFORMS: its whole history's transforms, all channels).
measure() {
  name=$1 file=$2 size=$3 transforms=$4
  floor=
  [ -x "$build/bench/line_bench" ] && floor=$("$build/bench/line_bench" --floor "$transforms" "$size")
  t0=$(now); sox "$file" -n stats 2>/dev/null; sox_stats=$(elapsed "$t0" "$(now)")
  t0=$(now); sox "$file" -n spectrogram -x 3000 -y 1025 -o "$work/sox.png"; sox_spect=$(elapsed "$t0" "$(now)")
  # The X server first finishes with the last client (freeing a picture of
  # hundreds of megabytes takes it a while): idle for 0.2 s, 5 s at most.
  j=0 xlast=$(cpu_ticks "$xvfb_pid") xidle=0
  while [ $xidle -lt 10 ] && [ $j -lt 250 ]; do
    sleep 0.02
    xc=$(cpu_ticks "$xvfb_pid")
    if [ "$xc" = "$xlast" ]; then xidle=$((xidle + 1)); else xidle=0; xlast=$xc; fi
    j=$((j + 1))
  done
  x_before=$(rss_kb "$xvfb_pid")
  x_cpu_before=$(cpu_ticks "$xvfb_pid")
  t0=$(now)
  HOME="$work/home" DISPLAY="$display" "$bin" -debug -fftsize "$size" "$file" 2>"$work/err" >/dev/null &
  app_pid=$!
  load=
  i=0
  while [ $i -lt 120000 ]; do
    if grep -q "^read_audio_samples" "$work/err"; then load=$(elapsed "$t0" "$(now)"); break; fi
    sleep 0.005
    i=$((i + 1))
  done
  # Idle: no CPU used over half a second; the history ended at the last use.
  last=$(cpu_ticks "$app_pid"); idle_since=$(now); history=
  while kill -0 "$app_pid" 2>/dev/null; do
    sleep 0.02
    c=$(cpu_ticks "$app_pid")
    if [ "$c" != "$last" ]; then last=$c; idle_since=$(now); continue; fi
    if [ "$(elapsed "$idle_since" "$(now)" | awk '{print ($1 >= 0.5)}')" = 1 ]; then
      history=$(elapsed "$t0" "$idle_since"); break
    fi
  done
  peak=$(hwm_kb "$app_pid")
  app_cpu=$(cpu_ticks "$app_pid")
  x_after=$(rss_kb "$xvfb_pid")
  x_cpu=$(($(cpu_ticks "$xvfb_pid") - x_cpu_before))
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  echo "== $name, -fftsize $size"
  grep -E "^(open_audio_file|read_audio_samples|allocate_buffers|error|load phase)" "$work/err" || true
  echo "load (file closed)       ${load:-?} s    sox stats ${sox_stats} s    ratio $(echo "${load:-0} $sox_stats" | awk '{printf "%.2f", $1 / $2}')"
  echo "whole history (idle)     ${history:-?} s    sox spectrogram ${sox_spect} s    ratio $(echo "${history:-0} $sox_spect" | awk '{printf "%.2f", $1 / $2}')"
  echo "engine floor (1 core)    ${floor:-?} s    whole history / floor $(echo "${history:-0} ${floor:-0}" | awk '{printf "%.1f", ($2 > 0 ? $1 / $2 : 0)}')"
  echo "CPU seconds              kestrova $(echo "$app_cpu" | awk '{printf "%.2f", $1 / 100}')    X server $(echo "$x_cpu" | awk '{printf "%.2f", $1 / 100}')"
  echo "kestrova peak RSS        $((peak / 1024)) MB"
  echo "X server RSS growth      $(((x_after - x_before) / 1024)) MB"
  # The history picture is in the program's memory when it shares it with
  # the server, in the server's when not: the sum is what the load costs.
  echo "program + X server       $(((peak + x_after - x_before) / 1024)) MB"
  last_history=${history:-0}
}

file="$work/ten_minutes.wav"
sox -n -r 44100 -c 1 -b 16 "$file" synth 600 sine 300-3000 gain -3
measure "10 minutes, mono" "$file" 2048 $((600 * 44100 / 2048))
ten=$last_history
rm -f "$file"

file="$work/one_hour.wav"
if sox -n -r 44100 -c 2 -b 16 "$file" synth 3600 sine 300-3000 sine 500-9000 gain -3 2>/dev/null; then
  measure "1 hour, stereo" "$file" 8192 $((2 * 3600 * 44100 / 8192))
  echo "1 hour / 10 minutes whole history: $(echo "$last_history $ten" | awk '{printf "%.2f", ($2 > 0 ? $1 / $2 : 0)}') (6 is linear)"
else
  echo "== 1 hour, stereo: no room for the 635 MB file in $work"
fi
