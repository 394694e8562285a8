#!/bin/sh
# panel_bench.sh BUILD_DIR: the spectrum panel's frame beside one XCopyArea of
# its area, under a fresh Xvfb wide enough for three 1024-column groups.
set -e
. "$(dirname "$0")/lib/common.sh"

Xvfb -displayfd 3 -screen 0 3200x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
DISPLAY=":$(cat "$work/display")" "$build/bench/panel_bench"
