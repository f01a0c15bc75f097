#!/usr/bin/env bash
# "ordelo NAME" with a name that is not UTF-8 opens and saves the file of that very name, never
# the name as it reads with U+FFFD in it.
source "$(dirname "$0")/e2e_lib.sh"

start_x
files="$E2E_TMP/files"
mkdir -p "$files"
odd=$'report\xff.txt'
printf 'old text' >"$files/$odd"
cd "$files" || exit 1

step "start with a file whose name is not UTF-8, given by a relative path"
start_app "$odd"

step "the document holds that file's text"
focus "$E2E_MAIN"
key ctrl+a ctrl+c
expect_clipboard 'old text'

step "Save writes the file of that name"
key ctrl+End
type_text " more"
menu f s
expect_file "$files/$odd" 'old text more'

step "no other name was made"
names=$(find "$files" -mindepth 1 -printf '%f\n')
[ "$names" = "$odd" ] || fail "the folder holds: $(printf '%s' "$names" | od -c)"

step "File > Exit with it saved"
menu f x
expect_exit 0
