#!/usr/bin/env bash
# The real X clipboard both ways. A file's no-break space (byte 0xA0), selected with Ctrl+A and
# copied with the toolbar's Copy, reaches the clipboard as U+00A0, and pasted with Ctrl+V into a
# new document it is saved as 0xA0 again; another program's text holding a NUL arrives without it.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app
files="$E2E_TMP/files"
printf 'one\xa0two\r\nthree' >"$files/nbsp.txt"

step "open a file holding byte 0xA0, select all, Copy from the toolbar"
click_button open
answer_open_dialog "$files/nbsp.txt"
focus "$E2E_MAIN"
key ctrl+a
click_button copy
expect_clipboard 'one\xc2\xa0two\nthree'

step "New, paste with Ctrl+V, save: the no-break space is written as 0xA0 again"
click_button new
focus "$E2E_MAIN"
key ctrl+v
save_untitled "$files/pasted.txt"
expect_file "$files/pasted.txt" 'one\xa0two\r\nthree'

step "another program puts text holding a NUL on the clipboard; New, Ctrl+V, save: no NUL"
# xclip stays behind to serve the clipboard until the X server ends.
printf 'left\0right' | xclip -selection clipboard -i >/dev/null 2>&1
expect_clipboard 'left\0right'
click_button new
focus "$E2E_MAIN"
key ctrl+v
save_untitled "$files/nul.txt"
expect_file "$files/nul.txt" 'leftright'

step "Exit: every document is saved, so nothing is asked"
menu f x
expect_exit 0
