# shellcheck shell=bash
# Shared steps of the end-to-end scenarios: a private Xvfb server, the real program, real keys
# and clicks. Sourced by each scenario with the program's path as its first argument.
set -euo pipefail

E2E_APP=${1:?usage: $0 PATH-TO-ORDELO}
E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_NAME=$(basename "$0" .sh)
# Where the failure picture goes: the folder the test started in (a scenario may cd elsewhere).
E2E_START_DIR=$PWD
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/ordelo-e2e.XXXXXX")
E2E_XVFB_PID=""
E2E_APP_PID=""
E2E_APP_STATUS=""
E2E_MAIN=""
E2E_WINDOW=""
E2E_PANEL_TOP=""
E2E_BUS_PID=""
E2E_STATUS_PANEL=""
E2E_STEP="setup"
# A command the program is started under (a tracer, say), empty for none.
E2E_LAUNCH=()
E2E_STARTED=$EPOCHREALTIME

# Debian's own interpreter starts fastest; any python3 with its standard library will do.
E2E_PYTHON=/usr/bin/python3
[ -x "$E2E_PYTHON" ] || E2E_PYTHON=python3

# How long any single wait may take, in tenths of a second.
E2E_PATIENCE=${E2E_PATIENCE:-100}

elapsed() {
    awk -v start="$E2E_STARTED" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.1f s", end - start }'
}

step() {
    E2E_STEP=$1
    echo "-- $(elapsed): $1"
}

# True while the process runs; a process that ended but was not yet reaped counts as ended.
running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

visible_windows() {
    local id
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "  window $id \"$(xdotool getwindowname "$id" 2>/dev/null)\""
    done
}

# Reaps the ended program and sets E2E_APP_STATUS to its exit status.
reap_app() {
    E2E_APP_STATUS=0
    wait "$E2E_APP_PID" || E2E_APP_STATUS=$?
    E2E_APP_PID=""
}

fail() {
    echo "FAIL in step \"$E2E_STEP\": $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        echo "Visible windows:" >&2
        visible_windows >&2
    fi
    if [ -f "$E2E_TMP/fb/Xvfb_screen0" ]; then
        local picture="$E2E_START_DIR/$E2E_NAME-failure.png"
        if "$E2E_PYTHON" "$E2E_HERE/screen.py" png "$E2E_TMP/fb/Xvfb_screen0" "$picture"; then
            echo "Screen at the failure: $picture" >&2
        fi
    fi
    if [ -s "$E2E_TMP/xvfb.log" ] && grep -qi 'error' "$E2E_TMP/xvfb.log"; then
        echo "Xvfb output:" >&2
        sed 's/^/  /' "$E2E_TMP/xvfb.log" >&2
    fi
    if [ -s "$E2E_TMP/app.log" ]; then
        echo "Program output:" >&2
        sed 's/^/  /' "$E2E_TMP/app.log" >&2
    fi
    exit 1
}

# A scenario that cannot run on this machine ends with 77, which CTest counts as skipped; where
# CI=true every scenario must run, so there the same reason is a failure.
skip_or_fail_in_ci() {
    if [ "${CI:-}" = true ]; then
        fail "$1; under CI=true this test must run, not skip"
    fi
    echo "SKIP $E2E_NAME: $1"
    exit 77
}

stop_process() {
    local pid=$1
    [ -n "$pid" ] || return 0
    if running "$pid"; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 20); do
            running "$pid" || break
            sleep 0.1
        done
        if running "$pid"; then
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local status=$?
    stop_process "$E2E_APP_PID"
    stop_process "$E2E_BUS_PID"
    stop_process "$E2E_XVFB_PID"
    rm -rf "$E2E_TMP"
    if [ "$status" -eq 0 ]; then
        echo "PASS $E2E_NAME in $(elapsed)"
    elif [ "$status" -eq 77 ]; then
        echo "SKIPPED $E2E_NAME"
    else
        echo "FAILED $E2E_NAME after $(elapsed)"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

require_tools() {
    local tool
    for tool in Xvfb xdotool xdpyinfo xclip "$E2E_PYTHON" setpriv; do
        command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh installs it"
    done
}

# Starts Xvfb on the first free display from :90 to :120; a lost race moves on to the next number.
# Xvfb and the program get killed with this script even when a timeout kills it outright.
start_x() {
    step "start Xvfb"
    require_tools
    mkdir -p "$E2E_TMP/fb"
    # The server takes the first free display itself and writes its number once it listens:
    # choosing one here raced other tests starting at the same moment, and a second server on a
    # taken display removes the first one's socket as it gives up.
    # Even so, a server trying a display another one is still taking can unlink that one's
    # socket as it moves on, so the tests' servers start one at a time.
    : >"$E2E_TMP/display"
    local lock n
    exec {lock}>/tmp/ordelo-e2e-xvfb.lock
    flock "$lock"
    setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        -fbdir "$E2E_TMP/fb" 3>"$E2E_TMP/display" {lock}>&- >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    for _ in $(seq 50); do
        running "$E2E_XVFB_PID" || break
        n=$(tr -d ' \n' <"$E2E_TMP/display")
        if [ -n "$n" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
            export DISPLAY=":$n"
            exec {lock}>&-
            return 0
        fi
        sleep 0.1
    done
    exec {lock}>&-
    running "$E2E_XVFB_PID" || fail "Xvfb ended at once: $(cat "$E2E_TMP/xvfb.log")"
    fail "Xvfb gave no display within 5 s"
}

# Starts the program in a clean home, with any arguments given, and waits for its frame window.
# Nothing of the caller's session reaches it: its own session bus (so D-Bus never autolaunches one
# into HOME), runtime folder, home and the folders under it, locale and no printer at all.
# shellcheck disable=SC2120 # the arguments are optional
start_app() {
    start_session_bus
    step "start the program"
    mkdir -p "$E2E_TMP/home" "$E2E_TMP/files"
    setpriv --pdeathsig KILL env -u QT_QPA_PLATFORMTHEME -u SESSION_MANAGER -u XDG_DATA_HOME \
        -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_CONFIG_DIRS -u XDG_DATA_DIRS -u PRINTER \
        -u LANGUAGE LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb CUPS_SERVER="$E2E_TMP/run/no-cups" \
        HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/run" XDG_CONFIG_HOME="$E2E_TMP/home/.config" \
        "${E2E_LAUNCH[@]}" "$E2E_APP" "$@" >"$E2E_TMP/app.log" 2>&1 &
    E2E_APP_PID=$!
    wait_window '^Ordelo$'
    E2E_MAIN=$E2E_WINDOW
    locate_toolbar
}

# Waits for a visible window whose name matches the pattern and sets E2E_WINDOW to its id.
wait_window() {
    local pattern=$1
    for _ in $(seq "$E2E_PATIENCE"); do
        E2E_WINDOW=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1) || true
        [ -n "$E2E_WINDOW" ] && return 0
        if [ -n "$E2E_APP_PID" ] && ! running "$E2E_APP_PID"; then
            reap_app
            fail "the program ended with status $E2E_APP_STATUS while waiting for \"$pattern\""
        fi
        sleep 0.1
    done
    fail "no window named \"$pattern\" appeared"
}

window_count() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l
}

# The frame plus any open menu or dialog: every visible window of the program's class.
program_window_count() {
    xdotool search --onlyvisible --class '^ordelo$' 2>/dev/null | wc -l
}

# Waits until the command given succeeds; fails with the message once patience runs out.
wait_until() {
    local message=$1
    shift
    for _ in $(seq "$E2E_PATIENCE"); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$message"
}

# Whether the count of visible windows whose title matches compares as asked ("-ge 2").
titled_windows() {
    test "$(window_count "$1")" "$2" "$3"
}

# Whether the count of the program's visible windows compares as asked.
program_windows() {
    test "$(program_window_count)" "$1" "$2"
}

# Closes the error box over the frame (it bears the frame's title) with a key, Return unless
# told otherwise, and waits until it is gone.
# shellcheck disable=SC2120 # the key is optional
close_error_box() {
    local box
    wait_until "no error box appeared" titled_windows '^Ordelo$' -ge 2
    box=$(xdotool search --onlyvisible --name '^Ordelo$' | grep -vx "$E2E_MAIN" | head -n 1)
    focus "$box"
    key "${1:-Return}"
    wait_until "the error box did not close" titled_windows '^Ordelo$' -eq 1
}

wait_window_gone() {
    local pattern=$1
    for _ in $(seq "$E2E_PATIENCE"); do
        [ "$(window_count "$pattern")" -eq 0 ] && return 0
        sleep 0.1
    done
    fail "the window named \"$pattern\" did not go away"
}

# The toolbar's place inside the frame, read from the screen: the menu bar's height varies with fonts.
locate_toolbar() {
    # shellcheck disable=SC2034 # getwindowgeometry --shell sets SCREEN too; it stays local.
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$E2E_MAIN")"
    for _ in $(seq "$E2E_PATIENCE"); do
        if E2E_PANEL_TOP=$("$E2E_PYTHON" "$E2E_HERE/screen.py" panel-top "$E2E_TMP/fb/Xvfb_screen0" \
            "$X" "$Y" "$WIDTH" "$HEIGHT"); then
            return 0
        fi
        sleep 0.1
    done
    fail "the toolbar was not found on the screen"
}

# The toolkit makes the window active after the X server reports the focus, and a key that comes
# before that reaches the window without its focus widget (seen under load right after a dialog
# closed), so the keys wait a moment.
focus() {
    xdotool windowfocus --sync "$1"
    sleep 0.3
}

key() {
    xdotool key --clearmodifiers "$@"
}

# Waits until the clipboard, as another program reads it, holds exactly the expected bytes
# (printf escapes: a shell variable cannot hold a NUL, so the bytes are compared as files).
expect_clipboard() {
    printf '%b' "$1" >"$E2E_TMP/clipboard-expected"
    for _ in $(seq "$E2E_PATIENCE"); do
        if xclip -selection clipboard -o >"$E2E_TMP/clipboard" 2>/dev/null &&
            cmp -s "$E2E_TMP/clipboard" "$E2E_TMP/clipboard-expected"; then
            return 0
        fi
        sleep 0.1
    done
    echo "Expected on the clipboard:" >&2
    od -c "$E2E_TMP/clipboard-expected" >&2
    echo "Found there:" >&2
    od -c "$E2E_TMP/clipboard" >&2
    fail "the clipboard does not hold the expected bytes"
}

type_text() {
    xdotool type --clearmodifiers --delay 10 "$1"
}

# Clicks a toolbar button by its picture's name; the buttons are 25 x 25 at fixed lefts, 2 below the panel's top.
click_button() {
    local left
    case $1 in
    open) left=4 ;;
    new) left=28 ;;
    copy) left=56 ;;
    cut) left=80 ;;
    paste) left=104 ;;
    cypherize) left=132 ;;
    cancel) left=156 ;;
    *) fail "no toolbar button \"$1\"" ;;
    esac
    xdotool mousemove --window "$E2E_MAIN" $((left + 12)) $((E2E_PANEL_TOP + 2 + 12)) click 1
}

# Opens a top-level menu of the frame with its access key and chooses an item by its access key.
menu() {
    local letter=$1 item=$2
    focus "$E2E_MAIN"
    key "alt+$letter"
    wait_until "the menu of alt+$letter did not open" program_windows -ge 2
    key "$item"
}

# Answers the real file dialog whose title matches the pattern by typing the full path into its
# file-name field.
answer_file_dialog() {
    local pattern=$1 path=$2
    wait_window "$pattern"
    focus "$E2E_WINDOW"
    key ctrl+a
    type_text "$path"
    key Return
    wait_window_gone "$pattern"
}

answer_save_dialog() {
    answer_file_dialog '^Save As' "$1"
}

# Cancels the dialog whose title matches the pattern with Escape.
cancel_dialog() {
    wait_window "$1"
    focus "$E2E_WINDOW"
    key Escape
    wait_window_gone "$1"
}

# File > Save as... on the active document.
save_as() {
    menu f a
    answer_save_dialog "$1"
}

# File > Save on the active document, which must be untitled: only then does it ask for a name.
save_untitled() {
    menu f s
    answer_save_dialog "$1"
}

# Answers the close question with a button's access key ("y" for "&Yes", "n" for "&No"), or with
# "Return" for the default button.
answer_close_question() {
    wait_window '^Confirm'
    focus "$E2E_WINDOW"
    if [ "$1" = Return ]; then
        key Return
    else
        key "alt+$1"
    fi
    wait_window_gone '^Confirm'
}

# Waits until the file holds exactly the expected bytes (printf escapes), else shows both.
expect_file() {
    local path=$1 expected=$2
    printf '%b' "$expected" >"$E2E_TMP/expected"
    for _ in $(seq "$E2E_PATIENCE"); do
        if [ -f "$path" ] && cmp -s "$path" "$E2E_TMP/expected"; then
            return 0
        fi
        sleep 0.1
    done
    echo "Expected bytes:" >&2
    od -c "$E2E_TMP/expected" >&2
    if [ -f "$path" ]; then
        echo "Found in $path:" >&2
        od -c "$path" >&2
    else
        echo "No file $path" >&2
    fi
    fail "$path does not hold the expected bytes"
}

# Waits a few seconds for the program to end and checks its exit status.
expect_exit() {
    local expected=$1
    for _ in $(seq 50); do
        running "$E2E_APP_PID" || break
        sleep 0.1
    done
    running "$E2E_APP_PID" && fail "the program still runs 5 s after it was told to end"
    reap_app
    [ "$E2E_APP_STATUS" -eq "$expected" ] ||
        fail "the program ended with status $E2E_APP_STATUS, not $expected"
}

answer_open_dialog() {
    answer_file_dialog '^Open' "$1"
}

# Presses the window's close box, as a window manager would.
close_box() {
    "$E2E_PYTHON" "$E2E_HERE/close_box.py" "$1" || fail "could not send the close box to window $1"
}

# Waits for the program to end while its frame must stay shown; a frame gone for more than a
# second before the end (the end itself takes a moment, longer on a busy machine) fails, and so
# does a close question: the close was handled after the run had ended and left a changed result
# window.
expect_frame_until_exit() {
    local expected=$1 gone=0
    for _ in $(seq $((E2E_PATIENCE * 3))); do
        running "$E2E_APP_PID" || break
        [ "$(window_count '^Confirm')" -eq 0 ] ||
            fail "the close question came: the run had ended before the close was handled"
        if [ "$(window_count '^Ordelo$')" -eq 0 ] && running "$E2E_APP_PID"; then
            gone=$((gone + 1))
            [ "$gone" -le 10 ] || fail "the frame went away while the program was still working"
        fi
        sleep 0.1
    done
    expect_exit "$expected"
}

# A private session bus, started once before the program, with a home of its own: whatever its
# services write stays out of the program's HOME. The accessibility bus and its registry start on
# demand inside it and end with it.
start_session_bus() {
    [ -z "$E2E_BUS_PID" ] || return 0
    step "start a session bus"
    command -v dbus-daemon >/dev/null || fail "dbus-daemon is missing; scripts/install-deps.sh installs it"
    mkdir -p "$E2E_TMP/bus-home" "$E2E_TMP/run"
    chmod 700 "$E2E_TMP/run"
    mkfifo "$E2E_TMP/bus-address"
    setpriv --pdeathsig KILL env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME \
        -u XDG_STATE_HOME HOME="$E2E_TMP/bus-home" XDG_RUNTIME_DIR="$E2E_TMP/run" \
        dbus-daemon --session --nofork --print-address=3 \
        3>"$E2E_TMP/bus-address" >"$E2E_TMP/dbus.log" 2>&1 &
    E2E_BUS_PID=$!
    read -r -t 10 DBUS_SESSION_BUS_ADDRESS <"$E2E_TMP/bus-address" || fail "the session bus did not start"
    export DBUS_SESSION_BUS_ADDRESS
}

# For tests that read what a screen reader would: the session bus, and Qt's bridge to the
# accessibility bus turned on without a desktop's setting.
enable_accessibility() {
    "$E2E_PYTHON" -c 'import dbus' 2>/dev/null || fail "python3-dbus is missing; scripts/install-deps.sh installs it"
    start_session_bus
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# Finds the status bar's message panel on the accessibility bus while it reads "Ready" and
# sets E2E_STATUS_PANEL to its bus name and path.
locate_status_panel() {
    for _ in $(seq "$E2E_PATIENCE"); do
        # shellcheck disable=SC2034 # the scenarios read it
        E2E_STATUS_PANEL=$("$E2E_PYTHON" "$E2E_HERE/atspi_text.py" --find Ready ordelo 2>>"$E2E_TMP/atspi.log") &&
            return 0
        sleep 0.1
    done
    fail "no accessible object named \"Ready\": the status panel was not found"
}

# Waits until some object of the program, read through the accessibility bus, bears exactly
# this name (a message box's text label does).
expect_accessible_name() {
    # A walk of a large tree takes seconds, so the patience is counted on the clock.
    local deadline=$((SECONDS + E2E_PATIENCE / 10))
    while [ "$SECONDS" -le "$deadline" ]; do
        if "$E2E_PYTHON" "$E2E_HERE/atspi_text.py" --names ordelo 2>>"$E2E_TMP/atspi.log" |
            tr '\0' '\n' | grep -Fxq -- "$1"; then
            return 0
        fi
        sleep 0.1
    done
    fail "no accessible object named \"$1\""
}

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

# Closes an error box that came up right as the program started, with Return. Both the frame and
# the box bear the title, and which of them start_app found first is a race, so the frame is
# told by its size (the larger one), and the toolbar is found on it again.
close_error_box_over_frame() {
    wait_until "no error box appeared" titled_windows '^Ordelo$' -ge 2
    local id area box="" box_area=0 frame="" WIDTH HEIGHT
    for id in $(xdotool search --onlyvisible --name '^Ordelo$'); do
        eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
        area=$((WIDTH * HEIGHT))
        if [ -z "$box" ] || [ "$area" -lt "$box_area" ]; then
            [ -n "$box" ] && frame=$box
            box=$id
            box_area=$area
        else
            frame=$id
        fi
    done
    E2E_MAIN=$frame
    focus "$box"
    key Return
    wait_until "the error box did not close" titled_windows '^Ordelo$' -eq 1
    locate_toolbar
}

# Whether no window bears the title more than count times, polled for a second: a box or window
# that must not come has had the time to.
never_more_titled() {
    local pattern=$1 count=$2
    for _ in $(seq 10); do
        [ "$(window_count "$pattern")" -le "$count" ] || return 1
        sleep 0.1
    done
}
