// Cross-build check of the settings files: one build writes the four files
// with fixed non-default values, the other build (32-bit against 64-bit and
// the other way round) loads them and compares every record.
//
//   settings_crosscheck write DIR   writes the four files into DIR
//   settings_crosscheck check DIR   loads them from DIR; exit code 1 on a difference

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/SettingsTestValues.h"
#include "config/Settings.h"

namespace {
int Write(const std::string& folder)
{
    SetConfigSearchFolders({folder});
    settings_test::FillNonDefaultValues();
    const bool saved = SaveSettings() && SavePortSettings() && SaveTools() && SaveInitCoord();
    if (!saved) {
        std::fprintf(stderr, "settings_crosscheck: could not write the files into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}

int Check(const std::string& folder)
{
    SetConfigSearchFolders({folder});
    const bool loaded = LoadSettings() && LoadPortSettings() && LoadTools() && LoadInitCoord();
    if (!loaded) {
        std::fprintf(stderr, "settings_crosscheck: could not read the files from %s\n", folder.c_str());
        return 1;
    }
    const std::vector<std::string> differences = settings_test::DifferencesFromNonDefaultValues();
    for (const std::string& name : differences)
        std::fprintf(stderr, "settings_crosscheck: %s differs\n", name.c_str());
    std::printf("settings_crosscheck (%u-bit): %s\n", static_cast<unsigned>(sizeof(void*) * 8),
                differences.empty() ? "all records equal" : "DIFFERENCES");
    return differences.empty() ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "write") == 0)
        return Write(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "check") == 0)
        return Check(argv[2]);
    std::fprintf(stderr, "usage: settings_crosscheck write|check DIR\n");
    return 2;
}
