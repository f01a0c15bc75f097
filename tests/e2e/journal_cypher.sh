#!/usr/bin/env bash
# A Cypher result window, never saved, survives a kill: the program killed with SIGKILL a second
# after the result showed, the next start asks once, and Yes brings the result back whole, read
# through the accessibility bus.
source "$(dirname "$0")/e2e_lib.sh"

start_x
enable_accessibility
mkdir -p "$E2E_TMP/files"
file="$E2E_TMP/files/fox.txt"
printf 'The quick brown fox jumps\r\nover the lazy dog\r\n' >"$file"
start_app "$file"
expect_editor_text 'The quick brown fox jumps\nover the lazy dog\n'

# The texts of every editor, one a line, breaks shown as "|".
texts() {
    editor_texts | tr '\n\0' '|\n' | sort
}

step "Cypherize!: a result window beside the file"
click_button cypherize
wait_until "no result window came" test "$(texts | wc -l)" -eq 2
result=$(texts | grep -vxF 'The quick brown fox jumps|over the lazy dog|')
[ -n "$result" ] || fail "the result is empty: $(texts)"
echo "   the result reads \"$result\""

step "a second later, kill -9"
sleep 1
kill -9 "$E2E_APP_PID"
reap_app
[ "$E2E_APP_STATUS" = 137 ] || fail "the program ended with status $E2E_APP_STATUS, not killed"

step "the next start asks once, and Yes brings the result back"
start_app
wait_window '^Confirm'
focus "$E2E_WINDOW"
key alt+y
wait_window_gone '^Confirm'
wait_until "the result did not come back: $(texts)" test "$(texts)" = "$result"

step "Exit, discarding the result at the close question"
focus "$E2E_MAIN"
menu f x
answer_close_question n
expect_exit 0
