#!/usr/bin/env bash
# Opens a UTF-8 file through the real Open dialog, reads the editor's text back through the
# accessibility bus as the decoded text, and saves it back byte for byte.
source "$(dirname "$0")/e2e_lib.sh"

# Prints the text of the program's editable text objects, each followed by a NUL byte.
editor_texts() {
    "$E2E_PYTHON" "$E2E_HERE/atspi_text.py" ordelo 2>>"$E2E_TMP/atspi.log"
}

# Waits until the one editor's text, read through the accessibility bus, is the expected text.
expect_editor_text() {
    printf '%b\0' "$1" >"$E2E_TMP/expected-text"
    for _ in $(seq "$E2E_PATIENCE"); do
        if editor_texts >"$E2E_TMP/editor-text" && cmp -s "$E2E_TMP/editor-text" "$E2E_TMP/expected-text"; then
            return 0
        fi
        sleep 0.1
    done
    echo "Expected text:" >&2
    od -c "$E2E_TMP/expected-text" >&2
    echo "Read through the accessibility bus:" >&2
    od -c "$E2E_TMP/editor-text" >&2
    [ -s "$E2E_TMP/atspi.log" ] && sed 's/^/  /' "$E2E_TMP/atspi.log" >&2
    fail "the editor's text is not the decoded text"
}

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
