// Load: the main road from text to motion: parse -> compile -> plan ->
// estimate (-> check). Reset, parse and compile are ParseAndCompile; the
// plan (Planner.cpp) gives every joint its speed; the estimate
// (TimeEstimate.cpp) counts the run time of the planned program; the check
// (TickCheck.cpp) sums every record's ticks.
// (Kept in a file of its own: the parser and compiler link without the walk.)

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>

#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"
#include "gcode/InterpreterSettings.h"

int64_t TGCodeProgram::Load(const std::vector<std::string>* lines, const TDevicePosition* startPosition, bool reset,
                            bool check, const std::function<void()>& compiled)
{
    // With the check, compiling counts the ticks it is certain to make
    // (InterpreterInternal.h) and refuses a program they would take past
    // the work budget before it is shown.
    TTickCheckFloor& floor = LoadTickCheckFloor();
    floor = TTickCheckFloor{};
    if (check) {
        floor.Active = true;
        floor.FirstLine = std::max(StartLine, 0);
        const std::shared_ptr<const TInterpreterSettings> settings = ReadInterpreterSettings();
        TExecutorState speeds;
        ComputeAxisFactors(*settings, speeds);
        UpdateSpeedTable(*settings, speeds, std::numeric_limits<double>::max());
        std::copy(std::begin(speeds.AxisSpeed), std::end(speeds.AxisSpeed), floor.MostStepsPerTick);
    }
    ParseAndCompile(lines, startPosition, reset);
    floor.Active = false;
    // From here on the caller may be reading the compiled program.
    struct TKeepRecords
    {
        bool& Keep;
        ~TKeepRecords() { Keep = false; }
    } keep{FKeepOnRefusal};
    if (compiled) {
        compiled();
        FKeepOnRefusal = true;
    }
    TotalTimeMs = 0;
    if (!PlanSpeeds())
        return 0;
    const int64_t estimate = EstimateTotalTime();
    try {
        if (check && !CheckTicks())
            return 0;
    } catch (const TLoadCancelled&) {
        Unload(nullptr);
        return 0;
    }
    TotalTimeMs = estimate;
    return TotalTimeMs;
}
