#!/usr/bin/env bash
# tools/run.sh under a virtual display, with Ctrl+C in the terminal: the
# station is asked to close first (SIGTERM) and waited for, and only then
# does its display go.
#   run_script_test.sh <path of run.sh> <road>
# run.sh runs from a copy of the tree of the test's own, where deps.sh and
# cmake do nothing and build/halvorn is a stand-in station: it notes in a log
# what reaches it and whether its X server still runs, and it ends as the
# road wants. Ctrl+C is SIGINT to the script's process group, as the
# terminal sends it. The waits are for events, each bounded generously.
set -euo pipefail
run=$1
road=$2

for tool in xvfb-run Xvfb xauth; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (tools/deps.sh installs it)"
        exit 0
    fi
done

dir=$(mktemp -d)
logs=(station.log run.out)
# shellcheck source=road_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
script_pid=
cleanup() {
    if [ -n "$script_pid" ]; then
        kill -KILL -- "-$script_pid" 2>/dev/null || true
    fi
    if [ -s "$dir/server.pid" ]; then
        kill -KILL "$(cat "$dir/server.pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# The tree: run.sh itself, the rest stand-ins.
mkdir -p "$dir/tree/tools" "$dir/tree/build" "$dir/bin"
cp "$run" "$dir/tree/tools/run.sh"
chmod +x "$dir/tree/tools/run.sh"
printf '#!/bin/sh\nexit 0\n' >"$dir/tree/tools/deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$dir/bin/cmake"
chmod +x "$dir/tree/tools/deps.sh" "$dir/bin/cmake"

# The stand-in station. Modes: "closes" ends on SIGTERM after a moment
# (closing takes time) with status 3; "hangs" does not end on SIGTERM;
# "leaves" ends by itself (status 0), as by the close box. Each ends with
# status 1 once its display has gone, as the station does.
cat >"$dir/tree/build/halvorn" <<'EOF'
#!/usr/bin/env bash
log=$STATION_DIR/station.log
server=$(tr -d ' ' <"/tmp/.X${DISPLAY#:}-lock")
echo "$server" >"$STATION_DIR/server.pid"
display() { if kill -0 "$server" 2>/dev/null; then echo up; else echo gone; fi; }
trap 'echo "SIGINT display $(display)" >>"$log"' INT
closing() {
    echo "SIGTERM display $(display)" >>"$log"
    [ "$STATION_MODE" = closes ] || return 0
    sleep 1
    echo "closed display $(display)" >>"$log"
    exit 3
}
trap closing TERM
echo "started on $DISPLAY" >>"$log"
touch "$STATION_DIR/ready"
[ "$STATION_MODE" != leaves ] || exit 0
while [ "$(display)" = up ]; do sleep 0.05; done
echo "display gone" >>"$log"
exit 1
EOF
chmod +x "$dir/tree/build/halvorn"

# run.sh as from a terminal: a process group of its own, which Ctrl+C goes to.
start_run() {
    set -m
    env -u DISPLAY -u WAYLAND_DISPLAY PATH="$dir/bin:$PATH" STATION_DIR="$dir" STATION_MODE="$1" \
        "$dir/tree/tools/run.sh" >"$dir/run.out" 2>&1 &
    script_pid=$!
    set +m
    wait_for test -e "$dir/ready" || fail "the station never started"
    grep -q '^started on :[0-9]' "$dir/station.log" || fail "the station had no display"
}

# Ctrl+C in the terminal.
interrupt() {
    kill -INT -- "-$script_pid"
}

# Waits for run.sh to end; its status in `status`.
finish() {
    wait_for gone "$script_pid" || fail "run.sh did not end"
    status=0
    wait "$script_pid" || status=$?
    script_pid=
}

server_gone() {
    gone "$(cat "$dir/server.pid")"
}

case $road in
    CtrlCClosesTheStationBeforeItsDisplay)
        start_run closes
        interrupt
        finish
        [ "$status" = 3 ] || fail "status $status, not the station's 3"
        want=$(printf '%s\n' "SIGTERM display up" "closed display up")
        [ "$(grep -v '^started' "$dir/station.log")" = "$want" ] ||
            fail "the station was not asked to close with its display up, or got Ctrl+C itself"
        wait_for server_gone || fail "the display outlived run.sh"
        ;;

    CtrlCAgainKillsAStationThatDoesNotClose)
        start_run hangs
        interrupt
        wait_for grep -q '^SIGTERM display up$' "$dir/station.log" || fail "the station was not asked to close"
        grep -q "closing the station" "$dir/run.out" || fail "run.sh did not say it closes the station"
        interrupt
        finish
        [ "$status" = 137 ] || fail "status $status, not that of a killed station"
        [ "$(grep -v '^started' "$dir/station.log")" = "SIGTERM display up" ] ||
            fail "the station saw more than one request, or its display went first"
        wait_for server_gone || fail "the display outlived run.sh"
        ;;

    TheStationsOwnEndTakesItsDisplayDown)
        start_run leaves
        finish
        [ "$status" = 0 ] || fail "status $status"
        wait_for server_gone || fail "the display outlived run.sh"
        ;;

    *)
        fail "no road $road"
        ;;
esac
echo "passed: $road"
