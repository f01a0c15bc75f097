#!/usr/bin/env bash
# Ctrl+A, the toolbar's Copy button, New, Ctrl+V: the new document holds the copied text.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app
pasted="$E2E_TMP/files/pasted.txt"

step "New, type two lines, select all, Copy from the toolbar"
click_button new
focus "$E2E_MAIN"
type_text "Alpha beta"
key Return
type_text "gamma"
key ctrl+a
click_button copy

step "New, paste with Ctrl+V, save"
click_button new
focus "$E2E_MAIN"
key ctrl+v
save_untitled "$pasted"
expect_file "$pasted" 'Alpha beta\r\ngamma'

step "Exit: only the changed source asks, answer No"
menu f x
answer_close_question n
expect_exit 0
