#!/bin/sh
# history_memory.sh BUILD_DIR: the memory the spectrogram history and the
# sample rings take for a full history, against the "-memory" budget. For
# each budget a fresh kestrova under its own Xvfb loads a generated
# 20-minute mono WAV and runs until the whole history is computed; the line
# shows the sizing the program printed (pixmap width x lines, ring samples),
# what those cost (pixmap bytes + 2 bytes per ring sample), the program's
# peak RSS and the X server's RSS growth.
set -e
. "$(dirname "$0")/lib/common.sh"

file="$work/twenty_minutes.wav"
sox -n -r 22050 -c 1 -b 16 "$file" synth 1200 sine 100-5000 gain -3

printf '%-8s %-28s %-12s %-10s %-10s\n' budget "sizing (x*y, ring)" "cost MB" "RSS MB" "X RSS MB"
for budget in 8 42 200; do
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  i=0
  while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
  display=":$(cat "$work/display")"
  x_before=$(rss_kb "$xvfb_pid")
  rm -rf "$work/home"; mkdir -p "$work/home"
  HOME="$work/home" DISPLAY="$display" "$bin" -debug -memory "$budget" "$file" 2>"$work/err" >/dev/null &
  app_pid=$!
  # Until the process stops using CPU for half a second (history complete).
  last=$(cpu_ticks "$app_pid"); idle_since=$(now); i=0
  while kill -0 "$app_pid" 2>/dev/null && [ $i -lt 6000 ]; do
    sleep 0.1; i=$((i + 1))
    c=$(cpu_ticks "$app_pid")
    if [ "$c" != "$last" ]; then last=$c; idle_since=$(now); continue; fi
    if [ "$(elapsed "$idle_since" "$(now)" | awk '{print ($1 >= 0.5)}')" = 1 ]; then break; fi
  done
  peak=$(hwm_kb "$app_pid")
  x_after=$(rss_kb "$xvfb_pid")
  line=$(grep '^allocate_buffers' "$work/err" | tail -1)
  x=$(echo "$line" | sed -n 's/.* x=\([0-9]*\).*/\1/p')
  y=$(echo "$line" | sed -n 's/.* y=\([0-9]*\).*/\1/p')
  ring=$(echo "$line" | sed -n 's/.*wav_size=\([0-9]*\).*/\1/p')
  cost=$(echo "${x:-0} ${y:-0} ${ring:-0}" | awk '{printf "%.1f", ($1 * $2 * 4 + $3 * 2) / 1048576}')
  printf '%-8s %-28s %-12s %-10s %-10s\n' "${budget} MB" "${x:-?}*${y:-?}, ${ring:-?}" "$cost" \
    "$((peak / 1024))" "$(((x_after - x_before) / 1024))"
  kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; app_pid=
  kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=
done
echo "(a whole file's history may exceed the budget: the file's own samples are kept whole)"
