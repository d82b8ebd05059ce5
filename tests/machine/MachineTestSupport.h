#pragma once
// Small pieces the machine-layer tests share: a private configuration folder,
// the machine I/O layer installed for one test, a look at the jog targets, a
// hot key bound as the port settings bind it and global hot keys that record
// what they are asked.

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/LayerWiring.h"
#include "machine/connection/HidConnection.h"
#include "machine/reactions/HotKeys.h"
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

// Binds the input function to a key with modifiers (HotKeyShift, HotKeyCtrl
// and HotKeyAlt or'ed together), as the port settings do; the map takes it at
// its next BuildHotKeyMap.
inline void BindHotKey(int function, int key, int modifiers = 0)
{
    TInputPortDef& def = InputPortDefs[static_cast<size_t>(function)];
    def.HotKeyOn = 1;
    def.HotKeyCode = static_cast<uint8_t>(key);
    def.HotKeyModifiers = static_cast<uint8_t>(modifiers);
}

// Global hot keys that note every registration and unregistration, and
// report Down as the one key held.
class TFakeGlobalKeys final : public IGlobalHotKeys
{
public:
    bool Register(int id, int key, int modifiers) override
    {
        Registered.emplace_back(id, key, modifiers);
        return true;
    }
    void Unregister(int id) override { Unregistered.push_back(id); }
    bool IsKeyDown(int key) override { return key == Down; }

    std::vector<std::tuple<int, int, int>> Registered;
    std::vector<int> Unregistered;
    int Down = 0;
};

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
