#!/bin/sh
# live_bench.sh BUILD_DIR: kestrova fed unpaced on standard input (a generated
# 44.1 kHz mono 16-bit stream, 2048-point transform, slide 108, all workers)
# under its own Xvfb. Reports sustained lines per second and the real-time
# factor at 44.1 kHz, beside `cat` of the same stream to /dev/null (the I/O
# floor). Start-up is taken out by timing a short stream the same way. The
# stream runs twice: without the spectrum panel ("-spectrum_off") and with
# the rulers hidden (Alt+r, as a user hides them: no option does), and with
# the panel, peak hold and its grid ("-peakhold") and the rulers shown. The
# stream waits in a FIFO until the window is ready, so the key lands before
# the first sample. Goal: the panel run at least 0.9x the lines per second
# of the run without it.
set -e
. "$(dirname "$0")/lib/common.sh"
seconds=${LIVE_BENCH_SECONDS:-120}
threads=${LIVE_BENCH_THREADS:-$(nproc)}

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
# With "norulers" first, Alt+r hides the rulers before the stream flows.
shell_width() { xwininfo -display "$display" -id "$1" 2>/dev/null | awk '/Width:/ {print $2}'; }
run_stream() {
  : >"$work/err"
  stream=$1
  shift
  hide=
  if [ "$1" = norulers ]; then hide=1; shift; fi
  rm -f "$work/fifo" "$work/go"
  mkfifo "$work/fifo"
  (while [ ! -e "$work/go" ]; do sleep 0.01; done; cat "$stream") >"$work/fifo" &
  writer_pid=$!
  HOME="$work/home" DISPLAY="$display" "$bin" -stdin -samplerate 44100 -fftsize 2048 -slidesize 108 \
    -threads "$threads" -debugfragments "$@" <"$work/fifo" 2>"$work/err" >/dev/null &
  app_pid=$!
  w=$(DISPLAY="$display" xdotool search --sync --onlyvisible --name '^kestrova' 2>/dev/null | head -1)
  if [ -n "$hide" ] && [ -n "$w" ]; then
    before=$(shell_width "$w")
    DISPLAY="$display" xdotool mousemove --window "$w" 100 100 key alt+r
    i=0
    while [ "$(shell_width "$w")" = "$before" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i + 1)); done
    [ "$(shell_width "$w")" != "$before" ] || echo "rulers still shown" >&2
  fi
  t0=$(now)
  : >"$work/go"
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
  kill "$writer_pid" 2>/dev/null || true
  wait "$writer_pid" 2>/dev/null || true
  app_pid=
  echo "${t:-nan}"
}

t0=$(now); cat "$work/long.raw" >/dev/null; cat_time=$(elapsed "$t0" "$(now)")
samples=$((seconds * 44100))

report() {
  echo "$samples $2 $3 $cat_time $threads $seconds $1" | awk '{
    lines = int($1 / 108); t = $2 - $3;
    if (t <= 0) { print "live stdin: timing failed"; exit }
    printf "live stdin %s, %d s stream, %d workers: %.3f s after start-up (%.3f s start-up)\n", $7, $6, $5, t, $3;
    printf "  lines per second   %10.0f\n", lines / t;
    printf "  real-time factor   %10.1f x (44.1 kHz)\n", $6 / t;
    printf "  cat to /dev/null   %10.3f s (%.0f x real time)\n", $4, ($4 > 0 ? $6 / $4 : 0);
  }'
}

short_off=$(run_stream "$work/short.raw" norulers -spectrum_off)
long_off=$(run_stream "$work/long.raw" norulers -spectrum_off)
short_on=$(run_stream "$work/short.raw" -peakhold)
long_on=$(run_stream "$work/long.raw" -peakhold)
report "without-panel-and-rulers" "$long_off" "$short_off"
report "with-panel-peak-hold-and-rulers" "$long_on" "$short_on"
echo "$long_off $short_off $long_on $short_on" | awk '{
  a = $1 - $2; b = $3 - $4;
  if (a > 0 && b > 0) printf "  panel / no panel   %10.2f (goal at least 0.90)\n", a / b;
}'
