#!/usr/bin/env bash
# Start the program, wait for its frame, leave through File > Exit by keyboard: it must end with 0.
# Then the close box during a long Cypher run: the frame stays until the run is over, then 0.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app

step "File > Exit with no document"
menu f x
expect_exit 0

step "start again, open a large file"
# The status panel tells when the run is under way; the run must outlast reading it and the
# close box's way to the program: 322 MB, about a second of the run on this machine.
enable_accessibility
big="$E2E_TMP/files/big.txt"
"$E2E_PYTHON" -c 'import sys; open(sys.argv[1], "wb").write(b"The quick brown fox jumps over the lazy dog.\r\n" * 7000000)' "$big"
start_app
click_button open
answer_open_dialog "$big"
locate_status_panel

step "Cypherize!, then the close box once the status panel shows the run's progress"
# The watcher reads the panel before the run starts, so its first answer comes at the run's
# first checkpoint however fast the machine is.
ready="$E2E_TMP/watcher-ready"
# shellcheck disable=SC2086 # the panel is a bus name and a path
"$E2E_PYTHON" "$E2E_HERE/close_during_run.py" $E2E_STATUS_PANEL "$E2E_MAIN" "$E2E_PATIENCE" \
    "$ready" >"$E2E_TMP/progress" 2>>"$E2E_TMP/atspi.log" &
watcher=$!
wait_until "the watcher never read the status panel" test -e "$ready"
click_button cypherize
wait "$watcher" ||
    fail "no progress in the status panel: the run ended before it could be seen, or never began"
progress=$(cat "$E2E_TMP/progress")
echo "   the close box went at character ${progress% *} of ${progress#* }"
expect_frame_until_exit 0
