#!/bin/sh
# live_windows_bench.sh BUILD_DIR: lines per second of the live spectrogram
# with analysis windows open, each beside a reference run of the same round.
# kestrova is fed unpaced on standard input (44.1 kHz mono 16-bit, 2048-point
# transform, slide 108, all workers) under its own Xvfb.
#
# Lines are counted as the program draws them, not from the stream: with
# windows open the reader can reach the end of the stream long before the
# lines are done, so the end-of-stream trace times nothing. "-debugcadence"
# prints, at every display flush, the lines scrolled in since the last one;
# their sum, sampled while the run goes, gives the lines drawn and when.
# The rate is taken from the first line drawn to the last (start-up out);
# lines per CPU second (the program's user + system time over the same span,
# all threads) is less swayed by other work on a shared machine.
#
# Cases (each round runs them back to back; the machine may be shared, so the
# load average is printed beside every figure):
#   reference   the defaults (spectrum panel shown)
#   measure     every measurement window and "-waveform" open (goal >= 0.80)
#   average     "-average" collecting and "-histogram" shown (goal >= 0.85)
#   no-panel    "-spectrum_off": reference / no-panel is the panel's cost
#               (goal >= 0.90)
set -e
. "$(dirname "$0")/lib/common.sh"
seconds=${LIVE_WINDOWS_SECONDS:-120}
rounds=${LIVE_WINDOWS_ROUNDS:-3}
threads=${LIVE_WINDOWS_THREADS:-$(nproc)}

measurements="primary_Hz primary_dB primary_PSD secondary_Hz secondary_dB secondary_PSD delta_Hz delta_dB
  delta_PSD fundamental_Hz fundamental_dB fundamental_PSD auto_drift_rate chromatic periodicity RPM SNR THD
  SINAD ENOB SFDR SPL full_dB full_PSD select_dB select_PSD select_noise_ratio clips delta_selected
  frequency_range cursor_time utc_time"
measure_opts=
for m in $measurements; do measure_opts="$measure_opts -measurement.$m"; done

sox -n -r 44100 -c 1 -b 16 -e signed -t raw "$work/long.raw" synth "$seconds" sine 300-3000 gain -3

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
display=":$(cat "$work/display")"
mkdir -p "$work/home"

drawn() { awk '/ cadence$/ {s += $5} END {print s + 0}' "$work/err"; }
stream_ended() { grep -q "^   0 0$" "$work/err"; }
shown_windows() {
  DISPLAY="$display" xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
    xprop -display "$display" -id "$w" WM_CLASS 2>/dev/null | grep -q '"' && echo "$w"
  done | wc -l
}

# run_case WINDOWS OPTIONS...: waits for WINDOWS top-level windows (main window
# included), lets the stream flow, and prints "lines seconds eof_seconds
# windows", eof_seconds being when the reader met the end of the stream.
run_case() {
  want=$1
  shift
  : >"$work/err"
  rm -f "$work/fifo" "$work/go"
  mkfifo "$work/fifo"
  (while [ ! -e "$work/go" ]; do sleep 0.01; done; cat "$work/long.raw") >"$work/fifo" &
  writer_pid=$!
  # shellcheck disable=SC2086
  HOME="$work/home" DISPLAY="$display" "$bin" -stdin -samplerate 44100 -fftsize 2048 -slidesize 108 \
    -threads "$threads" -debugfragments -debugcadence "$@" <"$work/fifo" 2>"$work/err" >/dev/null &
  app_pid=$!
  DISPLAY="$display" xdotool search --sync --onlyvisible --name '^kestrova' >/dev/null 2>&1 || true
  i=0
  n=$(shown_windows)
  while [ "$n" -lt "$want" ] && [ $i -lt 200 ]; do sleep 0.1; n=$(shown_windows); i=$((i + 1)); done
  t0=$(now)
  : >"$work/go"
  first_t= first_n=0 first_c=0 last_t= last_n=0 last_c=0 eof_t= idle=0 i=0
  while [ $i -lt 60000 ]; do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.02
    i=$((i + 1))
    d=$(drawn)
    t=$(now)
    if [ -z "$eof_t" ] && stream_ended; then eof_t=$(elapsed "$t0" "$t"); fi
    if [ "$d" -gt "$last_n" ]; then
      [ -n "$first_t" ] || { first_t=$t; first_n=$d; first_c=$(cpu_ticks "$app_pid"); }
      last_t=$t last_n=$d last_c=$(cpu_ticks "$app_pid") idle=0
    elif [ -n "$eof_t" ]; then
      idle=$((idle + 1))
      [ $idle -lt 75 ] || break   # 1.5 s without a line after the end
    fi
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  kill "$writer_pid" 2>/dev/null || true
  wait "$writer_pid" 2>/dev/null || true
  app_pid=
  if [ -n "$first_t" ] && [ "$last_n" -gt "$first_n" ]; then
    echo "$((last_n - first_n)) $(elapsed "$first_t" "$last_t") ${eof_t:-nan} $n $last_n $((last_c - first_c))"
  else
    echo "0 0 ${eof_t:-nan} $n 0 0"
  fi
}

load() { uptime | sed 's/.*load average: *//'; }

# report LABEL RESULT LOAD: one line per run.
report() {
  echo "$2 $((seconds * 44100 / 108))" | awk -v label="$1" -v load="$3" '{
    rate = ($2 > 0) ? $1 / $2 : 0; cpu = ($6 > 0) ? $1 / ($6 / 100) : 0;
    printf "  %-10s %8.0f lines/s %8.0f lines/cpu-s  (%d of %d lines drawn, %d windows, stream read by %s s)  load %s\n",
      label, rate, cpu, $5, $7, $4, $3, load;
  }'
}
rate_of() { echo "$1" | awk '{printf "%.3f", ($2 > 0) ? $1 / $2 : 0}'; }
cpu_rate_of() { echo "$1" | awk '{printf "%.3f", ($6 > 0) ? $1 / $6 : 0}'; }
ratio() { echo "$1 $2" | awk '{if ($2 > 0) printf "%.2f", $1 / $2; else printf "nan"}'; }

echo "live stdin with windows, ${seconds} s stream, $threads workers, $rounds rounds"
r=1
ra= rb= rc=
while [ $r -le "$rounds" ]; do
  echo "round $r"
  l=$(load); ref=$(run_case 1); report reference "$ref" "$l"
  # shellcheck disable=SC2086
  l=$(load); a=$(run_case 34 $measure_opts -waveform); report measure "$a" "$l"
  l=$(load); b=$(run_case 3 -average -histogram); report average "$b" "$l"
  l=$(load); off=$(run_case 1 -spectrum_off); report no-panel "$off" "$l"
  ref_rate=$(rate_of "$ref")
  x=$(ratio "$(rate_of "$a")" "$ref_rate"); y=$(ratio "$(rate_of "$b")" "$ref_rate")
  z=$(ratio "$ref_rate" "$(rate_of "$off")")
  echo "  measure/reference $x (goal 0.80)  average/reference $y (goal 0.85)  panel/no-panel $z (goal 0.90)"
  ref_cpu=$(cpu_rate_of "$ref")
  echo "  per cpu-s: measure/reference $(ratio "$(cpu_rate_of "$a")" "$ref_cpu")" \
    " average/reference $(ratio "$(cpu_rate_of "$b")" "$ref_cpu")  panel/no-panel $(ratio "$ref_cpu" "$(cpu_rate_of "$off")")"
  ra="$ra $x" rb="$rb $y" rc="$rc $z"
  r=$((r + 1))
done
range() { echo "$1" | awk '{lo = hi = $1; for (i = 2; i <= NF; i++) { if ($i < lo) lo = $i; if ($i > hi) hi = $i }
  printf "%s..%s", lo, hi}'; }
echo "ranges: measure/reference $(range "$ra") (goal 0.80)  average/reference $(range "$rb") (goal 0.85)" \
  " panel/no-panel $(range "$rc") (goal 0.90)"
