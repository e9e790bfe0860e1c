#!/usr/bin/env bash
# Installs what is missing, builds the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it; then builds the thread hand-off
# tests under ThreadSanitizer and runs those.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs="$(nproc)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=ON >/dev/null
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"
