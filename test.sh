#!/usr/bin/env bash
# Installs what is missing, checks that every tracked C/C++ source is laid out as
# .clang-format says, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds the test programs that
# exercise threads with ThreadSanitizer in a second build folder and runs them.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
ROOT=$(pwd)

# The C and C++ sources this check reads: those git tracks (and has not lost from the tree),
# else, outside a checkout git can read, every one in the tree but build folders (those
# holding a CMakeCache.txt) and hidden ones.
sources_to_format() {
  local patterns=('*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx')
  if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- "${patterns[@]}" | while IFS= read -r -d '' f; do
      if [ -f "$f" ]; then printf '%s\0' "$f"; fi
    done
  else
    echo "Not a git checkout (or no git): checking the layout of every C/C++ source in the tree." >&2
    local names=()
    for p in "${patterns[@]}"; do names+=(-o -name "$p"); done
    find . \( -name '.?*' -o -type d -exec test -e '{}/CMakeCache.txt' \; \) -prune \
      -o -type f \( "${names[@]:1}" \) -printf '%P\0'
  fi
}

# Fails first, before anything is built, naming each source not laid out as .clang-format says.
check_format() {
  local report unformatted
  if report=$(sources_to_format | xargs -0 -r clang-format --dry-run --Werror 2>&1); then return 0; fi
  unformatted=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' |
    sort -u)
  if [ -n "$unformatted" ]; then
    echo "Not laid out as .clang-format says (format each with clang-format -i FILE):" >&2
    printf '%s\n' "$unformatted" | sed 's/^/  /' >&2
  else
    printf '%s\n' "$report" >&2
  fi
  return 1
}
check_format

BUILD=${BUILD_DIR:-build/test}
TSAN_BUILD=${TSAN_BUILD_DIR:-build/tsan}
TSAN_TESTS=(tests_extension_threads/test_render_threads tests_extension_appex/test_extension_appex tests_platform_dispatch/test_platform_dispatch tests_midi_realtime_threads/test_midi_threads tests_common_threads/test_common_threads tests_app_heldload/test_app_held_load)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBP_SANITIZE=ON -DQBP_WERROR=ON -DQBP_TESTS=ON -DQBP_BENCH=ON
cmake --build "$BUILD" -j "$(nproc)"
cd "$BUILD"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest() { ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"; }
if command -v xvfb-run >/dev/null 2>&1; then
  QBP_DISPLAY_REQUIRED=1 xvfb-run -a bash -c "$(declare -f run_ctest); run_ctest"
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
