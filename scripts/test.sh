#!/bin/sh
# Installs what is missing, builds every variant and runs every test:
#   default build (with JACK): unit, thread and GUI tests
#   build without JACK: unit and GUI tests
#   AddressSanitizer + UndefinedBehaviorSanitizer: unit tests and the whole
#     loads of every sample encoding through the program (label "load")
#   ThreadSanitizer: the thread tests
#   libFuzzer targets: a short run over their seed corpora
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
"$src/scripts/install-deps.sh"
b="$src/build"
# Builds in different directories share compiled objects through ccache.
export CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=true
ctest_run() { (cd "$1" && shift && ctest --output-on-failure -j "$jobs" "$@"); }

echo "== default build (JACK)"
"$src/scripts/build.sh" "$b/default" -DKESTROVA_JACK=ON
ctest_run "$b/default"

echo "== build without JACK"
"$src/scripts/build.sh" "$b/nojack" -DKESTROVA_JACK=OFF
ctest_run "$b/nojack"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
"$src/scripts/build.sh" "$b/asan" -DKESTROVA_SANITIZE=address,undefined -DKESTROVA_GUI_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest_run "$b/asan" -L "unit|threads|load"

echo "== ThreadSanitizer"
cmake -S "$src" -B "$b/tsan" -DKESTROVA_SANITIZE=thread -DKESTROVA_GUI_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the thread tests run here, so only they are built.
for t in $(cmake --build "$b/tsan" --target help | sed -n 's/^\.\.\. \([a-z]*_thread_tests\)$/\1/p'); do
  cmake --build "$b/tsan" -j "$jobs" --target "$t"
done
# TSan needs a narrow mmap randomisation on newer kernels; setarch -R disables it for the run.
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R sh -c "cd '$b/tsan' && ctest --output-on-failure -j $jobs -L threads --no-tests=ignore"

if ls "$src"/tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "== fuzz targets"
  CC=clang CXX=clang++ "$src/scripts/build.sh" "$b/fuzz" -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=ON -DKESTROVA_GUI_TESTS=OFF
  for f in "$b"/fuzz/tests/*_fuzz; do
    name=$(basename "$f")
    corpus="$src/tests/fuzz/corpus/$name"
    mkdir -p "$corpus"
    tmp=$(mktemp -d)
    ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time=20 -rss_limit_mb=1024 "$tmp" "$corpus"
    rm -rf "$tmp"
  done
fi
echo "== all tests passed"
