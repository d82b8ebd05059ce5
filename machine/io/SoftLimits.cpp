// The soft limits: reactions to the machine position (reader thread).
//
// Each axis may have a soft minimum and a soft maximum (AxisSizeSettings, mm
// in system 1, "machine"). In front of a limit lies the safe distance:
//
//        stop | crawl (1 mm/min) |           free            | crawl | stop
//     -------min---------------min+safe ----------------- max-safe---max------
//
// Inside the safe zone a jog towards the limit is slowed to a crawl; beyond
// the limit the jog towards it stops and a run stops with "The <axis> axis
// soft limit has been triggered.". A jog away from the limit is never held.
//
// Homing: an axis flagged as homing (SetAxisHoming) may pass its own soft
// limits without stopping the run, since its home switch may lie beyond
// them; the other axes keep theirs.

#include <cmath>
#include <string>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/InputReactions.h"
#include "machine/jog/JogState.h"
#include "machine/run/RunStack.h"

namespace {

std::string SoftLimitMessage(int axis)
{
    std::string text = "The ";
    text += AxisLetters[size_t(axis)];
    text += " axis soft limit has been triggered.";
    return text;
}

void StopBeyondLimit(int axis, int direction)
{
    StopAxisJog(axis, direction);
    if (!IsAxisHoming(axis))
        StopAllRuns(SoftLimitMessage(axis));
}

}  // namespace

void CheckSoftLimits()
{
    TAxisValues position{};
    if (!GetCoordinates(position, csMachine))
        return;
    // Runs on the reader thread while the settings dialog may publish new
    // rows: take a consistent copy under the settings lock.
    TAxisSizeRows sizes;
    TAxisRows axes;
    ReadAxisAndSizeRows(axes, sizes);
    for (int axis = 0; axis < AxisCount; ++axis) {
        const TAxisSizeSettings& size = sizes[size_t(axis)];
        double pulsesPerMm = axes[size_t(axis)].PulsesPerMm;
        if (pulsesPerMm == 0.0)
            pulsesPerMm = 1.0;
        const double mm = double(position[size_t(axis)]) / pulsesPerMm;
        const double safe = std::fabs(double(size.SafeDistance));
        const double min = size.Min;
        const double max = size.Max;
        if (size.SoftLimitMin != 0 && min + safe >= mm) {
            if (mm < min)
                StopBeyondLimit(axis, -1);
            else
                SlowAxisJog(axis, -1);
        } else if (size.SoftLimitMax != 0 && max - safe <= mm) {
            if (mm > max)
                StopBeyondLimit(axis, 1);
            else
                SlowAxisJog(axis, 1);
        }
    }
}
