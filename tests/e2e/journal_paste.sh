#!/usr/bin/env bash
# What the journal brings back after a kill when the text is large or its file changed: a paste
# of 100 MiB through the real clipboard comes back whole, and a file another program changed
# between the kill and the next start is left alone, its changes opening Untitled with a word why.
source "$(dirname "$0")/e2e_lib.sh"

start_x
enable_accessibility
journals="$E2E_TMP/home/.local/state/ordelo/journal"
files="$E2E_TMP/files"
mkdir -p "$files"

recover() {
    wait_window '^Confirm'
    focus "$E2E_WINDOW"
    key alt+y
    wait_window_gone '^Confirm'
}

killed() {
    kill -9 "$E2E_APP_PID"
    reap_app
    [ "$E2E_APP_STATUS" = 137 ] || fail "the program ended with status $E2E_APP_STATUS, not killed"
}

# Whether the journals hold more bytes than given.
journals_hold_more_than() {
    local bytes
    bytes=$(find "$journals" -name '*.journal' -printf '%s\n' 2>/dev/null | awk '{ n += $1 } END { print n + 0 }')
    [ "$bytes" -gt "$1" ]
}

step "a file opened and typed into, then kill -9"
file="$files/base.txt"
printf 'base text\r\n' >"$file"
start_app "$file"
expect_accessible_name base.txt
focus "$E2E_MAIN"
type_text "typed "
wait_until "the journal holds nothing" journals_hold_more_than 0
sleep 0.5
killed

step "another program changes the file; the next start opens the changes Untitled and says why"
printf 'changed meanwhile\r\n' >"$file"
start_app
recover
expect_accessible_name "File $file changed since its changes were made; they open in an Untitled window, over none of its text."
close_error_box
expect_editor_text 'typed '
expect_accessible_name Untitled
expect_file "$file" 'changed meanwhile\r\n'
killed
rm -f "$journals"/*.journal

step "100 MiB on the clipboard, pasted into a new document, then kill -9 once the journal holds it"
size=$((100 << 20))
head -c "$size" < <(yes 'the journal shares a pasted text rather than copying it ' | tr -d '\n') >"$E2E_TMP/big"
start_app
click_button new
# xclip stays behind to serve the clipboard until the X server ends.
xclip -selection clipboard -i "$E2E_TMP/big" >/dev/null 2>&1
focus "$E2E_MAIN"
key ctrl+v
E2E_PATIENCE=300 wait_until "the journal never held the paste" journals_hold_more_than "$size"
killed

step "the next start recovers the whole paste, saved byte for byte"
start_app
recover
save_untitled "$files/pasted.txt"
E2E_PATIENCE=300 wait_until "the saved paste is not the text pasted" cmp -s "$files/pasted.txt" "$E2E_TMP/big"
menu f x
expect_exit 0
[ -z "$(ls -A "$journals")" ] || fail "left behind: $(ls -a "$journals")"
