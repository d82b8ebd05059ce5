// The XDG folder lookup behind the configuration files' location rule, with
// an environment given by the test.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/Paths.h"

namespace {
// Returns a lookup over a map that the lambda owns. The c_str pointers it hands out therefore stay
// valid for as long as the lookup lives. A name missing from the map reads as unset (null), which
// differs from a variable set to "".
TEnvLookup Env(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const char* name) -> const char* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

struct TCase
{
    const char* Name;
    std::map<std::string, std::string> Env;
    TXdgFolder Folder;
    bool Found;
    const char* Path;
};

TEST(PathsTest, XdgFolders)
{
    // Worked cases: in "rel:/srv/cfg/" the relative entry is skipped and the trailing slash is
    // dropped, giving "/srv/cfg". HOME "/home/op/" gives "/home/op/.config" with no doubled slash.
    // HOME "/" gives "/.local/share". A relative XDG_CONFIG_HOME falls back to HOME.
    const TCase cases[] = {
        {"common: unset", {}, xfCommonConfig, true, "/etc/xdg"},
        {"common: first entry", {{"XDG_CONFIG_DIRS", "/opt/xdg:/etc/xdg"}}, xfCommonConfig, true, "/opt/xdg"},
        {"common: relative entries skipped", {{"XDG_CONFIG_DIRS", "rel:/srv/cfg/"}}, xfCommonConfig, true, "/srv/cfg"},
        {"common: only relative entries", {{"XDG_CONFIG_DIRS", "a:b"}}, xfCommonConfig, true, "/etc/xdg"},
        {"common: empty", {{"XDG_CONFIG_DIRS", ""}}, xfCommonConfig, true, "/etc/xdg"},
        {"user config: variable", {{"XDG_CONFIG_HOME", "/h/cfg"}, {"HOME", "/h"}}, xfUserConfig, true, "/h/cfg"},
        {"user config: from HOME", {{"HOME", "/home/op/"}}, xfUserConfig, true, "/home/op/.config"},
        {"user config: relative ignored",
         {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}},
         xfUserConfig,
         true,
         "/h/.config"},
        {"user config: no HOME", {}, xfUserConfig, false, ""},
        {"user config: relative HOME", {{"HOME", "h"}}, xfUserConfig, false, ""},
        {"user data: variable", {{"XDG_DATA_HOME", "/d"}}, xfUserData, true, "/d"},
        {"user data: from HOME", {{"HOME", "/home/op"}}, xfUserData, true, "/home/op/.local/share"},
        {"user data: root HOME", {{"HOME", "/"}}, xfUserData, true, "/.local/share"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The path starts as "unchanged" but is only compared when the lookup succeeds. So the
        // not-found cases check the return value only, not what GetXdgFolder leaves in the path.
        std::string path = "unchanged";
        EXPECT_EQ(GetXdgFolder(c.Folder, path, Env(c.Env)), c.Found);
        if (c.Found) {
            EXPECT_EQ(path, c.Path);
        }
    }
}
}  // namespace
