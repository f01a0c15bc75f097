#!/usr/bin/env bash
# A file holding NUL bytes given on the command line opens without them; the error box says how
# many were left out, once, over the window already showing the text, which stays unchanged.
source "$(dirname "$0")/e2e_lib.sh"

bytes='caf\xe9\0 au\0\0 lait\r\n'
start_x
enable_accessibility
mkdir -p "$E2E_TMP/files"
file="$E2E_TMP/files/zeros.txt"
printf '%b' "$bytes" >"$file"
printf '%b' "$bytes" >"$E2E_TMP/zeros.orig"

step "start with the file on the command line"
start_app "$file"

step "the error box gives the count, as a screen reader reads it"
wait_until "no error box appeared" titled_windows '^Ordelo$' -ge 2
expect_accessible_name "File $file holds 3 zero bytes, which are not shown; saving it writes the file without them."

step "behind the box the window shows the text without the NUL bytes"
expect_editor_text 'café au lait\n'

step "Enter closes the box, and no second one comes"
close_error_box_over_frame
never_more_titled '^Ordelo$' 1 || fail "a second error box came"

step "Exit ends the program without asking: the window is unchanged"
menu f x
expect_exit 0
cmp -s "$file" "$E2E_TMP/zeros.orig" || fail "the file was changed without a save"
