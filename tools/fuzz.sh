#!/usr/bin/env bash
# Builds every fuzz target under fuzz/ with clang's libFuzzer and runs each
# for a bounded time (HALVORN_FUZZ_SECONDS, default 30) from its corpus in
# the repository; new inputs go to a scratch folder, so the run changes no
# file of the checkout. A crash, leak or sanitizer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --fuzz
seconds="${HALVORN_FUZZ_SECONDS:-30}"
export QT_QPA_PLATFORM=offscreen

targets=()
for dir in fuzz/*/; do
    [ -f "$dir/CMakeLists.txt" ] && targets+=("$(basename "$dir")")
done
[ ${#targets[@]} -gt 0 ] || exit 0

# Only the fuzz targets and what they link are built.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVORN_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The targets are fuzzed side by side, each for its own time, as many at once
# as there are cores but one: one target on one core left the others idle,
# and the spare core keeps the kernel's worker that carries a pseudo-
# terminal's bytes, which the wheel's target waits on, from queueing behind
# them.
fuzz_one() {
    local name="$1" dir="fuzz/$1"
    mkdir -p "$scratch/$name" "$dir/corpus"
    echo "fuzzing $name for ${seconds}s"
    "build-fuzz/fuzz/$name/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$scratch/$name-" "$scratch/$name" "$dir/corpus" 2>"$scratch/$name.log"
}
report() {
    local name="$1" pid="$2"
    if wait "$pid"; then
        tail -n 1 "$scratch/$name.log"
        return 0
    fi
    tail -n 60 "$scratch/$name.log"
    echo "fuzz target $name found a fault; the input is kept in build-fuzz/findings/" >&2
    mkdir -p build-fuzz/findings
    cp "$scratch/$name"-* build-fuzz/findings/ 2>/dev/null || true
    return 1
}
cores=$(($(nproc) - 1))
[ "$cores" -ge 1 ] || cores=1
failed=0
for ((first = 0; first < ${#targets[@]}; first += cores)); do
    batch=("${targets[@]:first:cores}")
    pids=()
    for name in "${batch[@]}"; do
        fuzz_one "$name" &
        pids+=($!)
    done
    for i in "${!batch[@]}"; do
        report "${batch[$i]}" "${pids[$i]}" || failed=1
    done
done
exit "$failed"
