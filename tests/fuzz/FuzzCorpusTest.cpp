// Every file of a fuzz target's committed corpus through the target's body,
// in every build (the sanitizer builds included), so that an input that once
// broke an invariant keeps being tried. The corpus folder comes from the
// test's environment (MILLRUNE_FUZZ_CORPUS, set by the build).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/MessageLog.h"

namespace {
namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryInputKeepsTheInvariants)
{
    const char* folder = std::getenv("MILLRUNE_FUZZ_CORPUS");
    ASSERT_NE(folder, nullptr) << "MILLRUNE_FUZZ_CORPUS names no corpus folder";
    MainLogQueue().SetOpen(false);
    const fs::path corpus = folder;
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no seeds in " << corpus;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(FuzzInput(bytes.data(), bytes.size())) << file.filename();
    }
    // An empty input is always a valid case.
    EXPECT_TRUE(FuzzInput(nullptr, 0));
    MainLogQueue().SetOpen(true);
}
}  // namespace
