#!/bin/sh
# Builds the benchmarks (optimised) and runs each one; every program prints our
# figure beside its reference (FFTW, KissFFT, libm, libc, sox...) from the same run.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh"
"$src/scripts/build.sh" "$src/build/bench" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=OFF
for b in "$src"/build/bench/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  # A program with a script of its own name is run by that script.
  [ -f "$src/bench/$(basename "$b").sh" ] && continue
  echo "== $(basename "$b")"
  "$b"
done
for s in "$src"/bench/*.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  sh "$s" "$src/build/bench"
done
