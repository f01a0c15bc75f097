#!/usr/bin/env bash
# A run through the open, save, font and print commands leaves nothing in a fresh HOME.
source "$(dirname "$0")/e2e_lib.sh"

start_x
# The print command's box is read as a screen reader would.
enable_accessibility
start_app

step "File > Open, cancelled"
menu f o
cancel_dialog '^Open'

step "New, then Save as, cancelled"
click_button new
menu f a
cancel_dialog '^Save As'

step "Options > Font, cancelled"
menu o f
cancel_dialog '^Font$'

step "File > Print with no printer at all: the error box names the missing printer, dismissed"
menu f p
expect_accessible_name "There is no default printer currently selected."
close_error_box Escape

step "Exit; HOME is empty"
menu f x
expect_exit 0
left=$(find "$E2E_TMP/home" -mindepth 1 | sed "s|^$E2E_TMP/home/||")
[ -z "$left" ] || fail "files left in HOME: $left"
