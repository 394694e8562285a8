#!/bin/sh
# build.sh DIR [cmake options...]: configure once, then build incrementally.
# Everything it prints goes to standard error: the run command's standard
# output belongs to the program it starts.
set -e
exec >&2
dir=$1; shift
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Whether the build tree already holds every option given: each a -DNAME=VALUE
# (or -DNAME:TYPE=VALUE) that the cache has with that value. Anything else
# configures again. A changed CMakeLists.txt or a new source file needs no
# configure here: the build tool reruns cmake for those by itself.
configured() {
  [ -f "$dir/CMakeCache.txt" ] || return 1
  [ -f "$dir/build.ninja" ] || [ -f "$dir/Makefile" ] || return 1
  for option in "$@"; do
    case "$option" in
      -D*=*) ;;
      *) return 1 ;;
    esac
    setting=${option#-D}
    name=${setting%%=*}
    value=${setting#*=}
    name=${name%%:*}
    grep -Fqx -e "$name:BOOL=$value" -e "$name:STRING=$value" -e "$name:PATH=$value" \
      -e "$name:FILEPATH=$value" -e "$name:UNINITIALIZED=$value" "$dir/CMakeCache.txt" || return 1
  done
}

if [ ! -f "$dir/CMakeCache.txt" ]; then
  # Ninja where it is installed: it schedules the whole tree at once, where
  # make walks target by target.
  gen=""
  command -v ninja >/dev/null 2>&1 && gen="-GNinja"
  cmake $gen -S "$src" -B "$dir" "$@" >/dev/null
elif ! configured "$@"; then
  cmake "$dir" "$@" >/dev/null
fi
# Ninja straight away where it builds the tree: cmake --build would only
# start it, at the cost of one more cmake start.
if [ -f "$dir/build.ninja" ]; then
  ninja=$(sed -n 's/^CMAKE_MAKE_PROGRAM:FILEPATH=//p' "$dir/CMakeCache.txt")
  cd "$dir"
  exec "${ninja:-ninja}" -j "$jobs"
fi
cmake --build "$dir" -j "$jobs"
