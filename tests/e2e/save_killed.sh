#!/usr/bin/env bash
# The real program is killed in the middle of File > Save, at a write into a file with a second
# name (strace injects SIGKILL): afterwards both names hold the whole old text or the whole new
# text, or the recovery copy beside the file holds the whole old text.  Every step of both ways of
# saving is killed in turn by the core's save test; this shows the same through the real program.
source "$(dirname "$0")/e2e_lib.sh"

command -v strace >/dev/null || fail "strace is missing; scripts/install-deps.sh installs it"
start_x
files="$E2E_TMP/files"
mkdir -p "$files"
old="$E2E_TMP/old.txt"
new="$E2E_TMP/new.txt"
head -c 4000000 <(yes $'a line of a text that is saved while the program dies...\r') >"$old"
{ printf 'x'; cat "$old"; } >"$new"

same() { cmp -s "$1" "$2"; }

# Opens the file, types a letter at its start and saves, with the call-th system call of kind
# syscall on the file killing the program.
save_killed_at() {
    local file=$1 syscall=$2 call=$3
    E2E_LAUNCH=(strace -f -qq -o /dev/null -e signal=none -P "$file" -e "trace=$syscall"
        -e "inject=$syscall:signal=KILL:when=$call")
    start_app "$file"
    focus "$E2E_MAIN"
    key ctrl+Home
    type_text "x"
    menu f s
    wait_until "the program was not killed during its save" ended
    reap_app
    # The tracer ends as its program did: killed by SIGKILL, 128 + 9.
    [ "$E2E_APP_STATUS" = 137 ] || fail "the program ended with status $E2E_APP_STATUS, not killed"
    E2E_LAUNCH=()
}

ended() {
    ! running "$E2E_APP_PID"
}

# The file (and its other name) holds one whole text, or the recovery copy holds the old one.
expect_nothing_lost() {
    local file=$1 other=${2:-}
    if [ -n "$other" ] && ! same "$file" "$other"; then
        fail "$file and $other went their own ways"
    fi
    if same "$file" "$old" || same "$file" "$new"; then
        return 0
    fi
    [ -f "$file.ordelo-recovery" ] || fail "$file holds neither text and no recovery copy is left"
    same "$file.ordelo-recovery" "$old" || fail "the recovery copy does not hold the whole old text"
}

step "a file with a second name, killed at the third write of its new text"
cp "$old" "$files/linked.txt"
ln "$files/linked.txt" "$files/other-name.txt"
save_killed_at "$files/linked.txt" write 3
step "after the kill: one whole text, or the old one in the recovery copy"
expect_nothing_lost "$files/linked.txt" "$files/other-name.txt"
