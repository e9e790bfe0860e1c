#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing (ffmpeg: its ffprobe reads the recorded videos back; the
# Liberation fonts have the metrics the windows were laid out for).
set -euo pipefail
packages=(cmake g++ make pkg-config qt6-base-dev libtiff-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth ffmpeg fonts-liberation)
case "${1:-}" in
    --bench) packages+=(libopencv-dev) ;;
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
