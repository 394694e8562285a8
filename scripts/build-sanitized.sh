#!/bin/sh
# build-sanitized.sh BUILD_DIR: the builds whose tests run under sanitizers,
# one after another, each only as far as its tests need:
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer, no GUI tests
#   tsan: ThreadSanitizer, the thread test programs, the program and its
#     real runs (*_runs_test.cpp)
#   fuzz: the libFuzzer targets (clang), not the instrumented program
# Prints each build's time as it ends.
set -e
b=$1
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
gen=""
command -v ninja >/dev/null 2>&1 && gen="-GNinja"
t=$(date +%s)
took() {
  now=$(date +%s)
  echo "== $1 built in $((now - t))s"
  t=$now
}

# build.sh prints on standard error; this log keeps it in order on standard output.
"$src/scripts/build.sh" "$b/asan" -DKESTROVA_SANITIZE=address,undefined -DKESTROVA_GUI_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Debug 2>&1
took "AddressSanitizer + UndefinedBehaviorSanitizer"

# The thread test programs: one per test folder holding a *_thread_test.cpp;
# the program's real runs: one per folder holding a *_runs_test.cpp.
programs=""
for d in "$src"/tests/*/; do
  if find "$d" -name '*_thread_test.cpp' | grep -q .; then
    programs="$programs $(basename "$d")_thread_tests"
  fi
  if find "$d" -name '*_runs_test.cpp' | grep -q .; then
    programs="$programs $(basename "$d")_runs_tests"
  fi
done
[ -z "$programs" ] || programs="$programs kestrova"
cmake $gen -S "$src" -B "$b/tsan" -DKESTROVA_SANITIZE=thread -DKESTROVA_GUI_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
[ -z "$programs" ] || cmake --build "$b/tsan" -j "$jobs" --target $programs
took "ThreadSanitizer"

fuzzers=""
for f in "$src"/tests/fuzz/*_fuzz.cpp; do
  [ -e "$f" ] && fuzzers="$fuzzers $(basename "$f" .cpp)"
done
if [ -n "$fuzzers" ]; then
  CC=clang CXX=clang++ cmake $gen -S "$src" -B "$b/fuzz" -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=ON \
    -DKESTROVA_GUI_TESTS=OFF >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$b/fuzz" -j "$jobs" --target $fuzzers
  took "fuzz targets"
fi
