#!/usr/bin/env bash
# Installs the built tree into a scratch DESTDIR, lists it, and checks what a desktop reads from it:
# the menu entry, the software-centre data, the icons and the manual pages.
set -euo pipefail
build=${1:?usage: $0 BUILD-DIR}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/ordelo-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
echo "Installed tree:"
(cd "$stage" && find . -mindepth 1 \( -type f -o -type l \) | sort | sed 's/^/  /')

expected=(
    usr/bin/ordelo usr/bin/ordelo-cypher
    usr/share/applications/ordelo.desktop
    usr/share/metainfo/org.ordelo.Ordelo.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/ordelo.svg
    usr/share/man/man1/ordelo.1.gz usr/share/man/man1/ordelo-cypher.1.gz
    usr/share/doc/ordelo/copyright
    usr/share/doc/ordelo/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/ordelo.png")
done
pages=(ordelo ordelo-cypher)
for file in "${expected[@]}"; do
    [ -f "$stage/$file" ] || fail "$file was not installed"
done
for program in ordelo ordelo-cypher; do
    [ -x "$stage/usr/bin/$program" ] || fail "$program is not executable"
done

# Each icon is as large as the folder it lies in says (the PNG header holds width and height).
for size in 16 22 24 32 48 64 128 256; do
    png="$stage/usr/share/icons/hicolor/${size}x${size}/apps/ordelo.png"
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$width.$height" = "$size.$size" ] || fail "$png is ${width}x$height"
done

desktop-file-validate "$stage/usr/share/applications/ordelo.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=ordelo %F' "$stage/usr/share/applications/ordelo.desktop" || fail "Exec line"
grep -qx 'MimeType=text/plain;' "$stage/usr/share/applications/ordelo.desktop" || fail "MimeType"
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.ordelo.Ordelo.metainfo.xml" ||
    fail "appstreamcli validate"
grep -q '<project_license>MIT</project_license>' \
    "$stage/usr/share/metainfo/org.ordelo.Ordelo.metainfo.xml" || fail "no MIT licence named"

# Every page renders without a warning and names every option its program's --help lists; each
# --help must succeed and list at least --help and --version, or there would be nothing to compare.
for page in "${pages[@]}"; do
    rendered=$(MANWIDTH=100 man --warnings -l "$stage/usr/share/man/man1/$page.1.gz" 2>"$stage/warnings")
    [ ! -s "$stage/warnings" ] || fail "man $page: $(cat "$stage/warnings")"
    [ -n "$rendered" ] || fail "man $page rendered nothing"
    help=$(env -u DISPLAY "$stage/usr/bin/$page" --help) || fail "$page --help ended with status $?"
    options=$(grep -oE -- '--[a-z-]+' <<<"$help" | sort -u) || true
    for option in --help --version; do
        grep -qxF -- "$option" <<<"$options" || fail "$page --help does not list $option: \"$help\""
    done
    while read -r option; do
        grep -qF -- "$option" <<<"$rendered" || fail "man $page does not describe $option"
    done <<<"$options"
done
# The compressed pages are the pages in the sources, byte for byte.
for page in "${pages[@]}"; do
    gzip -dc "$stage/usr/share/man/man1/$page.1.gz" | cmp -s - "$source_dir/resources/man/$page.1" ||
        fail "$page.1.gz is not resources/man/$page.1"
done
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$stage/usr/share/doc/ordelo/copyright" || fail "copyright is not in Debian's format"
echo "PASS install"
