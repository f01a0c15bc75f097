#!/usr/bin/env bash
# Installs what is missing, checks the sources, builds Ordelo warning-free with its tests and runs
# the whole suite; runs every fuzz target for 30 s (scripts/fuzz.sh); then builds it again with
# the address and undefined-behaviour sanitizers and runs every test but the end-to-end ones
# there.  Arguments go to both ctest runs.
# ORDELO_FUZZ=0 skips the fuzzing and ORDELO_SANITIZE=0 the sanitizer pass (quicker local runs;
# CI always does both).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/check.sh"

build="${ORDELO_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORDELO_WERROR=ON
cmake --build "$build" --parallel "$jobs"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 --parallel "$jobs" "$@")

if [ "${ORDELO_FUZZ:-1}" != 0 ]; then
  ORDELO_BUILD_DIR="$build" "$root/scripts/fuzz.sh" 30
fi

if [ "${ORDELO_SANITIZE:-1}" = 0 ]; then
  exit 0
fi
sanitize="${ORDELO_SANITIZE_BUILD_DIR:-$build-sanitize}"
cmake -S "$root" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDELO_WERROR=ON \
  -DORDELO_SANITIZE=ON
cmake --build "$sanitize" --parallel "$jobs"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd "$sanitize" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -LE e2e --parallel "$jobs" \
  "$@")
