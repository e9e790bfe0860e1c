# shellcheck shell=bash disable=SC2154  # road, dir and logs are the sourcing script's
# What the road scripts here share; each sources it once it has set `road`
# (the road it runs) and `dir` (its own temporary folder), and sets `logs`,
# the files of "$dir" a failure shows.

fail() {
    echo "FAILED ($road): $*" >&2
    local f
    for f in "${logs[@]}"; do
        f=$dir/$f
        [ ! -f "$f" ] || { echo "--- $(basename "$f"):"; cat "$f"; } >&2
    done
    exit 1
}

# The process has ended (a zombie not yet waited for, an orphan's among
# them, counts as ended).
gone() {
    [ ! -e "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]
}

# Waits until the command succeeds; false after 60 s.
wait_for() {
    local i
    for ((i = 0; i < 600; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
