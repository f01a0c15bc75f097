#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/) with clang and the address and undefined-behaviour
# sanitizers, then runs every target for SECONDS (30 unless given), as many at once as there
# are processors.  Fails on any finding: a failed check, a crash, a sanitizer report, a leak, an
# input that takes over 10 s or more than 2 GiB.
#   scripts/fuzz.sh [SECONDS]
# Seeds come from tests/fuzz/corpus/NAME/; the inputs the fuzzer adds are kept for the next run
# in BUILD/corpus/NAME/, and a finding is written to BUILD/findings/, where BUILD is
# ${ORDELO_BUILD_DIR:-build}-fuzz.  Replay a finding with: BUILD/tests/fuzz/NAME_fuzz FILE
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi
"$root/scripts/install-deps.sh"

build="${ORDELO_BUILD_DIR:-$root/build}-fuzz"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DORDELO_WERROR=ON -DORDELO_FUZZ=ON
cmake --build "$build" --parallel "$jobs"

mkdir -p "$build/findings" "$build/logs"
rm -f "$build"/logs/*

# One target's run; its exit status goes to a file, since the runs go on in the background.
fuzz_one() {
  local name="$1" binary="$2"
  local seeds="$root/tests/fuzz/corpus/$name"
  local log="$build/logs/$name.log"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
    -artifact_prefix="$build/findings/$name-")
  if [ -f "$root/tests/fuzz/$name.dict" ]; then
    options+=(-dict="$root/tests/fuzz/$name.dict")
  fi
  mkdir -p "$build/corpus/$name"
  local status=0
  if [ ! -d "$seeds" ]; then
    echo "fuzz: $name has no seed corpus in tests/fuzz/corpus/$name/" >"$log"
    status=1
  else
    UBSAN_OPTIONS=print_stacktrace=1 "$binary" "${options[@]}" "$build/corpus/$name" "$seeds" \
      >"$log" 2>&1 || status=$?
  fi
  echo "$status" >"$build/logs/$name.status"
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1)s"
  else
    echo "fuzz: $name FAILED (status $status); the end of $log:"
    tail -n 60 "$log"
  fi
}

started=$SECONDS
while read -r name binary; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_one "$name" "$binary" &
done <"$build/fuzz-targets.txt"
wait

failed=()
while read -r name _; do
  if [ "$(cat "$build/logs/$name.status")" != 0 ]; then
    failed+=("$name")
  fi
done <"$build/fuzz-targets.txt"
echo "fuzz: $(wc -l <"$build/fuzz-targets.txt") targets in $((SECONDS - started)) s"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; the inputs are in $build/findings/" >&2
  exit 1
fi
