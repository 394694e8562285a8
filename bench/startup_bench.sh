#!/bin/sh
# startup_bench.sh BUILD_DIR: time to the first mapped window of
# "kestrova -pause" beside xmessage, and of "kestrova -debug FILE" to its
# map and to its load's start, under a fresh Xvfb (startup_bench).
set -e
. "$(dirname "$0")/lib/common.sh"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
mkdir -p "$work/home"
sox -n -r 44100 -c 1 -b 16 "$work/ten_seconds.wav" synth 10 sine 300-3000 gain -3
DISPLAY=":$(cat "$work/display")" "$build/bench/startup_bench" "$bin" "$work/home" 9 "$work/ten_seconds.wav"
