// Load: the main road from text to motion: parse -> compile -> plan ->
// estimate (-> check). Reset, parse and compile are ParseAndCompile; the
// plan (Planner.cpp) gives every joint its speed; the estimate
// (TimeEstimate.cpp) counts the run time of the planned program; the check
// (TickCheck.cpp) sums every record's ticks.
// (Kept in a file of its own: the parser and compiler link without the walk.)

#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"

int64_t TGCodeProgram::Load(const std::vector<std::string>* lines, const TDevicePosition* startPosition, bool reset,
                            bool check, const std::function<void()>& compiled)
{
    ParseAndCompile(lines, startPosition, reset);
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
