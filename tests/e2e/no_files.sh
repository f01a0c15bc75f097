#!/usr/bin/env bash
# A run through the open, save, font and print commands leaves nothing in a fresh HOME.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app

step "File > Open, cancelled"
menu f o
wait_window '^Open'
focus "$E2E_WINDOW"
key Escape
wait_window_gone '^Open'

step "New, then Save as, cancelled"
click_button new
menu f a
wait_window '^Save As'
focus "$E2E_WINDOW"
key Escape
wait_window_gone '^Save As'

step "Options > Font, cancelled"
menu o f
wait_window '^Font$'
focus "$E2E_WINDOW"
key Escape
wait_window_gone '^Font$'

step "File > Print: the print command's own box or dialog, dismissed"
menu f p
wait_until "File > Print showed nothing" program_windows -ge 2
box=$(xdotool search --onlyvisible --class '^ordelo$' | grep -vx "$E2E_MAIN" | head -n 1)
focus "$box"
key Escape
wait_until "the print command's box did not close" program_windows -eq 1

step "Exit; HOME is empty"
menu f x
expect_exit 0
left=$(find "$E2E_TMP/home" -mindepth 1 | sed "s|^$E2E_TMP/home/||")
[ -z "$left" ] || fail "files left in HOME: $left"
