// Writes Modulator's shared tables, as Modulator::ensureTables() builds them on this
// machine, as the C++ source of their definitions (hexadecimal floats, so every bit
// stays). The audio library is built with that source in place of building the tables
// when a program starts.
//
//   modulator_tables OUT.cpp
#include <cstdio>
#include <string>

#include "audio/Modulator.h"

namespace {

// Writes one definition as "float Modulator::name[count] = {" and then each value as a hexadecimal
// float literal with an "f" suffix. A new indented line starts before every sixth value (indices
// 0, 6, 12, …), and the last value also closes the brace. It returns false at the first failed
// write so the caller can drop the whole output.
bool writeTable(std::FILE* out, const char* name, const float* values, int count) {
    if (std::fprintf(out, "float Modulator::%s[%d] = {", name, count) < 0) return false;
    for (int i = 0; i < count; ++i)
        if (std::fprintf(out, "%s%a", i % 6 == 0 ? "\n    " : " ", static_cast<double>(values[i])) < 0 ||
            std::fputs(i + 1 < count ? "f," : "f,\n};\n\n", out) < 0)
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.cpp\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::string partial = path + ".partial";
    // Output goes to OUT.cpp.partial and is renamed over OUT.cpp only after every write and the
    // close succeed, so a failed run leaves any earlier OUT.cpp unchanged.
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (!out) {
        std::perror(partial.c_str());
        return 1;
    }
    // The tables are filled here, before the loop below reads their values.
    Modulator::ensureTables();
    constexpr int n = Modulator::kTableSize;
    struct Table {
        const char* name;
        const float* values;
        int count;
    };
    const Table tables[] = {
        {"freqTable", Modulator::freqTable, 128},
        {"freqFactors", Modulator::freqFactors, 128},
        {"waveSine", Modulator::waveSine, n},
        {"waveSaw", Modulator::waveSaw, n},
        {"waveSineSquar", Modulator::waveSineSquar, n},
        {"waveSineQuad", Modulator::waveSineQuad, n},
        {"waveRampLinUp", Modulator::waveRampLinUp, n},
        {"waveRampLinDown", Modulator::waveRampLinDown, n},
        {"waveRampExponUp", Modulator::waveRampExponUp, n},
        {"waveRampExponDown", Modulator::waveRampExponDown, n},
        {"wave100", Modulator::wave100, n},
        {"waveRampLogUp", Modulator::waveRampLogUp, n},
        {"waveRampLogDown", Modulator::waveRampLogDown, n},
    };
    bool ok = std::fputs(
                  "// Made by modulator_tables while the audio library is built: Modulator's shared tables.\n"
                  "#include \"audio/Modulator.h\"\n\n",
                  out) >= 0;
    for (const Table& table : tables) ok = ok && writeTable(out, table.name, table.values, table.count);
    ok = ok &&
         std::fprintf(out, "float Modulator::maxFrequency = %af;\n", static_cast<double>(Modulator::maxFrequency)) >= 0;
    // The file is closed even after a failed write. Its result joins ok because buffered output
    // can first fail when it is flushed at close.
    ok = std::fclose(out) == 0 && ok;
    // Any failure removes the partial file and exits with 1; a wrong argument count exits with 2.
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
