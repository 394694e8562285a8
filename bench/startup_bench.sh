#!/bin/sh
# startup_bench.sh BUILD_DIR: time to the first mapped window of
# "kestrova -pause" beside xmessage, under a fresh Xvfb (startup_bench).
set -e
. "$(dirname "$0")/lib/common.sh"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
mkdir -p "$work/home"
DISPLAY=":$(cat "$work/display")" "$build/bench/startup_bench" "$bin" "$work/home" 9
