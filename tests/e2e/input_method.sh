#!/usr/bin/env bash
# A real input method: an ibus daemon on the test's own session bus with Debian's m17n Latin
# postfix engine, which holds each letter as composed text until the next key says what it
# becomes. With the caret on the third line, "e" is composed and "'" makes it "é": the daemon
# is told the composition's place within a row of the caret, and the text gets the letter there.
source "$(dirname "$0")/e2e_lib.sh"

IBUS_PID=""
MONITOR_PID=""
# The daemon and the monitor go before the rest; cleanup reads the script's status first.
trap 'status=$?; stop_process "$MONITOR_PID"; stop_process "$IBUS_PID"; (exit "$status"); cleanup' EXIT

for tool in ibus-daemon ibus dbus-monitor /usr/libexec/ibus-engine-m17n; do
    command -v "$tool" >/dev/null ||
        skip_or_fail_in_ci "$tool is missing; scripts/install-deps.sh installs it"
done

start_x
enable_accessibility
mkdir -p "$E2E_TMP/home/.config" "$E2E_TMP/files"

# The daemon and its command line share the program's home, where the daemon writes its address.
in_home() {
    env HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/home/.config" XDG_RUNTIME_DIR="$E2E_TMP/run" \
        XDG_CACHE_HOME="$E2E_TMP/home/.cache" "$@"
}

engine_is() {
    [ "$(in_home ibus engine 2>/dev/null)" = "$1" ]
}

step "start an ibus daemon on the session bus, with the m17n Latin postfix engine"
in_home setpriv --pdeathsig KILL ibus-daemon --panel=disable --emoji-extension=disable \
    --config=disable >"$E2E_TMP/ibus.log" 2>&1 &
IBUS_PID=$!
# Until the daemon listens, its command line prints "(null)" for the address.
ibus_listens() {
    IBUS_ADDRESS=$(in_home ibus address 2>/dev/null) && [[ $IBUS_ADDRESS == unix:* ]]
}
wait_until "the ibus daemon gave no address" ibus_listens
export IBUS_ADDRESS
# The daemon may answer before it has read its engines, so the engine is asked for until it holds.
for _ in $(seq "$E2E_PATIENCE"); do
    in_home ibus engine m17n:t:latn-post >/dev/null 2>&1 || true
    engine_is m17n:t:latn-post && break
    sleep 0.1
done
engine_is m17n:t:latn-post || fail "the ibus daemon did not take the m17n:t:latn-post engine"

# What the program tells the daemon of the caret's place, as the daemon's bus carries it.
setpriv --pdeathsig KILL dbus-monitor --address "$IBUS_ADDRESS" \
    "type='method_call',interface='org.freedesktop.IBus.InputContext',member='SetCursorLocation'" \
    >"$E2E_TMP/monitor.log" 2>&1 &
MONITOR_PID=$!

# The last place told: x, y, width and height on the screen.
told_place() {
    awk '/member=SetCursorLocation/ { n = 0; place = ""; next }
         /^ *int32/ && n < 4 { place = place (n ? " " : "") $2; n++ }
         END { if (place != "") print place }' "$E2E_TMP/monitor.log"
}

# The caret's offset and the screen rectangle of the character there, as a screen reader reads it.
caret_place() {
    "$E2E_PYTHON" "$E2E_HERE/atspi_caret.py" ordelo 2>>"$E2E_TMP/atspi.log"
}

# Whether the daemon was last told a place on the caret's row, right of the caret by less than
# a few characters: the composed letter's cursor stands just after it.
told_by_caret() {
    local place caret
    place=$(told_place) && [ -n "$place" ] || return 1
    caret=$(caret_place) || return 1
    # shellcheck disable=SC2086 # the fields are numbers
    set -- $caret $place
    echo "caret at offset $1: $2,$3 ${4}x$5; told $6,$7 ${8}x$9" >"$E2E_TMP/places"
    [ $(($7 > $3 ? $7 - $3 : $3 - $7)) -lt "$5" ] && [ "$6" -ge "$2" ] && [ "$6" -le $(($2 + 3 * $4)) ]
}

file="$E2E_TMP/files/three.txt"
printf 'one\r\ntwo\r\nthree' >"$file"
export QT_IM_MODULE=ibus
start_app "$file"
expect_editor_text 'one\ntwo\nthree'

step "Ctrl+End takes the caret to the third line; \"e\" is composed there"
focus "$E2E_MAIN"
key ctrl+End
key e
for _ in $(seq "$E2E_PATIENCE"); do
    told_by_caret && break
    sleep 0.1
done
if ! told_by_caret; then
    cat "$E2E_TMP/places" >&2 || true
    fail "the input method was not told the place of the caret on the third line"
fi
sed 's/^/  /' "$E2E_TMP/places"

step "\"'\" makes the letter \"é\", and a blank after it commits it at the caret"
key apostrophe space
expect_editor_text 'one\ntwo\nthreeé '

step "Exit without saving"
menu f x
answer_close_question n
expect_exit 0
