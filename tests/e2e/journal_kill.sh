#!/usr/bin/env bash
# The real program killed with SIGKILL at random instants while typing comes in: each next start
# asks one question, and Yes brings back, read through the accessibility bus, the text typed up
# to at most the last second before the kill.  A second instance takes none of the first one's
# journals, and the journals are the user's alone.
source "$(dirname "$0")/e2e_lib.sh"

start_x
enable_accessibility
journals="$E2E_TMP/home/.local/state/ordelo/journal"

# Types text a character at a time in the background, logging when each was sent.
type_logged() {
    local text=$1 i
    : >"$E2E_TMP/sent"
    (
        for ((i = 0; i < ${#text}; i++)); do
            xdotool type --clearmodifiers --delay 0 "${text:i:1}"
            echo "$EPOCHREALTIME $((i + 1))" >>"$E2E_TMP/sent"
        done
    ) &
    E2E_TYPIST=$!
}

# The count of characters sent at least a second before the instant given.
sent_before() {
    awk -v limit="$1" '$1 <= limit - 1 { n = $2 } END { print n + 0 }' "$E2E_TMP/sent"
}

# How long before the instant given the character after the first count ones was sent.
lost_age() {
    awk -v count="$1" -v at="$2" '$2 == count + 1 { printf "%.2f s", at - $1; found = 1 }
        END { if (!found) print "none" }' "$E2E_TMP/sent"
}

# Answers the start's question with Yes and waits for the one editor's text.
recover() {
    wait_window '^Confirm'
    focus "$E2E_WINDOW"
    key alt+y
    wait_window_gone '^Confirm'
}

# The one editor's text once the accessibility bus shows a text there.
recovered_text() {
    local text
    for _ in $(seq "$E2E_PATIENCE"); do
        if text=$(editor_texts | tr -d '\0') && [ -n "$text" ]; then
            printf '%s' "$text"
            return 0
        fi
        sleep 0.1
    done
    fail "no editor's text was read through the accessibility bus"
}

expected=""
words="the quick brown fox jumps over the lazy dog while the journal keeps every key "
words="$words$words$words"
for round in 1 2 3 4; do
    start_app
    if [ "$round" = 1 ]; then
        click_button new
    else
        step "round $round: the start asks once, and Yes brings the text back"
        recover
        got=$(recovered_text)
        case "$expected$words" in
        "$got"*) ;;
        *) fail "recovered \"$got\", which is not what was typed: \"$expected$words\"" ;;
        esac
        lost=$((${#expected} + sent_total - ${#got}))
        echo "   sent $sent_total, recovered $((${#got} - ${#expected})), lost $lost" \
            "(the first lost was sent $(lost_age $((${#got} - ${#expected})) "$killed_at") before the kill)"
        [ "${#got}" -ge "$((${#expected} + lost_floor))" ] ||
            fail "recovered ${#got} characters, fewer than the ${#expected} + $lost_floor typed a second before the kill"
        expected=$got
    fi
    focus "$E2E_MAIN"
    key ctrl+End
    step "round $round: typing, then kill -9 at a random instant"
    type_logged "$words"
    sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.5 + r / 32768 * 2 }')"
    killed_at=$EPOCHREALTIME
    kill -9 "$E2E_APP_PID"
    reap_app
    kill "$E2E_TYPIST" 2>/dev/null || true
    wait "$E2E_TYPIST" 2>/dev/null || true
    lost_floor=$(sent_before "$killed_at")
    sent_total=$(awk 'END { print $2 + 0 }' "$E2E_TMP/sent")
    [ "$E2E_APP_STATUS" = 137 ] || fail "the program ended with status $E2E_APP_STATUS, not killed"
done

step "the journal folder and its files are the user's alone"
[ "$(stat -c %a "$journals")" = 700 ] || fail "the journal folder is $(stat -c %a "$journals")"
for file in "$journals"/*.journal; do
    [ "$(stat -c %a "$file")" = 600 ] || fail "$file is $(stat -c %a "$file")"
done

step "two instances: the one starting second is offered nothing the first one holds"
start_app
recover
first=$E2E_APP_PID
first_main=$E2E_MAIN
# The second frame bears the same title; start_app may find either.
start_app
wait_until "the second instance showed no frame" titled_windows '^Ordelo$' -ge 2
never_more_titled '^Confirm' 0 || fail "the second instance asked about the first one's journal"
kill "$E2E_APP_PID"
reap_app
E2E_APP_PID=$first
E2E_MAIN=$first_main
[ "$(find "$journals" -name '*.journal' | wc -l)" = 1 ] || fail "journals: $(ls -a "$journals")"

step "Exit, discarding the changes at the close question: no journal is left"
focus "$E2E_MAIN"
menu f x
answer_close_question n
expect_exit 0
[ -z "$(ls -A "$journals")" ] || fail "left behind: $(ls -a "$journals")"
