#!/bin/sh
# waveform_draw_bench.sh BUILD_DIR: the waveform window's redraw at 2048
# columns for timebases 1, 64 and 4096 beside one XDrawLines and one
# XCopyArea, under a fresh Xvfb wide enough for the whole window.
set -e
. "$(dirname "$0")/lib/common.sh"

Xvfb -displayfd 3 -screen 0 2400x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
HOME="$work" DISPLAY=":$(cat "$work/display")" "$build/bench/waveform_draw_bench"
