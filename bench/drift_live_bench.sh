#!/bin/sh
# drift_live_bench.sh BUILD_DIR: kestrova fed unpaced on standard input (a
# generated 44.1 kHz mono 16-bit sweep, 2048-point transform, slide 108, all
# workers) with the beam off, with a 64-slice beam at a fixed drift rate and
# with a 64-slice auto-drift beam. Reports lines per second and the real-time
# factor of each; goals: fixed drift at least 0.6 of the beam-off lines per
# second, auto drift at least 10x real time. Start-up is taken out by timing
# a short stream the same way.
set -e
. "$(dirname "$0")/lib/common.sh"
seconds=${DRIFT_BENCH_SECONDS:-60}
threads=${DRIFT_BENCH_THREADS:-$(nproc)}

sox -n -r 44100 -c 1 -b 16 -e signed -t raw "$work/long.raw" synth "$seconds" sine 300-3000 gain -3
sox -n -r 44100 -c 1 -b 16 -e signed -t raw "$work/short.raw" synth 1 sine 1000 gain -3

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
display=":$(cat "$work/display")"
mkdir -p "$work/home"

# Seconds from start until the stream is used up (the reader's trace shows
# its first empty read at the end of the stream).
run_stream() {
  : >"$work/err"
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

# Lines per second of a run (long and short stream times).
lines_per_second() {
  echo "$1 $2 $seconds" | awk '{t = $1 - $2; if (t <= 0) print 0; else printf "%.0f", int($3 * 44100 / 108) / t}'
}
report() {
  echo "$2 $3 $seconds $threads $1" | awk '{
    t = $1 - $2;
    if (t <= 0) { printf "beam %s: timing failed\n", $5; exit }
    printf "beam %-10s %d s stream, %d workers: %8.0f lines/s, %6.1f x real time\n", $5, $3, $4,
      int($3 * 44100 / 108) / t, $3 / t;
  }'
}

beam="-driftintegrator.beamslices 64"
short_off=$(run_stream "$work/short.raw")
long_off=$(run_stream "$work/long.raw")
short_fixed=$(run_stream "$work/short.raw" $beam -driftintegrator.driftrate 1000000)
long_fixed=$(run_stream "$work/long.raw" $beam -driftintegrator.driftrate 1000000)
short_auto=$(run_stream "$work/short.raw" $beam -driftintegrator.auto_drift)
long_auto=$(run_stream "$work/long.raw" $beam -driftintegrator.auto_drift)
report off "$long_off" "$short_off"
report fixed "$long_fixed" "$short_fixed"
report auto "$long_auto" "$short_auto"
off=$(lines_per_second "$long_off" "$short_off")
fixed=$(lines_per_second "$long_fixed" "$short_fixed")
echo "$fixed $off" | awk '{ if ($2 > 0) printf "  fixed / off        %6.2f (goal at least 0.60)\n", $1 / $2 }'
