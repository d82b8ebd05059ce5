#pragma once
// Per-machine and per-user folders of the XDG base directory rules, where the
// configuration files live when the working directory does not hold them.

#include <functional>
#include <string>

enum TXdgFolder : int
{
    xfCommonConfig = 0,  // machine-wide: first absolute entry of $XDG_CONFIG_DIRS, else /etc/xdg
    xfUserConfig = 1,  // per user: $XDG_CONFIG_HOME, else $HOME/.config
    xfUserData = 2,  // per user: $XDG_DATA_HOME, else $HOME/.local/share
};

// Looks up an environment variable (null when unset). Tests pass their own
// so that they never have to change the process environment.
using TEnvLookup = std::function<const char*(const char* name)>;

// The folder's path without a trailing slash. False when it cannot be
// determined (the variable is unset or relative, which the XDG rules say to
// ignore, and $HOME is unset or relative too). An empty env uses getenv.
bool GetXdgFolder(TXdgFolder folder, std::string& path, const TEnvLookup& env = {});

// Creates the folder and any missing parents. True when it exists afterwards.
bool CreateFolders(const std::string& path);
