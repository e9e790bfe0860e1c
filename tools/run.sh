#!/usr/bin/env bash
# Installs what is missing, builds the program optimised and starts it
# (under a virtual display when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVORN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target halvorn
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" build/halvorn "$@"
fi
exec build/halvorn "$@"
