#!/bin/sh
# Installs what is missing, builds kestrova and starts it with the given arguments.
# Standard output is the program's alone (-stdout writes samples there): what
# the set-up and the build print goes to standard error.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" >&2
"$src/scripts/build.sh" "$src/build/release" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF >&2
exec "$src/build/release/kestrova" "$@"
