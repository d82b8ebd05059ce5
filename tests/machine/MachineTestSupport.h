#pragma once
// Small pieces the machine-layer tests share: a private configuration folder,
// the machine I/O layer installed for one test and a look at the jog targets.

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/LayerWiring.h"
#include "machine/connection/HidConnection.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"

namespace machinetest {

// The axes whose jog target is set now, with their direction (-1, +1): what
// the operator's jog commands left in the jog state.
inline std::vector<std::pair<int, int>> HeldJogs()
{
    TJogMotion motion;
    CopyJogState(motion);
    std::vector<std::pair<int, int>> held;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const double target = motion.Axes[size_t(axis)].TargetVelocity;
        if (target != 0.0)
            held.emplace_back(axis, target > 0.0 ? 1 : -1);
    }
    return held;
}

// A private configuration folder: created empty under the system's temporary
// folder, made the only place the settings files are looked for and written,
// and removed with everything in it when the object goes. Tests that connect
// or disconnect save "cncinitcoord.bin" there instead of the user's folders.
class TConfigFolder
{
public:
    explicit TConfigFolder(const std::string& prefix)
    {
        static std::atomic<int> folderCount{0};
        FPath = std::filesystem::temp_directory_path() /
            (prefix + std::to_string(::getpid()) + "_" + std::to_string(++folderCount));
        std::filesystem::create_directories(FPath);
        SetConfigSearchFolders({FPath.string()});
    }

    ~TConfigFolder()
    {
        SetConfigSearchFolders({});
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }

    TConfigFolder(const TConfigFolder&) = delete;
    TConfigFolder& operator=(const TConfigFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// InitMachineIO for one test: the device host it replaces is put back, and
// the interpreter's machine and SaveInitCoord's hooks cleared, when the
// object goes.
class TInstalledMachineIO
{
public:
    TInstalledMachineIO() { InitMachineIO(); }

    ~TInstalledMachineIO()
    {
        SetDeviceHost(FPreviousHost);
        SetInitCoordHooks({});
        SetInterpreterMachine(nullptr);
    }

    TInstalledMachineIO(const TInstalledMachineIO&) = delete;
    TInstalledMachineIO& operator=(const TInstalledMachineIO&) = delete;

private:
    // Taken before the constructor's body installs this layer.
    IDeviceHost* FPreviousHost = GetDeviceHost();
};

}  // namespace machinetest
