// The run's spindle and coolant switching (M3, M4, M5, M7, M8, M9, M13, M14,
// and the spindle stop and restore around a pause or a tool change).
//
// Speeds: the spindle value is 0..50000 for 0 to the maximum rpm of
// the program's spindle settings, so one rpm is unit = 50000 / max spindle-value counts.
// With smooth start on, the speed moves by Acceleration rpm every 10 ms
// (measured on the clock, at least 1 ms of sleep per step) until it is within
// one step of the target, and is then set to the target. Outputs and the
// spindle value reach most boards with the driver's next poll, which the
// switches ask for at once.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "config/Settings.h"
#include "machine/run/Runner.h"
#include "machine/run/RunStack.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/MachineIO.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"

namespace {

constexpr std::string_view SpindleStoppedText = "Spindle rotation stopped";
constexpr std::string_view CoolingClockwiseText = "Cooling and spindle rotation clockwise";
constexpr std::string_view CoolingCounterClockwiseText = "Cooling and spindle rotation counterclockwise";
constexpr std::string_view ClockwiseText = "Spindle rotation clockwise";
constexpr std::string_view CounterClockwiseText = "Spindle rotation counterclockwise";
constexpr std::string_view AdditionalCoolingText = "Additional cooling is on";
constexpr std::string_view MainCoolingText = "Main Cooling Enabled";
constexpr std::string_view CoolingOffText = "Cooling off";

// One step of a smooth spindle ramp lasts this long.
constexpr int64_t RampStepUs = 10000;
constexpr double RampMinSleepMs = 1.0;

}  // namespace

void TCNCSend::SetSpindle(bool on, bool clockwise, int rpm, bool withCooling)
{
    if (!on) {
        AddLogMessage(SpindleStoppedText, lkInformation, false);
        RampSpindle(0);
        SetOutputFunction(ofSpindle, false);
        SetOutputFunction(ofSpindleCW, false);
        SetOutputFunction(ofSpindleCCW, false);
        SetSpindleValue(0);
        PollDevice();
        return;
    }
    if (withCooling) {
        AddLogMessage(clockwise ? CoolingClockwiseText : CoolingCounterClockwiseText, lkInformation, false);
        SetOutputFunction(ofCooling, true);
    } else {
        AddLogMessage(clockwise ? ClockwiseText : CounterClockwiseText, lkInformation, false);
    }
    SetOutputFunction(ofSpindle, true);
    // Reversing: bring the spindle to rest before the direction outputs change.
    const int wanted = clockwise ? ofSpindleCW : ofSpindleCCW;
    const int other = clockwise ? ofSpindleCCW : ofSpindleCW;
    if (GetOutputFunction(other))
        RampSpindle(0);
    SetOutputFunction(other, false);
    SetOutputFunction(wanted, true);
    PollDevice();
    RampSpindle(rpm);
}

void TCNCSend::RampSpindle(int rpm)
{
    const TSpindleSettings& settings = FProgram->Settings().Spindle;
    const int32_t maxRpm = settings.MaxSpeed;
    if (maxRpm <= 0)
        return;  // no speed scale to ramp on
    // The speed's magnitude (an S word may be negative), never beyond the
    // maximum; taken in 64 bits so that the most negative int has one.
    const int target = int(std::min<int64_t>(std::abs(int64_t{rpm}), maxRpm));
    const double unit = double(SpindleValueFullScale) / double(maxRpm);
    auto current = int(double(GetSpindleValue()) / unit);

    const int32_t acceleration = settings.Acceleration;
    if (settings.UseAcceleration != 0 && acceleration > 0) {
        const int step = target >= current ? acceleration : -acceleration;
        const int count = std::abs(current - target) / acceleration;
        TClock& clock = GetClock();
        const double countsPerUs = double(clock.Frequency()) / 1000000.0;
        int64_t stepStart = clock.Now();
        for (int i = 0; i < count; ++i) {
            if (Terminated())
                return;
            current += step;
            SetSpindleValue(int(current * unit));
            const int64_t remainingUs = RampStepUs - int64_t(double(clock.Now() - stepStart) / countsPerUs);
            clock.SleepMs(remainingUs <= 0 ? RampMinSleepMs : double(remainingUs / 1000));
            stepStart = clock.Now();
        }
    }
    if (current != target) {
        SetSpindleValue(int(target * unit));
        PollDevice();
    }
}

void TCNCSend::SetCooling(bool on, bool additional)
{
    if (!on) {
        AddLogMessage(CoolingOffText, lkInformation, false);
        SetOutputFunction(ofCooling, false);
        SetOutputFunction(ofAdditionalCooling, false);
    } else if (additional) {
        AddLogMessage(AdditionalCoolingText, lkInformation, false);
        SetOutputFunction(ofAdditionalCooling, true);
    } else {
        AddLogMessage(MainCoolingText, lkInformation, false);
        SetOutputFunction(ofCooling, true);
    }
    PollDevice();
}
