#!/usr/bin/env bash
# Installs the Debian packages Ordelo needs to build, run and test; only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 qt6-qpa-plugins libgl-dev
  fonts-dejavu-core
  googletest libgtest-dev libbenchmark-dev
  xvfb xdotool x11-utils xclip python3 poppler-utils
  clang-format clang-tidy shellcheck
  clang libclang-rt-14-dev
  parallel strace acl
  desktop-file-utils appstream man-db dpkg-dev librsvg2-bin
  dbus-daemon at-spi2-core python3-dbus
  ibus ibus-m17n
  cups cups-client cups-ipp-utils printer-driver-cups-pdf
  libsm-dev libice-dev
  weston qt6-wayland
  lintian debootstrap
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}; run this script as root to install them." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
