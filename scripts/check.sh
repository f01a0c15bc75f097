#!/usr/bin/env bash
# Source gates: formatting of every tracked C++ file, lint of every script, and clang-tidy over
# the program's sources (it configures a build folder of its own, but compiles nothing).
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

# clang-tidy reads the compile commands of a build folder of its own, only configured: the files
# it covers include no moc output, so nothing needs generating or compiling first.  (tests/ui/
# would: building its *_autogen targets builds every library they link first; running
# "cmake -E cmake_autogen" over each AutogenInfo.json, as those targets do, makes it alone.)
tidy_build="${ORDELO_TIDY_BUILD_DIR:-${ORDELO_BUILD_DIR:-$root/build}-tidy}"
jobs="$(nproc)"
cmake -S "$root" -B "$tidy_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

# Not covered, for the budget of about 4 minutes on 2 cores: tests/ui/ (a Qt Test file costs
# clang-tidy about 20 s of processor time, the 14 of them as much as the whole program) and
# bench/ (run by hand for figures, no user ever runs it).
mapfile -t tidy_sources < <(git ls-files -- 'src/*.cpp' 'tests/core/*.cpp' 'tests/support/*.cpp')
mapfile -t tidy_headers < <(git ls-files -- 'src/*.h' 'tests/core/*.h' 'tests/support/*.h')
# clang-tidy 14 has no header exclusion, so the filter names every header it reports on, as
# the include paths reach it (src/ui/../ui/MDIEdit.h).
header_filter="${tidy_headers[*]#*/}"
header_filter="${header_filter//./\\.}"
header_filter="^$root/(src|tests)/([a-z]+/\.\./)?(${header_filter// /|})\$"
tidy_files=()
for f in "${tidy_sources[@]}"; do
  tidy_files+=("^$root/${f//./\\.}\$")
done
echo "clang-tidy: ${#tidy_files[@]} files"
tidy_status=0
run-clang-tidy -p "$tidy_build" -j "$jobs" -quiet -header-filter="$header_filter" \
  "${tidy_files[@]}" >"$tidy_build/clang-tidy.log" 2>&1 || tidy_status=1
# Its report comes in colour whatever the output is; the log keeps it plain.
sed -i 's/\x1b\[[0-9;]*m//g' "$tidy_build/clang-tidy.log"
if [ "$tidy_status" -ne 0 ]; then
  grep -v 'warnings generated\.$' "$tidy_build/clang-tidy.log" >&2
  status=1
fi

if [ "$status" -ne 0 ]; then
  echo "Source checks failed: run clang-format -i on the files above, fix the scripts and the" \
    "clang-tidy findings." >&2
fi
exit "$status"
