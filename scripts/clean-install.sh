#!/usr/bin/env bash
# Installs the Debian package on a clean system: makes a fresh Debian 12 root with debootstrap,
# installs the package there with apt (which brings in exactly what it depends on), and runs
# "ordelo --version", "ordelo-cypher --help" and one start of the editor on the offscreen
# platform inside it.  Needs root, network access to a Debian mirror and a few minutes; it is
# not part of scripts/test.sh.  Usage: scripts/clean-install.sh [BUILD-DIR] (default: build/).
set -euo pipefail
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
build=$(cd "${1:-${ORDELO_BUILD_DIR:-$root_dir/build}}" && pwd)
started=$EPOCHREALTIME
# The mirror apt uses here, from the machine's own sources.
mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
mirror=${ORDELO_MIRROR:-${mirror:-http://deb.debian.org/debian}}

[ "$(id -u)" -eq 0 ] || { echo "clean-install: run this as root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "clean-install: debootstrap is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/ordelo-clean.XXXXXX")
target=$work/root
cleanup() {
    umount "$target/proc" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

say() {
    awk -v start="$started" -v end="$EPOCHREALTIME" -v what="$1" \
        'BEGIN { printf "-- %.0f s: %s\n", end - start, what }'
}

say "build the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work/deb" -maxdepth 1 -name 'ordelo_*.deb' | head -n 1)

say "debootstrap Debian 12 from $mirror"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
mount -t proc proc "$target/proc"

say "install $(basename "$deb") with apt"
cp "$deb" "$target/tmp/"
chroot "$target" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; exit 1; }
# What apt brought in for the package, and nothing it only suggested.
sed -n '/^The following NEW/,/^[^ ]/{/^  /p}' "$work/apt.log" | tr -s ' \n' ' ' | fold -s -w 100
echo

say "run the programs"
chroot "$target" ordelo --version
chroot "$target" ordelo-cypher --help | head -n 3
echo "to be abbreviated" | chroot "$target" ordelo-cypher
# One start on the offscreen platform: the editor must still run when it is told to end.
status=0
chroot "$target" env QT_QPA_PLATFORM=offscreen HOME=/tmp timeout 10 ordelo \
    >"$work/start.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    echo "clean-install: the editor ended by itself with status $status:" >&2
    cat "$work/start.log" >&2
    exit 1
fi
say "PASS: installed and started on a clean Debian 12"
