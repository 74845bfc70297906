#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, only those that are missing (clang-format for
# test.sh's layout check; clang and its runtimes only for the libFuzzer builds of
# tests/fuzz/build-fuzzers.sh).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config ccache clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libmxml-dev libplist-dev libcurl4-openssl-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libgdk-pixbuf-2.0-dev fonts-dejavu-core fonts-urw-base35
  libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev xvfb xauth xdotool
  portaudio19-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsndfile1-dev ffmpeg
  libfluidsynth-dev fluid-soundfont-gm timgm6mb-soundfont
  sox python3-mido
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
