#!/usr/bin/env bash
# Opening a FIFO that nobody writes to: the error box comes at once and the program goes on.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app
pipe="$E2E_TMP/files/pipe"
mkfifo "$pipe"

step "Open the FIFO through the toolbar's Open and the real open dialog"
click_button open
wait_window '^Open'
focus "$E2E_WINDOW"
key ctrl+a
type_text "$pipe"
key Return
wait_window_gone '^Open'

step "The error box appears within 2 s, over the frame"
found=""
for _ in $(seq 20); do
    if [ "$(window_count '^Ordelo$')" -ge 2 ]; then
        found=yes
        break
    fi
    sleep 0.1
done
[ -n "$found" ] || fail "no error box within 2 s: the program is stuck on the FIFO"
key Return
wait_until "the error box did not close" titled_windows '^Ordelo$' -eq 1

step "Exit: nothing was changed, so nothing is asked"
menu f x
expect_exit 0
