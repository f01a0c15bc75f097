#!/usr/bin/env bash
# Opening a FIFO that nobody writes to: the error box comes instead of a hang, and the program goes
# on.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app
pipe="$E2E_TMP/files/pipe"
mkfifo "$pipe"

step "Open the FIFO through the toolbar's Open and the real open dialog"
click_button open
answer_open_dialog "$pipe"

# How soon the box comes is the open benchmark's business; a program stuck on the FIFO never
# shows it, and the wait's limit catches that.
step "The error box appears over the frame; Enter closes it"
close_error_box

step "Exit: nothing was changed, so nothing is asked"
menu f x
expect_exit 0
