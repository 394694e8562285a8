#!/bin/sh
# average_draw_bench.sh BUILD_DIR: the average window's redraw of twelve
# 2048-column banks beside twelve XDrawLines and one XCopyArea, under a fresh
# Xvfb wide enough for the whole plot.
set -e
. "$(dirname "$0")/lib/common.sh"

Xvfb -displayfd 3 -screen 0 2400x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
HOME="$work" DISPLAY=":$(cat "$work/display")" "$build/bench/average_draw_bench"
