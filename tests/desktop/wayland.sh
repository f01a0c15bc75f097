#!/usr/bin/env bash
# The program on a Wayland compositor (a headless Weston) with Qt's Wayland platform: it opens the
# file given on its command line, a screen reader reads the text and the menus back through the
# accessibility bus, and File > Exit, activated over that bus, ends it with status 0.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
E2E_WESTON_PID=""
DESKTOP_HERE=$(cd "$(dirname "$0")" && pwd)

cannot_run() {
    if [ "${CI:-}" = true ]; then
        fail "$* (CI must run this test)"
    fi
    echo "SKIP: $*" >&2
    exit 77
}

start_weston() {
    step "start a headless Weston"
    command -v weston >/dev/null || cannot_run "weston is missing; scripts/install-deps.sh installs it"
    [ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' -print -quit)" ] ||
        cannot_run "Qt's Wayland platform (qt6-wayland) is missing; scripts/install-deps.sh installs it"
    mkdir -p "$E2E_TMP/run"
    chmod 700 "$E2E_TMP/run"
    export XDG_RUNTIME_DIR="$E2E_TMP/run"
    export WAYLAND_DISPLAY=ordelo-wayland
    setpriv --pdeathsig KILL weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" \
        --idle-time=0 --no-config >"$E2E_TMP/weston.log" 2>&1 &
    E2E_WESTON_PID=$!
    wait_until "Weston did not open its socket: $(cat "$E2E_TMP/weston.log")" \
        test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
}

stop_weston() {
    stop_process "$E2E_WESTON_PID"
}

# Whether the program's objects, read through the accessibility bus, include every name given.
names_include() {
    local names
    names=$("$E2E_PYTHON" "$E2E_HERE/atspi_text.py" --names ordelo 2>>"$E2E_TMP/atspi.log" |
        tr '\0' '\n') || return 1
    for wanted in "$@"; do
        grep -Fxq -- "$wanted" <<<"$names" || return 1
    done
}

# Whether the documents' text is this, its last line break left off.
texts_are() {
    [ "$("$E2E_PYTHON" "$E2E_HERE/atspi_text.py" ordelo 2>>"$E2E_TMP/atspi.log" | tr -d '\0')" = "$1" ]
}

start_weston
enable_accessibility
file="$E2E_TMP/files/letter.txt"
mkdir -p "$E2E_TMP/files" "$E2E_TMP/home"
printf 'Dear reader,\r\nthis came over Wayland.\r\n' >"$file"

step "start the program on Wayland with a file"
setpriv --pdeathsig KILL env -u DISPLAY -u QT_QPA_PLATFORMTHEME -u SESSION_MANAGER \
    QT_QPA_PLATFORM=wayland HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/home/.config" \
    "$E2E_APP" "$file" >"$E2E_TMP/app.log" 2>&1 &
E2E_APP_PID=$!

step "read the text and the menus through the accessibility bus"
wait_until "the file's text was not read back" texts_are $'Dear reader,\nthis came over Wayland.'
wait_until "the menus were not read back" names_include File Edit Options Window Cypher Help \
    letter.txt

step "File > Exit over the accessibility bus"
"$E2E_PYTHON" "$DESKTOP_HERE/atspi_action.py" ordelo File Exit 2>>"$E2E_TMP/atspi.log" ||
    fail "File > Exit was not found: $(cat "$E2E_TMP/atspi.log")"
expect_exit 0
stop_weston
