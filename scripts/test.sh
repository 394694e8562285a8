#!/bin/sh
# Installs what is missing, builds every variant and runs every test:
#   default build (with JACK): unit, thread and GUI tests
#   build without JACK: unit and GUI tests
#   AddressSanitizer + UndefinedBehaviorSanitizer: unit tests, the whole
#     loads of every sample encoding through the program (label "load") and
#     the program's real runs with its threads busy (label "runs")
#   ThreadSanitizer: the thread tests and the program's real runs
#   libFuzzer targets: a short run over their seed corpora
# Each step's time is printed at the end, whether the run passes or fails,
# so a slow step shows in the log.
# The last three builds compile while the first two builds' tests run, on
# the cycles those leave idle as they wait for their X servers: at idle
# priority, so the tests keep every cycle they ask for.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
b="$src/build"
# Builds in different directories share compiled objects through ccache.
export CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=true
# A miss takes the compiler's own list of headers instead of running the
# preprocessor a second time, so an empty cache costs little more than none.
export CCACHE_DEPEND=true

# GUI tests spend most of their time waiting for their own X server and the
# program, so ctest runs twice as many at once as there are cores.
test_jobs=$((jobs * 2))
ctest_run() { (cd "$1" && shift && ctest --output-on-failure -j "$test_jobs" "$@"); }

started=$(date +%s)
step_name=""
step_start=$started
timings=""
step() {
  now=$(date +%s)
  if [ -n "$step_name" ]; then
    timings="$timings$(printf '%6ds  %s' $((now - step_start)) "$step_name")
"
  fi
  step_name=$1
  step_start=$now
  if [ -n "$1" ]; then echo "== $1"; fi
}
report_times() {
  step ""
  printf '== time per step\n%s%6ds  whole run\n' "$timings" $(($(date +%s) - started))
}
# The background builds run in a process group of their own (setsid), so a
# failing step takes all of them down with it.
background=""
stop_background() {
  if [ -n "$background" ] && kill -0 "$background" 2>/dev/null; then
    kill -TERM "-$background" 2>/dev/null || true
    wait "$background" 2>/dev/null || true
  fi
}
# A failing step ends the run (set -e): its times are printed all the same,
# with the step that failed, and the exit status is kept.
on_exit() {
  status=$?
  trap - EXIT
  stop_background
  if [ "$status" -ne 0 ]; then
    failed_step=$step_name
    report_times
    echo "== failed: ${failed_step:-before the first step} (exit status $status)"
  fi
  exit "$status"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The set-up and the builds print on standard error (standard output is the
# program's when the run command calls them): here they join this log.
step "install missing packages"
"$src/scripts/install-deps.sh" 2>&1

step "default build (JACK)"
"$src/scripts/build.sh" "$b/default" -DKESTROVA_JACK=ON 2>&1

mkdir -p "$b"
background_log="$b/sanitized-builds.log"
idle="nice -n 19"
chrt --idle 0 true 2>/dev/null && idle="chrt --idle 0"
setsid $idle "$src/scripts/build-sanitized.sh" "$b" >"$background_log" 2>&1 &
background=$!

step "default build (JACK): tests"
ctest_run "$b/default"

step "build without JACK"
"$src/scripts/build.sh" "$b/nojack" -DKESTROVA_JACK=OFF 2>&1
step "build without JACK: tests"
ctest_run "$b/nojack"

step "sanitizer and fuzz builds (the rest of them)"
status=0
wait "$background" || status=$?
background=""
grep '^== ' "$background_log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$background_log"
  exit "$status"
fi

step "AddressSanitizer + UndefinedBehaviorSanitizer: tests"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest_run "$b/asan" -L "unit|threads|load|runs"

step "ThreadSanitizer: tests"
# TSan needs a narrow mmap randomisation on newer kernels; setarch -R disables it for the run.
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R sh -c "cd '$b/tsan' && ctest --output-on-failure -j $jobs -L 'threads|runs' --no-tests=ignore"

if ls "$src"/tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  step "fuzz targets: runs"
  # One target per core at a time, 20 s each; a target's output is shown
  # whole when it fails, else its closing line.
  logs=$(mktemp -d)
  running=""
  failed=0
  finish_batch() {
    for entry in $running; do
      pid=${entry%%:*}
      name=${entry#*:}
      if wait "$pid"; then
        echo "$name: $(grep '^Done' "$logs/$name.log" || tail -n 1 "$logs/$name.log")"
      else
        echo "$name FAILED:"
        cat "$logs/$name.log"
        failed=1
      fi
    done
    running=""
  }
  count=0
  for source in "$src"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    f="$b/fuzz/tests/$name"
    corpus="$src/tests/fuzz/corpus/$name"
    # Every target runs, each from a seed corpus of its own.
    if [ ! -x "$f" ] || [ -z "$(ls -A "$corpus" 2>/dev/null)" ]; then
      echo "$name FAILED: no program or no seed corpus in tests/fuzz/corpus/$name"
      failed=1
      continue
    fi
    mkdir -p "$logs/$name.new"
    ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time=20 -rss_limit_mb=1024 "$logs/$name.new" "$corpus" \
      >"$logs/$name.log" 2>&1 &
    running="$running $!:$name"
    count=$((count + 1))
    if [ "$count" -ge "$jobs" ]; then
      finish_batch
      count=0
    fi
  done
  finish_batch
  rm -rf "$logs"
  [ "$failed" -eq 0 ]
fi
report_times
echo "== all tests passed"
