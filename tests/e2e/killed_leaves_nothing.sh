#!/usr/bin/env bash
# Killed, the program leaves nothing behind: Qt's file dialog writes its history of folders into
# the user's settings as it closes, and those settings are pointed where no file can be made.
source "$(dirname "$0")/e2e_lib.sh"

start_x
temporary="$E2E_TMP/tmp"
mkdir -p "$temporary"
E2E_LAUNCH=(env TMPDIR="$temporary")
start_app

step "the open dialog, opened and cancelled, as a user looking for a file does"
menu f o
cancel_dialog '^Open'

step "the About box after it: the dialog's closing has ended"
menu h a
close_error_box

step "kill -9"
kill -9 "$E2E_APP_PID"
reap_app
[ "$E2E_APP_STATUS" = 137 ] || fail "the program ended with status $E2E_APP_STATUS, not killed"

step "nothing of the program is left in the temporary folder or the home"
# A cache in the home (the font library's, when the system's is out of date) is no file of the
# program's and is left out.
left=$(find "$temporary" "$E2E_TMP/home" -mindepth 1 -not -path "$E2E_TMP/home/.cache*")
[ -z "$left" ] || fail "left behind: $left"
