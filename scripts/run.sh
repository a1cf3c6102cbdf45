#!/usr/bin/env bash
# Installs what is missing, builds QuvWin32 and starts it. Arguments are
# passed to the program (a settings file name or a pair "A,B").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target QuvWin32 quvctl
exec ./build/bin/QuvWin32 "$@"
