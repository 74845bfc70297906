#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds the test programs that
# exercise threads with ThreadSanitizer in a second build folder and runs them.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
ROOT=$(pwd)
BUILD=${BUILD_DIR:-build/test}
TSAN_BUILD=${TSAN_BUILD_DIR:-build/tsan}
TSAN_TESTS=(tests_extension_threads/test_render_threads tests_extension_appex/test_extension_appex tests_platform_dispatch/test_platform_dispatch tests_midi_realtime_threads/test_midi_threads tests_common_threads/test_common_threads)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBP_SANITIZE=ON -DQBP_WERROR=ON -DQBP_TESTS=ON -DQBP_BENCH=ON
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

cd "$ROOT"
cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBP_TSAN=ON -DQBP_WERROR=ON -DQBP_TESTS=ON -DQBP_BENCH=OFF
cmake --build "$TSAN_BUILD" -j "$(nproc)" --target "${TSAN_TESTS[@]##*/}"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
for t in "${TSAN_TESTS[@]}"; do
  "$TSAN_BUILD/$t" --gtest_brief=1
done
