// XDG folder lookup: each variable is used only when it holds an absolute
// path; otherwise the XDG default under $HOME applies (~/.config, ~/.local/share).

#include "platform/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {
// Used when $XDG_CONFIG_DIRS is unset or has no absolute entry.
constexpr const char* CommonConfigFallback = "/etc/xdg";
constexpr const char* UserConfigBelowHome = "/.config";
constexpr const char* UserDataBelowHome = "/.local/share";

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string WithoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept, so the root is never emptied.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The variable's value when it is an absolute path.
bool AbsoluteVariable(const TEnvLookup& env, const char* name, std::string& path)
{
    const char* value = env(name);
    if (value == nullptr || !IsAbsolute(value))
        return false;
    path = WithoutTrailingSlashes(value);
    return true;
}

bool BelowHome(const TEnvLookup& env, const char* relative, std::string& path)
{
    std::string home;
    if (!AbsoluteVariable(env, "HOME", home))
        return false;
    // A home of "/" gives "/.config" rather than "//.config".
    path = (home == "/" ? std::string() : home) + relative;
    return true;
}

// $XDG_CONFIG_DIRS is a colon-separated list in order of preference.
bool FirstAbsoluteEntry(const TEnvLookup& env, const char* name, std::string& path)
{
    const char* value = env(name);
    if (value == nullptr)
        return false;
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        // Empty and relative entries are skipped, so "::/etc/xdg/" gives "/etc/xdg".
        if (IsAbsolute(entry)) {
            path = WithoutTrailingSlashes(std::string(entry));
            return true;
        }
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}
}  // namespace

bool GetXdgFolder(TXdgFolder folder, std::string& path, const TEnvLookup& env)
{
    // An empty lookup falls back to the process environment; tests can pass their own.
    const TEnvLookup lookup = env ? env : TEnvLookup([](const char* name) -> const char* { return std::getenv(name); });
    switch (folder) {
    case xfCommonConfig:
        // The common folder always succeeds, falling back to /etc/xdg.
        if (!FirstAbsoluteEntry(lookup, "XDG_CONFIG_DIRS", path))
            path = CommonConfigFallback;
        return true;
    case xfUserConfig:
        return AbsoluteVariable(lookup, "XDG_CONFIG_HOME", path) || BelowHome(lookup, UserConfigBelowHome, path);
    case xfUserData:
        return AbsoluteVariable(lookup, "XDG_DATA_HOME", path) || BelowHome(lookup, UserDataBelowHome, path);
    }
    // Reached only for a value outside the enumeration.
    return false;
}

bool CreateFolders(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The error from creating is ignored; success means the folder exists afterwards, including
    // when it already existed.
    return std::filesystem::is_directory(path, error);
}
