#!/bin/sh
# page_bench.sh BUILD_DIR: Page Up while browsing a generated 10-minute
# 44.1 kHz mono WAV at 2048 points with the default workers, under a fresh
# Xvfb (page_bench): into rows never computed beside the engine alone, and
# over computed rows beside one XCopyArea plus XSync.
set -e
. "$(dirname "$0")/lib/common.sh"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
mkdir -p "$work/home"
sox -n -r 44100 -c 1 -b 16 "$work/ten_minutes.wav" synth 600 sine 300-3000 gain -3
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
DISPLAY=":$(cat "$work/display")" "$build/bench/page_bench" "$bin" "$work/home" "$work/ten_minutes.wav" \
  "$build/bench/line_bench" 9
