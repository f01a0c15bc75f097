#!/usr/bin/env bash
# Cypherize! clicked with the mouse opens a second, untitled window holding the abbreviation
# (letter limit 2); the source keeps its text.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app
result="$E2E_TMP/files/result.txt"
source_file="$E2E_TMP/files/source.txt"

step "New, type a sentence"
click_button new
focus "$E2E_MAIN"
type_text "The quick brown fox"

step "click Cypherize!, save the new active window"
click_button cypherize
save_untitled "$result"
expect_file "$result" 'Th qu br fo'

step "Exit: the changed source asks, the default Yes saves it under a new name"
menu f x
answer_close_question Return
answer_save_dialog "$source_file"
expect_file "$source_file" 'The quick brown fox'
expect_exit 0
