#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
BUILD=${BUILD_DIR:-build/test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBP_SANITIZE=ON -DQBP_TESTS=ON -DQBP_BENCH=ON
cmake --build "$BUILD" -j "$(nproc)"
cd "$BUILD"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest() { ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"; }
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a bash -c "$(declare -f run_ctest); run_ctest"
else
  run_ctest
fi
