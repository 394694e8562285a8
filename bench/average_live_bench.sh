#!/bin/sh
# average_live_bench.sh BUILD_DIR: kestrova fed unpaced on standard input (a
# generated 44.1 kHz mono 16-bit stream, 2048-point transform, slide 108, all
# workers) under its own Xvfb, once plain and once with the average window
# collecting ("-average", which collects live) and the histogram window
# counting ("-histogram"). Reports the lines per second of both; start-up
# (longer with the windows, and overlapping the first lines) is taken out by
# timing a stream of half the length the same way and using the difference.
# Goal: the run with both windows at least 0.85x the lines per second of the
# plain one.
set -e
. "$(dirname "$0")/lib/common.sh"
seconds=${LIVE_BENCH_SECONDS:-60}
threads=${LIVE_BENCH_THREADS:-$(nproc)}

sox -n -r 44100 -c 1 -b 16 -e signed -t raw "$work/long.raw" synth "$seconds" sine 300-3000 gain -3
half=$((seconds / 2))
sox -n -r 44100 -c 1 -b 16 -e signed -t raw "$work/short.raw" synth "$half" sine 300-3000 gain -3

# Room beside the main window, so neither window hides any of its drawing.
Xvfb -displayfd 3 -screen 0 2600x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
display=":$(cat "$work/display")"

# Seconds from start until the stream is used up (the reader's trace shows
# its first empty read at the end of the stream). Each run starts from the
# default settings.
run_stream() {
  : >"$work/err"
  rm -rf "$work/home"
  mkdir -p "$work/home"
  stream=$1
  shift
  t0=$(now)
  HOME="$work/home" DISPLAY="$display" "$bin" -stdin -samplerate 44100 -fftsize 2048 -slidesize 108 \
    -threads "$threads" -debugfragments "$@" <"$stream" 2>"$work/err" >/dev/null &
  app_pid=$!
  i=0
  t=
  while [ $i -lt 120000 ]; do
    if grep -q "^   0 0$" "$work/err"; then t=$(elapsed "$t0" "$(now)"); break; fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.005
    i=$((i + 1))
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  echo "${t:-nan}"
}

samples=$(((seconds - half) * 44100))
[ -n "$AVERAGE_LIVE_DEBUG" ] && set -x
short_plain=$(run_stream "$work/short.raw")
long_plain=$(run_stream "$work/long.raw")
windows="-average -average.geometry 1024x410+1300+0 -histogram -histogram.geometry 512x256+1300+500"
short_windows=$(run_stream "$work/short.raw" $windows)
long_windows=$(run_stream "$work/long.raw" $windows)
echo "$samples $long_plain $short_plain $long_windows $short_windows $threads $seconds" | awk '{
  lines = int($1 / 108); a = $2 - $3; b = $4 - $5;
  if (a <= 0 || b <= 0) { print "average live: timing failed"; exit }
  printf "live stdin, %d s stream, %d workers\n", $7, $6;
  printf "  plain                          %10.0f lines per second\n", lines / a;
  printf "  average collecting + histogram %10.0f lines per second\n", lines / b;
  printf "  ratio                          %10.2f (goal at least 0.85)\n", a / b;
}'
