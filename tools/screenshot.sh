#!/usr/bin/env bash
# Starts the program on a virtual display, waits until it has settled and
# saves a screenshot of the whole screen: tools/screenshot.sh [file.png] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-halvorn-screenshot.png}"
wait_s="${2:-5}"
# The program's packages and ImageMagick's import, for the screenshot.
source tools/deps.sh
install_missing "${program_packages[@]}" imagemagick
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVORN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target halvorn
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "
    build/halvorn & pid=\$!
    sleep $wait_s
    import -window root '$out'
    kill \$pid; wait \$pid 2>/dev/null || true"
echo "saved $out"
