// The homing flags and the shared-switch rule (see Homing.h).

#include "machine/io/Homing.h"

#include <array>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "platform/Sync.h"

namespace {

struct THomingFlags
{
    TLock Lock;  // the homing lock: guards both members; see the lock table in platform/Sync.h
    std::array<bool, AxisCount> Axes{};
    int Count = 0;
};

THomingFlags& Homing()
{
    static THomingFlags* flags = new THomingFlags;
    return *flags;
}

}  // namespace

int LimitPlusInput(int axis) { return ifLimitXPlus + InputsPerAxis * axis; }
int LimitMinusInput(int axis) { return LimitPlusInput(axis) + 1; }
int HomeInput(int axis) { return LimitPlusInput(axis) + 2; }

void SetAxisHoming(int axis, bool on)
{
    if (axis < 0 || axis >= AxisCount)
        return;
    // The switch assignments are read before the homing lock: it stays innermost.
    std::array<bool, AxisCount> sharing{};
    for (int other = 0; other < AxisCount; ++other) {
        if (other == axis)
            continue;
        for (int mine : {LimitPlusInput(axis), LimitMinusInput(axis)})
            for (int theirs : {LimitPlusInput(other), LimitMinusInput(other)})
                sharing[size_t(other)] = sharing[size_t(other)] || IsSharedSwitch(mine, theirs);
    }
    THomingFlags& homing = Homing();
    TLockGuard lock(homing.Lock);
    if (homing.Axes[size_t(axis)] != on)
        homing.Count += on ? 1 : -1;
    homing.Axes[size_t(axis)] = on;
    for (int other = 0; other < AxisCount; ++other)
        if (sharing[size_t(other)])
            homing.Axes[size_t(other)] = on;
}

bool IsAxisHoming(int axis)
{
    if (axis < 0 || axis >= AxisCount)
        return false;
    THomingFlags& homing = Homing();
    TLockGuard lock(homing.Lock);
    return homing.Axes[size_t(axis)];
}

int GetHomingCount()
{
    THomingFlags& homing = Homing();
    TLockGuard lock(homing.Lock);
    return homing.Count;
}

bool IsSharedSwitch(int inputA, int inputB)
{
    // Asked on the reader thread while the settings dialog may publish new rows.
    TSettingsReadLock lock;
    if (!IsInputAssigned(inputA) || !IsInputAssigned(inputB))
        return false;
    const TInputPortDef& a = InputPortDefs[size_t(inputA)];
    const TInputPortDef& b = InputPortDefs[size_t(inputB)];
    return a.Pin == b.Pin && (a.Inverted != 0) == (b.Inverted != 0);
}

void ResetHomingFlags()
{
    THomingFlags& homing = Homing();
    TLockGuard lock(homing.Lock);
    homing.Axes = {};
    homing.Count = 0;
}
