#!/bin/sh
# Installs what is missing, builds kestrova and starts it with the given arguments.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh"
"$src/scripts/build.sh" "$src/build/release" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF
exec "$src/build/release/kestrova" "$@"
