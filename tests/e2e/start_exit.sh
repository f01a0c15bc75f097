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
big="$E2E_TMP/files/big.txt"
"$E2E_PYTHON" -c 'import sys; open(sys.argv[1], "wb").write(b"The quick brown fox jumps over the lazy dog.\r\n" * 350000)' "$big"
start_app
click_button open
answer_open_dialog "$big"

step "Cypherize!, then the close box while it runs"
click_button cypherize
close_box "$E2E_MAIN"
expect_frame_until_exit 0
