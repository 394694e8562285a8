#!/bin/sh
# build.sh DIR [cmake options...]: configure once, then build incrementally.
set -e
dir=$1; shift
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  # Ninja where it is installed: it schedules the whole tree at once, where
  # make walks target by target.
  gen=""
  command -v ninja >/dev/null 2>&1 && gen="-GNinja"
  cmake $gen -S "$src" -B "$dir" "$@" >/dev/null
else
  cmake "$dir" "$@" >/dev/null
fi
cmake --build "$dir" -j "$jobs"
