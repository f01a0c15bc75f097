#!/usr/bin/env bash
# Save as onto a nearly full disk through the real menus: the error box shows, the old file keeps
# its bytes and the document stays changed.
source "$(dirname "$0")/e2e_lib.sh"

disk="$E2E_TMP/disk"
mkdir -p "$disk"
if ! mount -t tmpfs -o size=64k tmpfs "$disk" 2>"$E2E_TMP/mount.log"; then
    skip_or_fail_in_ci "mounting a tmpfs was refused: $(cat "$E2E_TMP/mount.log")"
fi
unmount_disk() {
    local status=$?
    umount "$disk" 2>/dev/null || true
    return "$status"
}
trap 'unmount_disk; cleanup' EXIT

start_x
start_app
old="$disk/old.txt"
printf 'o' >"$old"
source_file="$E2E_TMP/files/big.txt"
for i in $(seq 1000); do
    printf 'line %04d of a text larger than the whole disk it is saved onto........\r\n' "$i"
done >"$source_file"

step "open a text larger than the disk, change it"
menu f o
answer_open_dialog "$source_file"
focus "$E2E_MAIN"
type_text "x"

step "save it as the file on the small disk: an error box"
save_as "$old"
close_error_box
expect_file "$old" 'o'
[ "$(ls -A "$disk")" = old.txt ] || fail "the small disk holds more than the old file: $(ls -A "$disk")"

step "Exit asks about the unsaved change, answer No"
menu f x
answer_close_question n
expect_exit 0
