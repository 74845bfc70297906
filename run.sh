#!/usr/bin/env bash
# Installs what is missing, builds the product and runs the container app.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
BUILD=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQBP_TESTS=OFF -DQBP_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
app="$BUILD/Quolt_Brin_Phaser.app/Quolt_Brin_Phaser"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Built the libraries; the container app Quolt_Brin_Phaser is not built yet."
