#!/usr/bin/env bash
# New, type, Save as through the real file dialog, change, Exit and answer Yes to the close question.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app
file="$E2E_TMP/files/hello.txt"

step "New from the toolbar, type two lines"
click_button new
focus "$E2E_MAIN"
type_text "Hello world"
key Return
type_text "Bye"

step "Save as through the file dialog"
save_as "$file"
expect_file "$file" 'Hello world\r\nBye'

step "change the text, Exit, answer Yes"
focus "$E2E_MAIN"
type_text " again"
menu f x
answer_close_question y
expect_file "$file" 'Hello world\r\nBye again'
expect_exit 0
