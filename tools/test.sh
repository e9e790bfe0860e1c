#!/usr/bin/env bash
# Installs what is missing, builds the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it; then builds the acquisition tests
# under ThreadSanitizer and runs the grab-thread, hand-off and Imaging Source
# camera tests there;
# last, each fuzz target runs for a bounded time (tools/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --test
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

# A new build folder is made for Ninja where it is installed: it compiles a
# test program's sources while the libraries it links are still being built,
# where make builds one target after the other. A folder made before keeps
# the generator it was made with.
configure() {
    local dir="$1"
    shift
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        set -- -G Ninja "$@"
    fi
    cmake -S . -B "$dir" "$@" >/dev/null
}

configure build-test -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=ON
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"

configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DHALVORN_TSAN=ON
cmake --build build-tsan -j"$jobs" --target test_acquisition test_tis
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^(HandOff|GrabThreadsTest|TISCameraTest)\.'

tools/fuzz.sh
