// Replays the inputs committed for one fuzz target (its seeds and the inputs that once made
// it fail) through the target's entry function, one test per input. The entry aborts on
// anything it finds wrong, which fails the test; the sanitizers of the test build catch the rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Only some targets have one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Every file of the '|'-separated folders that exist, sorted.
std::vector<std::filesystem::path> inputs() {
    std::vector<std::filesystem::path> files;
    std::stringstream folders(QBP_FUZZ_INPUTS);
    std::string folder;
    while (std::getline(folders, folder, '|')) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string testName(const testing::TestParamInfo<std::filesystem::path>& info) {
    std::string name = info.param.parent_path().filename().string() + "_" + info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

class FuzzInput : public testing::TestWithParam<std::filesystem::path> {
protected:
    static void SetUpTestSuite() {
        if (LLVMFuzzerInitialize) {
            int argc = 0;
            char** argv = nullptr;
            LLVMFuzzerInitialize(&argc, &argv);
        }
    }
};

TEST_P(FuzzInput, RunsThroughTheTargetWithoutAFault) {
    std::ifstream file(GetParam(), std::ios::binary);
    ASSERT_TRUE(file) << GetParam();
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Committed, FuzzInput, testing::ValuesIn(inputs()), testName);

TEST(FuzzInputs, EveryTargetHasSeeds) { EXPECT_FALSE(inputs().empty()); }

}  // namespace
