#!/bin/sh
# Builds the property-list fuzzer by hand (it is not part of the CMake build or CI):
#   tests/fuzz/build-fuzzers.sh            -> build/fuzz/plist_fuzz
#   build/fuzz/plist_fuzz -max_total_time=120 build/fuzz/corpus tests/fuzz/plist-seeds
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/fuzz"
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root/platform" \
    "$root/tests/fuzz/PropertyListFuzz.cpp" \
    "$root/platform/foundation/PropertyListSerialization.cpp" \
    "$root/platform/foundation/PropertyListXML.cpp" \
    "$root/platform/foundation/PropertyListBinary.cpp" \
    "$root/platform/foundation/NSError.cpp" \
    $(pkg-config --cflags --libs mxml libplist-2.0) -o "$out/plist_fuzz"
echo "built $out/plist_fuzz"
