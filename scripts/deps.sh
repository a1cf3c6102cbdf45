#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test QuvWin32.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libxcb1-dev libxcb-xkb-dev
  libgtest-dev libgmock-dev
  fonts-liberation fonts-dejavu-core
  socat xvfb xauth xclip python3
  inetutils-telnetd
  vttest
  chromium
  clang libclang-rt-14-dev
  tshark
  libvterm-bin
  python3-pyftpdlib vsftpd curl
  libssh-dev openssh-server openssh-client
  poppler-utils mupdf-tools
  librsvg2-bin
  dpkg-dev file lintian desktop-file-utils appstream shared-mime-info groff man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
