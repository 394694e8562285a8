#!/bin/sh
# run_command_test.sh SOURCE_DIR: the package check and the build step of the
# run command, against stand-ins for dpkg-query, apt-get, sudo, cmake and
# ninja that log how they are called. A check that finds everything installed
# asks once and installs nothing; a missing package is installed; a build
# tree that holds the options given is built without configuring again, and
# anything else still configures.
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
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

[ "$failures" -eq 0 ] && echo "run command scripts: all cases passed"
[ "$failures" -eq 0 ]
