#!/usr/bin/env bash
# Opens a UTF-8 file through the real Open dialog, reads the editor's text back through the
# accessibility bus as the decoded text, and saves it back byte for byte.
source "$(dirname "$0")/e2e_lib.sh"

start_x
enable_accessibility
start_app
file="$E2E_TMP/files/accents.txt"
bytes='caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac \xe2\x80\x94 Stra\xc3\x9fe \xce\xb1\xce\xb2\xce\xb3 \xf0\x9f\x98\x80\r\n\xe4\xb8\xad\xe6\x96\x87 two\r\n'
printf '%b' "$bytes" >"$file"

step "File > Open through the real dialog"
menu f o
answer_open_dialog "$file"

step "read the editor's text through the accessibility bus"
expect_editor_text 'café naïve € — Straße αβγ 😀\n中文 two\n'

step "File > Save writes the same bytes"
menu f s
expect_file "$file" "$bytes"

step "Exit"
menu f x
expect_exit 0
