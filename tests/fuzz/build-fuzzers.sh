#!/bin/sh
# Builds the fuzzers by hand (they are not part of the CMake build or CI):
#   tests/fuzz/build-fuzzers.sh            -> build/fuzz/plist_fuzz, xml_fuzz, preset_fuzz, midi_fuzz, aiff_fuzz
#   build/fuzz/plist_fuzz -max_total_time=120 build/fuzz/corpus tests/fuzz/plist-seeds
#   build/fuzz/xml_fuzz -max_total_time=300 -dict=tests/fuzz/xml.dict build/fuzz/xml-corpus tests/fuzz/xml-seeds
#   build/fuzz/preset_fuzz -max_total_time=300 -dict=tests/fuzz/preset.dict build/fuzz/preset-corpus tests/fuzz/preset-seeds
#   build/fuzz/midi_fuzz -max_total_time=300 -dict=tests/fuzz/midi.dict build/fuzz/midi-corpus
#   build/fuzz/aiff_fuzz -max_total_time=300 build/fuzz/aiff-corpus tests/fuzz/aiff-seeds
# Name fuzzers as arguments to build only those.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/fuzz"
mkdir -p "$out/corpus" "$out/xml-corpus" "$out/preset-corpus" "$out/midi-corpus" "$out/aiff-corpus"
targets=${*:-plist_fuzz xml_fuzz preset_fuzz midi_fuzz aiff_fuzz}

sources() {
    for folder in "$@"; do find "$root/$folder" -maxdepth 1 -name '*.cpp' | sort; done
}

fuzzer() {
    name=$1
    shift
    clang++ -std=c++20 -g -O1 -ffp-contract=off -fsanitize=fuzzer,address,undefined \
        -I"$root/src" -I"$root/platform" "$@" \
        $(pkg-config --cflags --libs mxml libplist-2.0 zlib libcurl) -lpthread -ldl -o "$out/$name"
    echo "built $out/$name"
}

for target in $targets; do
    case $target in
    plist_fuzz)
        fuzzer plist_fuzz "$root/tests/fuzz/PropertyListFuzz.cpp" \
            "$root/platform/foundation/PropertyListSerialization.cpp" \
            "$root/platform/foundation/PropertyListXML.cpp" \
            "$root/platform/foundation/PropertyListBinary.cpp" \
            "$root/platform/foundation/NSError.cpp" ;;
    xml_fuzz)
        fuzzer xml_fuzz "$root/tests/fuzz/XMLwrapperFuzz.cpp" \
            $(sources src/audio/fx/misc src/audio/fx/dsp src/audio/fx/effects src/tools src/aiff \
                      platform/foundation platform/dispatch) ;;
    preset_fuzz)
        fuzzer preset_fuzz "$root/tests/fuzz/QuoltPresetFuzz.cpp" \
            $(sources src/presets src/common platform/foundation platform/dispatch \
                      platform/audiotoolbox platform/music) ;;
    midi_fuzz)
        fuzzer midi_fuzz "$root/tests/fuzz/MIDIFileFuzz.cpp" \
            $(sources platform/music platform/foundation platform/dispatch) ;;
    aiff_fuzz)
        fuzzer aiff_fuzz "$root/tests/fuzz/AiffReaderFuzz.cpp" \
            $(sources src/aiff platform/foundation platform/dispatch) ;;
    *) echo "unknown fuzzer $target" >&2; exit 1 ;;
    esac
done
