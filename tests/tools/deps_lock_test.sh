#!/usr/bin/env bash
# tools/deps.sh waits for the package manager's locks instead of failing:
#   deps_lock_test.sh <path of deps.sh> <road>
# The locks are files of the test's own (HALVORN_APT_LOCKS), held by flock(1)
# or, as apt and dpkg hold theirs, by an fcntl lock; apt-get is replaced by a
# recorder. The waits here are for events (a line written, a file made), each
# bounded generously; nothing is timed.
# Holder scripts sit in single quotes; the recorders are called by deps.sh.
# shellcheck disable=SC2016,SC2317
set -euo pipefail
deps=$1
road=$2

dir=$(mktemp -d)
logs=(apt.log deps.err)
# shellcheck source=road_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
holders=()
cleanup() {
    local pid
    touch "$dir/release"
    [ ! -f "$dir/holder.pid" ] || holders+=("$(cat "$dir/holder.pid")")
    # A holder lets go by itself once it sees the release file. Killed first,
    # flock(1) would leave its command polling for a file removed below,
    # holding the test's output open until ctest's time-out.
    for pid in "${holders[@]}"; do
        wait_for gone "$pid" || kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
}

trap cleanup EXIT

export HALVORN_APT_LOCKS="$dir/lists-lock $dir/lock-frontend"
touch "$dir/lists-lock" "$dir/lock-frontend" "$dir/apt.log"

# Takes a lock of `kind` on `file` and holds it until "$dir/release" exists,
# noting "released" in the recorder's log just before it lets go. Prints the
# holder's process id once the lock is held (the holder's own output goes
# elsewhere, or a command substitution around this would wait for it).
hold() {
    local kind=$1 file=$2 pid
    rm -f "$dir/held" "$dir/release"
    case $kind in
        flock)
            flock -x "$file" bash -c '
                touch "$1/held"
                while [ ! -e "$1/release" ]; do sleep 0.05; done
                echo released >>"$1/apt.log"' _ "$dir" >/dev/null &
            ;;
        fcntl)
            python3 -c '
import fcntl, os, sys, time
lock = open(sys.argv[1], "r+")
fcntl.lockf(lock, fcntl.LOCK_EX)
open(os.path.join(sys.argv[2], "held"), "w").close()
while not os.path.exists(os.path.join(sys.argv[2], "release")):
    time.sleep(0.05)
with open(os.path.join(sys.argv[2], "apt.log"), "a") as log:
    log.write("released\n")' "$file" "$dir" >/dev/null &
            ;;
    esac
    pid=$!
    echo "$pid" >"$dir/holder.pid"
    wait_for test -e "$dir/held" || fail "the $kind holder never took its lock"
    echo "$pid"
}

# install_missing of deps.sh with apt-get recorded; stderr to deps.err.
run_deps() {
    (
        # shellcheck source=/dev/null
        source "$deps"
        apt_get() { echo "apt-get $*" >>"$dir/apt.log"; }
        install_missing "$@"
    ) 2>"$dir/deps.err"
}

# The recorder's log is `released` (when a holder let go first), then
# apt-get update, then apt-get install of the one missing package, both
# allowed to wait for dpkg's locks.
expect_installed_after() {
    local before=$1
    local want=(${before:+"$before"}
        "apt-get -o DPkg::Lock::Timeout=N update -qq"
        "apt-get -o DPkg::Lock::Timeout=N install -y -qq --no-install-recommends halvorn-no-such-package")
    local got
    got=$(sed -E 's/Timeout=[0-9]+ /Timeout=N /' "$dir/apt.log")
    [ "$got" = "$(printf '%s\n' "${want[@]}")" ] || fail "unexpected apt-get calls"
}

waiting_lines() {
    grep -c "^deps.sh: waiting for the package manager: " "$dir/deps.err" || true
}

case $road in
    WaitsForAHeldLockThenInstalls)
        for kind in flock fcntl; do
            if [ "$kind" = fcntl ] && ! command -v python3 >/dev/null; then
                echo "skipped the fcntl holder: no python3 to hold the lock"
                continue
            fi
            # Emptied here, not only by the run's own redirection: the run
            # starts in the background, and the wait below must not find the
            # last kind's line in the file before the run has emptied it.
            : >"$dir/apt.log"
            : >"$dir/deps.err"
            holder=$(hold "$kind" "$dir/lock-frontend")
            run_deps halvorn-no-such-package &
            deps_pid=$!
            wait_for grep -qs "^deps.sh: waiting for the package manager: " "$dir/deps.err" ||
                fail "$kind: no line saying it waits"
            grep -qE "^deps.sh: waiting for the package manager: $dir/lock-frontend is held by process $holder \((flock|python)" \
                "$dir/deps.err" || fail "$kind: the line does not name the lock and its holder"
            [ ! -s "$dir/apt.log" ] || fail "$kind: apt-get ran while the lock was held"
            touch "$dir/release"
            wait "$deps_pid" || fail "$kind: failed after the lock was let go"
            expect_installed_after released
            [ "$(waiting_lines)" = 1 ] || fail "$kind: said it waits more than once"
        done
        ;;

    WaitsAgainWhenTheUpdaterTakesTheListsLockFirst)
        # The updater takes the lists lock between the wait and apt-get update,
        # which then fails at once: deps.sh waits again and updates after it.
        run_deps_racing() {
            (
                # shellcheck source=/dev/null
                source "$deps"
                apt_get() {
                    if [[ "$*" == *" update "* ]] && [ ! -e "$dir/raced" ]; then
                        touch "$dir/raced"
                        hold flock "$dir/lists-lock" >/dev/null
                        echo "update refused" >>"$dir/apt.log"
                        return 1
                    fi
                    echo "apt-get $*" >>"$dir/apt.log"
                }
                install_missing "$@"
            ) 2>"$dir/deps.err"
        }
        run_deps_racing halvorn-no-such-package &
        deps_pid=$!
        wait_for grep -qs "^deps.sh: waiting for the package manager: $dir/lists-lock is held" "$dir/deps.err" ||
            fail "no line saying it waits for the lists lock"
        touch "$dir/release"
        wait "$deps_pid" || fail "failed after the lists lock was let go"
        expect_installed_after $'update refused\nreleased'
        ;;

    GivesUpWithAClearLineWhenTheLockStaysHeld)
        holder=$(hold flock "$dir/lists-lock")
        status=0
        HALVORN_APT_LOCK_WAIT=1 run_deps halvorn-no-such-package || status=$?
        [ "$status" = 1 ] || fail "status $status, not 1"
        grep -qF "deps.sh: gave up waiting for the package manager after 1 s: $dir/lists-lock is held by process $holder (flock); run this again once it has finished" \
            "$dir/deps.err" || fail "no line saying it gave up, naming the lock and its holder"
        [ "$(waiting_lines)" = 1 ] || fail "no line saying it waits"
        [ ! -s "$dir/apt.log" ] || fail "apt-get ran"
        ;;

    RunsAtOnceWhenNothingIsHeldAndNothingWhenNothingIsMissing)
        run_deps halvorn-no-such-package || fail "failed with no lock held"
        [ ! -s "$dir/deps.err" ] || fail "said something with no lock held"
        expect_installed_after ""
        : >"$dir/apt.log"
        run_deps bash || fail "failed with nothing missing"
        [ ! -s "$dir/apt.log" ] || fail "apt-get ran with nothing missing"
        ;;

    *)
        fail "no road $road"
        ;;
esac
echo "passed: $road"
