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
    ./usr/share/metainfo/org.ordelo.Ordelo.metainfo.xml ./usr/share/man/man1/ordelo.1.gz \
    ./usr/share/man/man1/ordelo-cypher.1.gz ./usr/share/icons/hicolor/48x48/apps/ordelo.png \
    ./usr/share/doc/ordelo/copyright ./usr/share/doc/ordelo/changelog.gz; do
    dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -qxF "$file" || fail "$file is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libqt6widgets6 libqt6printsupport6; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
grep -qE '(^|, )qt6-wayland( |,|$)' <<<"$recommends" || fail "Recommends lacks qt6-wayland"

# One version: the package's is what both programs print.
version=$(dpkg-deb -f "$deb" Version)
for built in app/ordelo cli/ordelo-cypher; do
    program=$(basename "$built")
    printed=$(env -u DISPLAY "$build/src/$built" --version 2>/dev/null || true)
    [ "$printed" = "$program $version" ] || fail "$program --version says \"$printed\", the package $version"
done

# Debian's own checks: no error and no warning.
command -v lintian >/dev/null || fail "lintian is missing; scripts/install-deps.sh installs it"
lintian --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1 || status=$?
sed 's/^/  lintian: /' "$out/lintian.log"
[ "${status:-0}" -eq 0 ] || fail "lintian rejects the package"
echo "PASS deb"
