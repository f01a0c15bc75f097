#!/usr/bin/env bash
# The X primary selection on a real X server, where the offscreen platform has none: a drag with
# the mouse over "beta" puts it on the primary selection and leaves the clipboard as another
# program left it; with "A" on the primary selection and "B" on the clipboard, a middle click
# inserts "A" where it lands.
source "$(dirname "$0")/e2e_lib.sh"

start_x
enable_accessibility
mkdir -p "$E2E_TMP/files"
file="$E2E_TMP/files/words.txt"
printf 'alpha beta gamma' >"$file"
start_app "$file"
expect_editor_text 'alpha beta gamma'

# The screen's middle of the left edge of the character at offset, read over the accessibility bus.
edge_of() {
    local place
    place=$("$E2E_PYTHON" "$E2E_HERE/atspi_caret.py" --at "$1" ordelo 2>>"$E2E_TMP/atspi.log") ||
        fail "the editor did not say where character $1 is"
    # shellcheck disable=SC2086 # offset, x, y, width and height
    set -- $place
    echo "$2 $(($3 + $5 / 2))"
}

# Waits until the primary selection, as another program reads it, holds exactly this text.
expect_primary() {
    for _ in $(seq "$E2E_PATIENCE"); do
        [ "$(xclip -selection primary -o 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the primary selection holds \"$(xclip -selection primary -o 2>/dev/null)\", not \"$1\""
}

step "another program puts \"B\" on the clipboard; a drag over \"beta\" selects it"
printf 'B' | xclip -selection clipboard -i >/dev/null 2>&1
expect_clipboard 'B'
focus "$E2E_MAIN"
read -r from_x from_y < <(edge_of 6)
read -r to_x to_y < <(edge_of 10)
echo "  drag from $from_x,$from_y to $to_x,$to_y"
xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
xdotool mousemove --sync $(((from_x + to_x) / 2)) "$to_y"
xdotool mousemove --sync "$to_x" "$to_y" mouseup 1
expect_primary 'beta'
expect_clipboard 'B'

step "\"A\" on the primary selection, \"B\" on the clipboard: a middle click at the end inserts \"A\""
printf 'A' | xclip -selection primary -i >/dev/null 2>&1
expect_primary 'A'
read -r end_x end_y < <(edge_of 15)
xdotool mousemove --sync $((end_x + 30)) "$end_y" click 2
expect_editor_text 'alpha beta gammaA'
expect_clipboard 'B'

step "Exit without saving"
menu f x
answer_close_question n
expect_exit 0
