#!/bin/sh
# run_command_test.sh SOURCE_DIR [PROGRAM]: the package check and the build
# step of the run command, against stand-ins for dpkg-query, apt-get, sudo,
# cmake and ninja that log how they are called. A check that finds everything
# installed asks once and installs nothing; a missing package is installed; a
# build tree that holds the options given is built without configuring again,
# and anything else still configures.
# Given the program, also what the run command writes on standard output: the
# program's bytes alone, whether the checkout is built or must build first.
set -u
src=$1
program=${2:-}
work=$(mktemp -d)
xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
system_path=$PATH
fake=$work/bin
log=$work/log
mkdir -p "$fake"
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# dpkg-query -W -f=FORMAT PKG...: each package installed, but for those in
# $UNKNOWN (no such package: named on standard error, exit 1) and in
# $REMOVED (only its configuration files left).
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/sh
echo "dpkg-query $*" >>"$LOG"
shift 2
status=0
for p in "$@"; do
  case " $UNKNOWN " in *" $p "*) echo "dpkg-query: no packages found matching $p" >&2; status=1; continue ;; esac
  case " $REMOVED " in *" $p "*) echo "deinstall ok config-files $p"; continue ;; esac
  echo "install ok installed $p"
done
exit $status
EOF
# Like the real one, it talks on standard output.
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
echo "Reading package lists..."
EOF
cat >"$fake/sudo" <<'EOF'
#!/bin/sh
exec "$@"
EOF
# cmake [-GNinja] -S SRC -B DIR -D... | cmake DIR -D...: writes each -D into
# the cache and a build.ninja beside it.
cat >"$fake/cmake" <<'EOF'
#!/bin/sh
echo "cmake $*" >>"$LOG"
[ "${1:-}" = --build ] && exit 0
dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    -B) dir=$2; shift ;;
    -S|-G*) [ "$1" = -S ] && shift ;;
    -D*) opts="${opts:-} $1" ;;
    *) [ -z "$dir" ] && dir=$1 ;;
  esac
  shift
done
mkdir -p "$dir"
cache=$dir/CMakeCache.txt
[ -f "$cache" ] || echo "CMAKE_MAKE_PROGRAM:FILEPATH=$FAKE/ninja" >"$cache"
for o in ${opts:-}; do
  s=${o#-D}
  name=${s%%=*}
  grep -v "^$name:" "$cache" >"$cache.new" || true
  echo "$name:STRING=${s#*=}" >>"$cache.new"
  mv "$cache.new" "$cache"
done
: >"$dir/build.ninja"
EOF
cat >"$fake/ninja" <<'EOF'
#!/bin/sh
echo "ninja $*" >>"$LOG"
EOF
chmod +x "$fake"/*
export LOG="$log" FAKE="$fake" PATH="$fake:$PATH"

count() { grep -c "^$1" "$log" 2>/dev/null || true; }
configures() { grep -v '^cmake --build' "$log" | grep -c '^cmake' || true; }
builds() { grep -c '^ninja\|^cmake --build' "$log" || true; }

# The package check: name, packages unknown, packages removed, and what
# apt-get must install in the order of the script's list (empty: it must
# not run).
while IFS='|' read -r name unknown removed want; do
  : >"$log"
  UNKNOWN=$unknown REMOVED=$removed sh "$src/scripts/install-deps.sh" >/dev/null 2>&1 ||
    fail "$name: install-deps.sh failed"
  [ "$(count dpkg-query)" -eq 1 ] || fail "$name: $(count dpkg-query) package queries, not one"
  got=$(sed -n 's/^apt-get install -y -qq --no-install-recommends *//p' "$log")
  [ "$got" = "$want" ] || fail "$name: installed '$got', wanted '$want'"
  if [ -z "$want" ] && [ "$(count apt-get)" -ne 0 ]; then fail "$name: apt-get ran"; fi
done <<'EOF'
everything installed|||
one unknown|twolame||twolame
unknown and removed|sox|xdotool|xdotool sox
EOF

# The build step: each case runs build.sh in the same tree after the ones
# before it; configures is how often cmake must configure, then it builds
# once (ninja, or cmake --build).
tree=$work/build
while IFS='|' read -r name options configures; do
  : >"$log"
  # shellcheck disable=SC2086
  sh "$src/scripts/build.sh" "$tree" $options >/dev/null 2>&1 || fail "$name: build.sh failed"
  [ "$(configures)" -eq "$configures" ] || fail "$name: configured $(configures) times, not $configures: $(cat "$log")"
  [ "$(builds)" -eq 1 ] || fail "$name: built $(builds) times, not once"
done <<'EOF'
a new tree configures|-DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF|1
the same options only build|-DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF|0
the same options in another order|-DKESTROVA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release|0
an option with its type|-DKESTROVA_TESTS:STRING=OFF|0
a changed value configures|-DCMAKE_BUILD_TYPE=Debug|1
then it only builds|-DCMAKE_BUILD_TYPE=Debug|0
a new option configures|-DKESTROVA_JACK=ON|1
an option not of the -D form configures|-Wno-dev|1
no options only build||0
EOF
rm -f "$tree/build.ninja"
: >"$log"
sh "$src/scripts/build.sh" "$tree" >/dev/null 2>&1
[ "$(configures)" -eq 1 ] || fail "a tree without its build file: configured $(configures) times, not once"

# Standard output of the run command: the real scripts, cmake, ninja and
# compiler build a checkout whose one source starts the program given, so a
# build takes seconds; only the package tools are stand-ins (apt-get talks on
# standard output as the real one does). Each case compares the bytes on
# standard output with the program's own.
# (The waits below are code to evaluate, given in single quotes.)
# shellcheck disable=SC2016
if [ -n "$program" ]; then
  checkout=$work/checkout
  mkdir -p "$checkout/scripts" "$checkout/src" "$work/packages"
  cp "$src/scripts/run.sh" "$src/scripts/build.sh" "$src/scripts/install-deps.sh" "$checkout/scripts/"
  cp "$fake/dpkg-query" "$fake/apt-get" "$fake/sudo" "$work/packages/"
  # A globbed source list as the project has: ninja re-checks it at every run.
  cat >"$checkout/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(kestrova C)
option(KESTROVA_TESTS "Build the tests" ON)
file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.c)
add_executable(kestrova ${sources})
EOF
  cat >"$checkout/src/main.c" <<EOF
#include <unistd.h>
int main(int argc, char** argv) {
  (void)argc;
  argv[0] = "$program";
  execv(argv[0], argv);
  return 127;
}
EOF
  # Waits up to $2 tenths of a second for the command $1 to succeed.
  within() {
    tries=0
    until eval "$1"; do
      tries=$((tries + 1))
      [ "$tries" -ge "$2" ] && return 1
      sleep 0.1
    done
  }
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  within '[ -s "$work/display" ]' 100 || fail "no X server"
  display=:$(cat "$work/display")
  home=0
  # The program's environment: this server, a HOME of its own for each start
  # (a settings file written at quit would count at the next start), no
  # session manager and no JACK server started.
  run_here() {
    home=$((home + 1))
    mkdir -p "$work/home$home"
    env -u SESSION_MANAGER -u XAUTHORITY -u XENVIRONMENT -u XAPPLRESDIR PATH="$work/packages:$system_path" \
      DISPLAY="$display" HOME="$work/home$home" JACK_NO_START_SERVER=1 "$@" </dev/null
  }
  shown() { od -c "$1" | head -n 4; }
  # A case that must build: the build's lines went to standard error.
  built() {
    grep -q 'Linking C executable kestrova' "$work/err" || fail "$1: no build: $(cat "$work/err")"
  }

  run_here "$program" -version >"$work/want" 2>/dev/null
  [ -s "$work/want" ] || fail "the program printed no version"
  # name|packages missing (installed by the set-up)|what is done to the checkout first
  while IFS='|' read -r name unknown change; do
    eval "$change"
    UNKNOWN=$unknown run_here sh "$checkout/scripts/run.sh" -version >"$work/got" 2>"$work/err" ||
      fail "$name: run.sh -version failed: $(cat "$work/err")"
    cmp -s "$work/want" "$work/got" ||
      fail "$name: $(wc -c <"$work/got") bytes on standard output, the program's own are $(wc -c <"$work/want"): $(shown "$work/got")"
    [ -n "$change" ] && built "$name"
  done <<'EOF'
-version, a fresh checkout that installs a package and builds|twolame|rm -rf "$checkout/build"
-version, a built checkout||
-version, a changed source||touch "$checkout/src/main.c"
EOF

  # -stdout: paused, Alt+\ writes all the data once, in the file's own rate
  # and channels; then the quit key. Three seconds of a mono 16-bit tone.
  sox -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth 3 sine 440
  sox "$work/tone.wav" -t raw -e signed-integer -b 16 -L -c 1 "$work/tone.raw"
  samples=$(wc -c <"$work/tone.raw")
  while IFS='|' read -r name change; do
    eval "$change"
    run_here sh "$checkout/scripts/run.sh" -stdout -debug "$work/tone.wav" >"$work/got" 2>"$work/err" &
    app=$!
    if ! within 'grep -q "read_audio_samples frames=" "$work/err"' 1200; then
      fail "$name: the file did not load: $(cat "$work/err")"
      kill "$app" 2>/dev/null
      wait "$app"
      continue
    fi
    # The program also makes a short-lived window of the same name at start.
    main=""
    within 'main=$(DISPLAY=$display xdotool search --onlyvisible --name "^kestrova" 2>/dev/null | head -n 1); [ -n "$main" ]' 100 ||
      fail "$name: no main window"
    # (xdotool's keys to a window name a focus it cannot find without a
    # window manager: that note is left out.)
    DISPLAY=$display xdotool mousemove --window "$main" 5 5 key --window "$main" alt+backslash 2>/dev/null
    within '[ "$(wc -c <"$work/got")" -ge "$samples" ]' 300 ||
      fail "$name: $(wc -c <"$work/got") bytes written, not $samples"
    DISPLAY=$display xdotool key --window "$main" alt+w 2>/dev/null
    within '! kill -0 "$app" 2>/dev/null' 300 || { fail "$name: the program did not quit"; kill "$app"; }
    wait "$app" || fail "$name: run.sh -stdout failed: $(cat "$work/err")"
    cmp -s "$work/tone.raw" "$work/got" ||
      fail "$name: $(wc -c <"$work/got") bytes on standard output, not the file's $samples samples: $(shown "$work/got")"
    [ -n "$change" ] && built "$name"
  done <<'EOF'
-stdout, a changed source|touch "$checkout/src/main.c"
-stdout, a built checkout|
EOF
fi

[ "$failures" -eq 0 ] && echo "run command scripts: all cases passed"
[ "$failures" -eq 0 ]
