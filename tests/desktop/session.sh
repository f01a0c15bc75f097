#!/usr/bin/env bash
# Saves of the session through a real session manager (XSMP, tests' own manager over libSM) with
# two changed documents. A checkpoint asks nothing and changes nothing, and the manager hears the
# save succeed. A log-off asks both close questions, the most recently active document first, in
# boxes that show on the screen; Cancel at the first vetoes the log-off, which the manager sees
# cancelled, and leaves everything open; No to both lets the log-off go on and the program end.
# Then, each in a session of its own, a log-off that gives the user no say and one that ends the
# session at once, without a save, end the program with a changed document and no question.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
E2E_MANAGER=${2:?usage: $0 PATH-TO-ORDELO PATH-TO-SESSION-MANAGER}
E2E_MANAGER_PID="" # ends with the script: its standard input closes
SESSION_HERE=$(cd "$(dirname "$0")" && pwd)

# Waits until the manager has reported this line.
expect_event() {
    wait_until "the session manager never reported \"$1\"; it said: $(tr '\n' '|' <"$E2E_TMP/sm.log")" \
        grep -qxF -- "$1" "$E2E_TMP/sm.log"
}

# How often the manager has reported this line.
event_count() {
    grep -cxF -- "$1" "$E2E_TMP/sm.log" || true
}

manager_ended() {
    ! running "$E2E_MANAGER_PID"
}

tell_manager() {
    echo "$1" >&7
}

start_manager() {
    step "start the session manager"
    rm -f "$E2E_TMP/sm-in" "$E2E_TMP/sm.log"
    mkfifo "$E2E_TMP/sm-in"
    setpriv --pdeathsig KILL "$E2E_MANAGER" <"$E2E_TMP/sm-in" >"$E2E_TMP/sm.log" 2>&1 &
    E2E_MANAGER_PID=$!
    exec 7>"$E2E_TMP/sm-in"
    wait_until "the session manager did not start: $(cat "$E2E_TMP/sm.log")" \
        grep -q '^listening ' "$E2E_TMP/sm.log"
    SESSION_MANAGER=$(sed -n 's/^listening //p' "$E2E_TMP/sm.log")
}

# Starts the program as a client of the manager, with the files given.
start_app_in_session() {
    step "start the program in the session"
    mkdir -p "$E2E_TMP/home" "$E2E_TMP/run"
    chmod 700 "$E2E_TMP/run"
    setpriv --pdeathsig KILL env -u QT_QPA_PLATFORMTHEME QT_QPA_PLATFORM=xcb \
        SESSION_MANAGER="$SESSION_MANAGER" ICEAUTHORITY="$E2E_TMP/home/.ICEauthority" \
        HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/run" XDG_CONFIG_HOME="$E2E_TMP/home/.config" \
        "$E2E_APP" "$@" >"$E2E_TMP/app.log" 2>&1 &
    E2E_APP_PID=$!
    wait_window '^Ordelo$'
    E2E_MAIN=$E2E_WINDOW
    expect_event registered
}

# Whether the box's rectangle on the screen shows the box: its face and the dark pixels of its
# text, not the black of a window nothing was painted into.
box_painted() {
    # shellcheck disable=SC2034 # getwindowgeometry --shell sets SCREEN too; it stays local.
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    "$E2E_PYTHON" "$SESSION_HERE/painted.py" "$E2E_TMP/fb/Xvfb_screen0" "$X" "$Y" "$WIDTH" "$HEIGHT" \
        >"$E2E_TMP/painted.log" 2>&1
}

expect_box_painted() {
    local _
    for _ in $(seq "$E2E_PATIENCE"); do
        box_painted "$1" && return 0
        sleep 0.1
    done
    fail "the box shows nothing: $(cat "$E2E_TMP/painted.log")"
}

# Whether the documents' texts, read through the accessibility bus, are exactly these (any order).
texts_are() {
    local found wanted
    found=$("$E2E_PYTHON" "$E2E_HERE/atspi_text.py" ordelo 2>>"$E2E_TMP/atspi.log" | tr '\0' '\n' | sort)
    wanted=$(printf '%s\n' "$@" | sort)
    [ "$found" = "$wanted" ]
}

# A new session with the program and one changed document, after the last one ended.
start_new_session() {
    exec 7>&-
    start_manager
    start_app_in_session "$first"
    wait_until "the file did not open" texts_are 'first text'
    focus "$E2E_MAIN"
    type_text "3"
    wait_until "the document did not change" texts_are '3first text'
}

# The program ends on the manager's die without a question: nobody is there to answer one.
expect_end_without_question() {
    expect_event die
    for _ in $(seq 50); do
        running "$E2E_APP_PID" || break
        [ "$(window_count '^Confirm')" -eq 0 ] || fail "the program asked a question"
        sleep 0.1
    done
    expect_exit 0
    expect_event connection-closed
    [ "$(event_count 'interact-request normal')" -eq 0 ] || fail "the program asked to interact"
    expect_file "$first" 'first text'
    wait_until "the session manager did not end with the session" manager_ended
    # The changed document waits in its journal for the next start, which here starts afresh.
    local journals="$E2E_TMP/home/.local/state/ordelo/journal"
    [ -n "$(find "$journals" -name '*.journal' 2>/dev/null)" ] || fail "the changed document left no journal"
    rm -f "$journals"/*.journal
}

start_x
enable_accessibility
start_manager
mkdir -p "$E2E_TMP/files"
first="$E2E_TMP/files/first.txt"
second="$E2E_TMP/files/second.txt"
printf 'first text' >"$first"
printf 'second text' >"$second"
start_app_in_session "$first" "$second"
wait_until "the two files did not open" texts_are 'first text' 'second text'

step "change both documents, the first one last"
focus "$E2E_MAIN"
type_text "2"
wait_until "the second document did not change" texts_are 'first text' '2second text'
key ctrl+F6
type_text "1"
wait_until "the first document did not change" texts_are '1first text' '2second text'

step "a checkpoint: nothing asked, nothing changed"
tell_manager checkpoint
expect_event "save-yourself checkpoint"
wait_until "the checkpoint did not end: $(tr '\n' '|' <"$E2E_TMP/sm.log")" \
    grep -qxF -e "save-yourself-done success=yes" -e "save-yourself-done success=no" -e "interact" \
    "$E2E_TMP/sm.log"
if [ "$(event_count 'interact-request normal')" -ne 0 ] || [ "$(window_count '^Confirm')" -ne 0 ]; then
    fail "the checkpoint asked a question: $(tr '\n' '|' <"$E2E_TMP/sm.log")"
fi
expect_event "save-yourself-done success=yes"
expect_event save-complete
never_more_titled '^Confirm' 0 || fail "a question came after the checkpoint"
running "$E2E_APP_PID" || fail "the program ended after the checkpoint"
texts_are '1first text' '2second text' || fail "the checkpoint changed the documents"
expect_file "$first" 'first text'
expect_file "$second" 'second text'

step "log off, Cancel at the first question"
tell_manager logoff
expect_event "interact-request normal"
wait_window '^Confirm'
expect_accessible_name "Save changes to $first?"
expect_box_painted "$E2E_WINDOW"
focus "$E2E_WINDOW"
key Escape
wait_window_gone '^Confirm'
expect_event "interact-done cancel-shutdown=yes"
expect_event "shutdown-cancelled"
expect_event "save-yourself-done success=no"
# The one interaction ends with the veto; none released first, then asked for again.
if [ "$(event_count 'interact-done cancel-shutdown=no')" -ne 0 ] ||
    [ "$(event_count 'interact-request errors')" -ne 0 ]; then
    fail "the veto came only after the interaction was released: $(tr '\n' '|' <"$E2E_TMP/sm.log")"
fi
[ "$(window_count '^Confirm')" -eq 0 ] || fail "a question came after Cancel"
running "$E2E_APP_PID" || fail "the program ended after the log-off was cancelled"
texts_are '1first text' '2second text' || fail "the documents did not stay open as they were"
[ "$(event_count die)" -eq 0 ] || fail "the manager went on with the log-off"

step "log off again, No to both questions"
tell_manager logoff
wait_window '^Confirm'
expect_accessible_name "Save changes to $first?"
focus "$E2E_WINDOW"
key alt+n
# The second question follows at once, in a box of the same title.
expect_accessible_name "Save changes to $second?"
wait_window '^Confirm'
expect_box_painted "$E2E_WINDOW"
answer_close_question n
expect_event "interact-done cancel-shutdown=no"
expect_event "save-yourself-done success=yes"
expect_event die
expect_exit 0
expect_event connection-closed
[ "$(event_count 'interact-request errors')" -eq 0 ] || fail "the program asked to show an error"

expect_file "$first" 'first text'
expect_file "$second" 'second text'
[ "$(event_count 'interact-request normal')" -eq 2 ] || fail "the program asked to interact more than once a log-off"
wait_until "the session manager did not end with the session" manager_ended

start_new_session
step "a log-off without the user's say: no question, the program ends"
tell_manager logoff-no-interaction
expect_event "save-yourself shutdown no-interaction"
expect_event "save-yourself-done success=yes"
expect_end_without_question

start_new_session
step "a log-off at once, with no save: no question, the program ends"
tell_manager die
expect_end_without_question
