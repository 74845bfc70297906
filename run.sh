#!/usr/bin/env bash
# Installs what is missing, builds the container app (Release) and runs it.
#
#   ./run.sh [--seconds N] [--offline] [--output-dir DIR] [--help]
#
# The arguments go on to the app; --help lists what each does.
# The app is started with --demo: once its plug-in is loaded it presses Play and Unit, each
# unless already so, and plays the demo loop through the phaser with the editor shown. A
# slow load is waited for (three minutes at most); where the plug-in cannot come, the app
# says why and exits with status 1 (in a window without --seconds, once it is closed).
# With a display it opens its window and plays until the window is closed (or for N
# seconds from its Play when --seconds is given). Without one it runs headless for N
# seconds (10 by default) and writes a picture of its main screen. The N seconds are the
# clock's: the time the run was stopped (Ctrl+Z) counts.
# Sound goes to the default sound device; without one, or with --offline, the rendered
# audio is written to a WAV file. Both files go to <build>/run/; the app prints where.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
BUILD=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQBP_TESTS=OFF -DQBP_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)" --target Quolt_Brin_Phaser
exec "$BUILD/Quolt_Brin_Phaser.app/Quolt_Brin_Phaser" --demo --output-dir "$BUILD/run" "$@"
