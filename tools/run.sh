#!/usr/bin/env bash
# Installs what is missing, builds the program optimised and starts it
# (under a virtual display when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVORN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target halvorn
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/halvorn "$@"
fi

# Under a virtual display of its own. The station and its display run in a
# process group of their own, so that Ctrl+C in the terminal reaches this
# script alone: it asks the station to close (SIGTERM: preferences saved, a
# recording completed) and waits for it; xvfb-run takes the display down
# once the station has ended. Ctrl+C again kills a station that does not
# close (a recording it leaves is completed at the next start).
pidfile=$(mktemp)
trap 'rm -f "$pidfile"' EXIT
runner=
asked=0
# shellcheck disable=SC2317  # called by the trap below
stop() {
    local station
    station=$(cat "$pidfile" 2>/dev/null || true)
    if [ -z "$station" ]; then
        # Not started yet: nothing to close.
        [ -z "$runner" ] || kill -TERM -- "-$runner" 2>/dev/null || true
    elif [ "$asked" = 0 ]; then
        asked=1
        echo "run.sh: closing the station (Ctrl+C again kills it)" >&2
        kill -TERM "$station" 2>/dev/null || true
    else
        kill -KILL "$station" 2>/dev/null || true
    fi
}
trap stop INT TERM HUP

set -m
# shellcheck disable=SC2016  # expanded by the inner shell
xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" build/halvorn "$@" &
runner=$!
set +m

# A trap cuts the wait short; the station's status is the script's.
status=0
while :; do
    wait "$runner" && status=0 || status=$?
    kill -0 "$runner" 2>/dev/null || break
done
exit "$status"
