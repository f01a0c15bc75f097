#!/usr/bin/env bash
# Builds the Debian package from the built tree and checks its files and its dependencies.
set -euo pipefail
build=${1:?usage: $0 BUILD-DIR}
out=$(mktemp -d "${TMPDIR:-/tmp}/ordelo-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$out/cpack.log")"
deb=$(find "$out" -maxdepth 1 -name 'ordelo_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no package was written"
echo "Package $(basename "$deb"):"
dpkg-deb -c "$deb" | awk '{ print "  " $NF }'
for file in ./usr/bin/ordelo ./usr/bin/ordelo-cypher ./usr/share/applications/ordelo.desktop \
    ./usr/share/metainfo/org.ordelo.Ordelo.metainfo.xml ./usr/share/man/man1/ordelo.1 ./usr/share/man/man1/ordelo-cypher.1 \
    ./usr/share/icons/hicolor/48x48/apps/ordelo.png ./usr/share/doc/ordelo/copyright; do
    dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -qxF "$file" || fail "$file is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libqt6widgets6 libqt6printsupport6; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library"
done
echo "PASS deb"
