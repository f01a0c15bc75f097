#!/usr/bin/env bash
# The options answered without any window: no display is given, so a window would end the run.
set -euo pipefail
app=${1:?usage: $0 PATH-TO-ORDELO}
out=$(mktemp -d "${TMPDIR:-/tmp}/ordelo-cli.XXXXXX")
trap 'rm -rf "$out"' EXIT
mkdir -m 700 "$out/home" "$out/run"
failures=0

# Arguments, the exit status, and the first line expected on standard output and standard error.
check() {
    local status=$1 stdout_line=$2 stderr_line=$3
    shift 3
    local got=0
    # Nothing of the caller's environment reaches the program: a Qt setting there could add a line.
    env -i PATH="$PATH" HOME="$out/home" XDG_RUNTIME_DIR="$out/run" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
        "$app" "$@" >"$out/stdout" 2>"$out/stderr" || got=$?
    local first_out first_err
    first_out=$(head -n 1 "$out/stdout")
    first_err=$(head -n 1 "$out/stderr")
    if [ "$got" -ne "$status" ] || [ "$first_out" != "$stdout_line" ] ||
        [ "$first_err" != "$stderr_line" ]; then
        echo "FAIL: ordelo $*: status $got, stdout \"$first_out\", stderr \"$first_err\"" >&2
        echo "      expected status $status, stdout \"$stdout_line\", stderr \"$stderr_line\"" >&2
        failures=$((failures + 1))
    fi
}

check 0 "Usage: ordelo [FILE...]" "" --help
check 0 "ordelo 0.2" "" --version
check 0 "Usage: ordelo [FILE...]" "" --help --no-such-option
check 2 "" "ordelo: unknown option '--no-such-option'" --no-such-option
check 2 "" "ordelo: unknown option '-reverse'" -reverse
check 2 "" "ordelo: unknown option '-style=windows'" A.txt -style=windows
check 2 "" "ordelo: unknown option '-platform'" -platform offscreen

[ "$failures" -eq 0 ] || exit 1
echo "PASS command_line"
