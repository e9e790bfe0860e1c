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

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=ON >/dev/null
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DHALVORN_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target test_acquisition test_tis
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^(HandOff|GrabThreadsTest|TISCameraTest)\.'

tools/fuzz.sh
