#!/usr/bin/env bash
# "ordelo A.txt B.txt" opens both, in order, each bound to its file; a missing file is reported
# and the program goes on.
source "$(dirname "$0")/e2e_lib.sh"

start_x
enable_accessibility
files="$E2E_TMP/files"
mkdir -p "$files"
printf 'alpha text\n' >"$files/A.txt"
printf 'beta text' >"$files/B.txt"
cd "$files" || exit 1

step "start with two files given by relative paths"
start_app A.txt B.txt

step "the last file given is the active document, holding its text"
focus "$E2E_MAIN"
key ctrl+a ctrl+c
expect_clipboard 'beta text'

step "the document is bound to B.txt: Save writes there"
key ctrl+End
type_text " more"
menu f s
expect_file "$files/B.txt" 'beta text more'

step "the next document is A.txt, bound to its file"
focus "$E2E_MAIN"
key ctrl+F6
key ctrl+a ctrl+c
expect_clipboard 'alpha text\n'
key ctrl+End
type_text "!"
menu f s
expect_file "$files/A.txt" 'alpha text\r\n!'

step "File > Exit with both saved"
menu f x
expect_exit 0

step "start with a file that does not exist"
start_app missing.txt
wait_until "no error box appeared" titled_windows '^Ordelo$' -ge 2

step "the error box names the file, as a screen reader reads it"
expect_accessible_name "Cannot open file $files/missing.txt."

step "the error box is shown over the frame; Enter closes it"
close_error_box_over_frame
running "$E2E_APP_PID" || fail "the program ended after the error"

step "the program goes on: Save of the empty document creates the file"
focus "$E2E_MAIN"
type_text "new"
menu f s
expect_file "$files/missing.txt" 'new'
menu f x
expect_exit 0
