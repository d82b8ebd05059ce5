// Load: the main road from text to motion. Reset, parse and compile are
// ParseAndCompile; the run-time estimate is a tick walk of the whole program.
// (Kept in a file of its own: the parser and compiler link without the walk.)

#include "gcode/GCodeProgram.h"
#include "gcode/SpeedProfile.h"

int32_t TGCodeProgram::Load(const std::vector<std::string>* lines, const TDevicePosition* startPosition, bool reset,
                            bool check)
{
    ParseAndCompile(lines, startPosition, reset);
    TotalTimeMs = EstimateTotalTime(check);
    // After the estimate walk, which plans the smooth runs the run will apply.
    PlanJunctionStops(*this);
    return TotalTimeMs;
}
