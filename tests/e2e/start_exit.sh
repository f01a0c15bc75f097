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
# The status panel tells when the run is under way; the run must outlast reading it.
enable_accessibility
big="$E2E_TMP/files/big.txt"
"$E2E_PYTHON" -c 'import sys; open(sys.argv[1], "wb").write(b"The quick brown fox jumps over the lazy dog.\r\n" * 350000)' "$big"
start_app
click_button open
answer_open_dialog "$big"
locate_status_panel

step "Cypherize!, then the close box once the status panel shows the run's progress"
click_button cypherize
# shellcheck disable=SC2086 # the panel is a bus name and a path
progress=$("$E2E_PYTHON" "$E2E_HERE/close_during_run.py" $E2E_STATUS_PANEL "$E2E_MAIN" \
    "$E2E_PATIENCE" 2>>"$E2E_TMP/atspi.log") ||
    fail "no progress in the status panel: the run ended before it could be seen, or never began"
echo "   the close box went at character ${progress% *} of ${progress#* }"
expect_frame_until_exit 0
