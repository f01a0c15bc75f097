#!/usr/bin/env bash
# Installs what is missing, builds Ordelo and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${ORDELO_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Every program that "cmake --install" puts on the system, so an install after this still works.
cmake --build "$build" --parallel "$(nproc)" --target ordelo ordelo-cypher
exec "$build/src/app/ordelo" "$@"
