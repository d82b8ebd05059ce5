// The main window's start clears what interrupted saves of the settings
// files left behind: temporary files of processes that no longer run, beside
// each of the four files. A running process's temporary file stays.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "config/EndedProcess.h"

namespace {

namespace fs = std::filesystem;
using mainwintest::TMainWindowTest;

const char* const SettingsFiles[] = {SettingsFileName, PortSettingsFileName, ToolsFileName, InitCoordFileName};

// The temporary file a save of the file makes in a process.
std::string TempName(const char* fileName, const std::string& pid, int n)
{
    return "." + std::string(fileName) + "." + pid + "." + std::to_string(n) + ".tmp";
}

TEST_F(TMainWindowTest, StartRemovesStaleTemporaryFilesOfEverySettingsFile)
{
    const std::string dead = settings_test::EndedProcessId();
    ASSERT_FALSE(dead.empty()) << "no child process ran and ended";
    const std::string own = std::to_string(::getpid());

    ASSERT_TRUE(SaveSettings() && SavePortSettings() && SaveTools() && SaveInitCoord());
    std::vector<fs::path> stale;
    std::vector<fs::path> live;
    for (const char* name : SettingsFiles) {
        ASSERT_TRUE(fs::exists(Folder.Path() / name)) << name;
        for (int n : {0, 7})
            stale.push_back(Folder.Path() / TempName(name, dead, n));
        live.push_back(Folder.Path() / TempName(name, own, 3));
    }
    for (const std::vector<fs::path>* paths : {&stale, &live})
        for (const fs::path& path : *paths)
            std::ofstream(path, std::ios::binary) << "half a save";

    CreateWindow();
    for (const fs::path& path : stale)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const fs::path& path : live)
        EXPECT_TRUE(fs::exists(path)) << path;
    for (const char* name : SettingsFiles)
        EXPECT_TRUE(fs::exists(Folder.Path() / name)) << name;
}

}  // namespace
