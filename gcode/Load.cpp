// Load: the main road from text to motion: parse -> compile -> plan ->
// estimate. Reset, parse and compile are ParseAndCompile; the plan pass
// (Planner.cpp) gives every joint its speed and counts the run time.
// (Kept in a file of its own: the parser and compiler link without the walk.)

#include "gcode/GCodeProgram.h"
#include "gcode/SpeedProfile.h"

int32_t TGCodeProgram::Load(const std::vector<std::string>* lines, const TDevicePosition* startPosition, bool reset,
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
    TotalTimeMs = EstimateTotalTime(check);
    return TotalTimeMs;
}
