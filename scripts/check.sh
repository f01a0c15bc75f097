#!/usr/bin/env bash
# Source gates that need no build: formatting of every tracked C++ file and lint of every script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

status=0

mapfile -t cxx < <(git ls-files -- '*.cpp' '*.h')
if [ "${#cxx[@]}" -gt 0 ]; then
  echo "clang-format: ${#cxx[@]} files"
  clang-format --dry-run --Werror "${cxx[@]}" || status=1
fi

mapfile -t shells < <(git ls-files -- '*.sh' .ci/run)
if [ "${#shells[@]}" -gt 0 ]; then
  echo "shellcheck: ${#shells[@]} scripts"
  shellcheck -x "${shells[@]}" || status=1
fi

if [ "$status" -ne 0 ]; then
  echo "Source checks failed: run clang-format -i on the files above and fix the scripts." >&2
fi
exit "$status"
