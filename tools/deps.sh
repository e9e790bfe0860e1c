#!/usr/bin/env bash
# Installs the Debian packages that are missing, for one purpose:
#   tools/deps.sh          the program: build and run it (tools/run.sh)
#   tools/deps.sh --test   and the test suite (tools/test.sh)
#   tools/deps.sh --bench  and the benchmarks
#   tools/deps.sh --fuzz   and the fuzz targets (tools/fuzz.sh)
# On a freshly booted machine the automatic updater often holds the package
# manager's locks for minutes: they are waited for, with a line saying so, for
# up to HALVORN_APT_LOCK_WAIT seconds (default 600), then it gives up saying
# who holds them. Sourced, it only defines the lists and functions below.
set -euo pipefail

# Build and run. fonts-liberation: the metrics the windows were laid out for;
# xvfb and xauth: run.sh starts the station under a virtual display when
# there is none.
program_packages=(
    cmake
    g++
    make
    pkg-config
    qt6-base-dev
    libtiff-dev
    fonts-liberation
    xvfb
    xauth
)
# The test suite, on top of the program's. ninja-build: tools/test.sh builds
# with it. ffmpeg: its ffprobe reads the recorded videos back; openbox and
# libxcb1-dev: the screen tests (tests/screen) run a window manager on their
# virtual display and read the windows back through an X connection of their
# own.
test_packages=(
    ninja-build
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    ffmpeg
    openbox
    libxcb1-dev
)
# The benchmarks, on top of the program's: OpenCV is measured beside the
# pixel kernels; view_probe counts the view's repaints with X DAMAGE under a
# window manager of its own.
bench_packages=(
    libbenchmark-dev
    libopencv-dev
    libxcb-damage0-dev
    openbox
)
# The fuzz targets, on top of the program's: clang with libFuzzer.
fuzz_packages=(
    clang
    libclang-rt-14-dev
)

# What apt and dpkg lock: the lists (apt-get update), the front end and dpkg's
# database (installing), the download folder. HALVORN_APT_LOCKS names other
# files instead, for a test.
apt_locks="/var/lib/apt/lists/lock /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/cache/apt/archives/lock"
lock_wait="${HALVORN_APT_LOCK_WAIT:-600}"

# The process holding a lock on a file, as "pid (name)"; nothing when none
# does. Every kind of lock counts (apt and dpkg take fcntl locks, flock(1)
# takes flock locks): the kernel lists them all in /proc/locks, by device and
# inode, readable without root.
lock_holder() {
    local dev ino id pid
    read -r dev ino < <(stat -L -c '%d %i' -- "$1" 2>/dev/null) || return 0
    id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")
    # Lines of processes waiting for a lock ("->") hold nothing.
    pid=$(awk -v id="$id" '$2 != "->" && $6 == id { print $5; exit }' /proc/locks 2>/dev/null) || true
    [ -n "$pid" ] || return 0
    echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo "name unknown"))"
}

# The first of the package manager's locks that is held, as "<file> is held
# by process <pid> (<name>)"; nothing when none is.
held_lock() {
    local locks file holder
    read -r -a locks <<<"${HALVORN_APT_LOCKS:-$apt_locks}"
    for file in "${locks[@]}"; do
        holder=$(lock_holder "$file")
        if [ -n "$holder" ]; then
            echo "$file is held by process $holder"
            return 0
        fi
    done
}

# Waits until none of the package manager's locks is held, saying so; false,
# saying which is still held, once bash's clock (SECONDS) reaches `deadline`.
wait_for_package_manager() {
    local deadline=$1 held said=""
    while held=$(held_lock) && [ -n "$held" ]; do
        if [ "$said" != "$held" ]; then
            echo "deps.sh: waiting for the package manager: $held (waiting up to ${lock_wait} s)" >&2
            said=$held
        fi
        if ((SECONDS >= deadline)); then
            echo "deps.sh: gave up waiting for the package manager after ${lock_wait} s: $held; run this again once it has finished" >&2
            return 1
        fi
        sleep 1
    done
}

# Seconds until `deadline` on bash's clock, at least 1.
seconds_left() {
    local left=$(($1 - SECONDS))
    echo $((left > 1 ? left : 1))
}

apt_get() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}

# Installs those of the packages that are missing, waiting for the package
# manager first.
install_missing() {
    local missing=() p deadline=$((SECONDS + lock_wait))
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    wait_for_package_manager "$deadline" || return 1
    # apt-get update cannot wait for the lists lock itself: should the updater
    # take it between the wait and the update, wait again.
    until apt_get -o DPkg::Lock::Timeout="$(seconds_left "$deadline")" update -qq; do
        [ -n "$(held_lock)" ] || return 1
        wait_for_package_manager "$deadline" || return 1
    done
    # Installing waits for dpkg's locks on its own, saying so.
    apt_get -o DPkg::Lock::Timeout="$(seconds_left "$deadline")" install -y -qq --no-install-recommends "${missing[@]}"
}

main() {
    local packages=("${program_packages[@]}")
    case "${1:-}" in
        "") ;;
        --test) packages+=("${test_packages[@]}") ;;
        --bench) packages+=("${bench_packages[@]}") ;;
        --fuzz) packages+=("${fuzz_packages[@]}") ;;
        *)
            echo "usage: tools/deps.sh [--test | --bench | --fuzz]" >&2
            return 2
            ;;
    esac
    install_missing "${packages[@]}"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    main "$@"
fi
