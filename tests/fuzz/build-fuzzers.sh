#!/bin/sh
# Builds the libFuzzer programs with clang (they are not part of the CMake build; the CMake
# build replays their seeds and findings through the same entry functions, see CMakeLists.txt):
#   tests/fuzz/build-fuzzers.sh            -> build/fuzz/plist_fuzz, xml_fuzz, preset_fuzz, midi_fuzz, aiff_fuzz
#   build/fuzz/plist_fuzz -max_total_time=120 build/fuzz/corpus tests/fuzz/plist-seeds
#   build/fuzz/xml_fuzz -max_total_time=300 -dict=tests/fuzz/xml.dict build/fuzz/xml-corpus tests/fuzz/xml-seeds
#   build/fuzz/preset_fuzz -max_total_time=300 -dict=tests/fuzz/preset.dict build/fuzz/preset-corpus tests/fuzz/preset-seeds
#   build/fuzz/midi_fuzz -max_total_time=300 -dict=tests/fuzz/midi.dict build/fuzz/midi-corpus tests/fuzz/midi-seeds
#   build/fuzz/aiff_fuzz -max_total_time=300 build/fuzz/aiff-corpus tests/fuzz/aiff-seeds
# Name fuzzers as arguments to build only those. An input that made a fuzzer fail goes, once
# the fault is mended, into tests/fuzz/<plist|xml|preset|midi|aiff>-findings/, so that the
# normal test run replays it from then on.
#
# Each folder a fuzzer needs is compiled into one static archive, so the linker takes only
# the objects the target reaches: a folder may hold code (views, say) that a fuzzer never
# calls without that code having to link. Objects are rebuilt only when their source is newer.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/fuzz"
mkdir -p "$out/corpus" "$out/xml-corpus" "$out/preset-corpus" "$out/midi-corpus" "$out/aiff-corpus" "$out/lib"
targets=${*:-plist_fuzz xml_fuzz preset_fuzz midi_fuzz aiff_fuzz}
jobs=${FUZZ_JOBS:-4}
libs="mxml libplist-2.0 zlib libcurl"
sanitize="-fsanitize=address,undefined"
# The core loads the media and network libraries by these names; the fuzzers never reach them.
cflags="-std=c++20 -g -O1 -ffp-contract=off -I$root/src -I$root/platform -DQBP_MEDIA_LIBRARY=\"libqbp_platform_media.so\" -DQBP_NET_LIBRARY=\"libqbp_platform_net.so\" $(pkg-config --cflags $libs)"
export root out cflags sanitize

# archive <folder>: compiles the folder's sources with fuzzer coverage and archives them;
# prints the archive's path.
archive() {
    folder=$1
    name=$(echo "$folder" | tr / _)
    objects="$out/obj/$name"
    mkdir -p "$objects"
    find "$root/$folder" -maxdepth 1 -name '*.cpp' | sort | xargs -r -P "$jobs" -I{} sh -c '
        o="$0/$(basename "{}" .cpp).o"
        if [ ! -f "$o" ] || [ "{}" -nt "$o" ] || [ -n "$(find "$root/src" "$root/platform" -name "*.h" -newer "$o" | head -n 1)" ]; then
            clang++ $cflags -fsanitize=fuzzer-no-link $sanitize -c "{}" -o "$o"
        fi' "$objects" >&2
    rm -f "$out/lib/$name.a"
    ar rcs "$out/lib/$name.a" "$objects"/*.o
    echo "$out/lib/$name.a"
}

# fuzzer <name> <entry source> <folder>...
fuzzer() {
    name=$1
    entry=$2
    shift 2
    archives=""
    for folder in "$@"; do archives="$archives $(archive "$folder")"; done
    clang++ $cflags -fsanitize=fuzzer $sanitize "$root/tests/fuzz/$entry" \
        -Wl,--start-group $archives -Wl,--end-group \
        $(pkg-config --libs $libs) -lpthread -ldl -o "$out/$name"
    echo "built $out/$name"
}

for target in $targets; do
    case $target in
    plist_fuzz) fuzzer plist_fuzz PropertyListFuzz.cpp platform/foundation platform/dispatch ;;
    xml_fuzz)
        fuzzer xml_fuzz XMLwrapperFuzz.cpp src/audio/fx/misc src/audio/fx/dsp src/audio/fx/effects src/tools \
            src/aiff platform/foundation platform/dispatch ;;
    preset_fuzz)
        fuzzer preset_fuzz QuoltPresetFuzz.cpp src/presets src/common platform/foundation platform/dispatch \
            platform/audiotoolbox platform/music ;;
    midi_fuzz) fuzzer midi_fuzz MIDIFileFuzz.cpp platform/music platform/foundation platform/dispatch ;;
    aiff_fuzz) fuzzer aiff_fuzz AiffReaderFuzz.cpp src/aiff platform/foundation platform/dispatch ;;
    *) echo "unknown fuzzer $target" >&2; exit 1 ;;
    esac
done
