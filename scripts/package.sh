#!/usr/bin/env bash
# Builds QuvWin32 as Release in build-release/ and makes the Debian package
# quvwin32_<version>_<arch>.deb there (CPack's DEB generator), then checks it
# with lintian when lintian is installed (also that every program and library
# has the hardening flags: see cmake/QuvHardening.cmake).
#   scripts/package.sh
# Install it with: sudo apt install ./build-release/package/quvwin32_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

dir=build-release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir"
rm -f "$dir"/package/quvwin32_*.deb
(cd "$dir" && cpack -G DEB)
deb=$(ls "$dir"/package/quvwin32_*.deb)
if command -v lintian >/dev/null; then
  root=()
  [ "$(id -u)" -eq 0 ] && root=(--allow-root)
  lintian "${root[@]}" --fail-on error,warning "$deb"
  # The hardening flags reached every program and library.
  python3 tests/packaging/check_package.py hardened "$deb"
fi
echo "$deb"
