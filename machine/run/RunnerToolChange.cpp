// The tool change of M6.
//
// The change runs on the run's thread between two line records, the
// controller at rest. Every movement is a small G-code program run as a
// nested run while the changing run waits; each posts its title as it
// starts. In order, as ToolSettings asks for them:
//
//   spindle off (direction and speed remembered)
//   "GOTO MAX Z"                      up to the program's largest Z
//   "GOTO TOOL CHANGE POSITION"       change position, change order
//   automatic change:
//     outputs 24 on, 25 off  "TOOL PARK T<old>"  outputs 26 on, 27 off   rack of the tool in hand, park order
//       ("GOTO TOOL CHANGE POSITION", change order)
//     outputs 28 on, 29 off  "TOOL CHANGE T<n>"  outputs 30 on, 31 off   rack of tool n, change order
//       ("GOTO TOOL CHANGE POSITION", park order)
//   pause: the operator's message (manual change only), then "PAUSE", a
//     nested M1 that waits for Start
//   "GOTO TOOL AUTO HEIGHT POSITION"  height-measuring position, change order
//   "GOTO MAX Z" again
//   "GOTO LAST POSITION"              back where the change began: X, Y, A, B, C,
//                                     then the spindle on as it was and spun up,
//                                     then Z ("GOTO LAST POSITION" again)
//
// A nested run that ends because the run was stopped, or that cannot
// start, abandons the change: no return move, the spindle stays off, the
// run ends. The whole change counts once in the run's sub time.

#include "machine/run/RunnerToolChange.h"

#include <string>

#include "config/Settings.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/MachineIO.h"
#include "machine/run/Runner.h"
#include "machine/run/RunStack.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"
#include "platform/NumText.h"

namespace {

constexpr std::string_view MaxZTitle = "GOTO MAX Z";
constexpr std::string_view ChangePositionTitle = "GOTO TOOL CHANGE POSITION";
constexpr std::string_view HeightPositionTitle = "GOTO TOOL AUTO HEIGHT POSITION";
constexpr std::string_view PauseTitle = "PAUSE";
constexpr std::string_view RemoveToolText = "Please remove the tool and press Start";
constexpr std::string_view NotStartedText = "A move of the tool change could not be started; the run stops.";
constexpr std::string_view NoPositionText = "The position of the machine cannot be read; the run stops.";

constexpr int Passes = 6;

}  // namespace

void AppendOrderedMoves(TGCodeProgram& program, const TAxisPosition& position, int orderIndex,
                        const TAxisValues& machineOffset)
{
    for (int pass = 1; pass <= Passes; ++pass) {
        std::string line;
        for (int axis = 0; axis < AxisCount; ++axis) {
            const TAxisPositionRow& row = position.Axis[axis];
            if (row.Use == 0 || row.Order[orderIndex] != pass)
                continue;
            const double offsetMm = double(machineOffset[size_t(axis)]) / program.Settings().PulsesPerUnit(axis);
            line += AxisLetters[size_t(axis)];
            line += FormatFloat(double(row.Position) - offsetMm);
        }
        if (!line.empty())
            program.Lines.push_back("G00" + line);
    }
}

bool TCNCSend::ChangeTool(int tool)
{
    const bool changed = ChangeToolSteps(tool);
    // A change stopped halfway may have switched a tool-change output on
    // after Stop had switched them off: they end off, and so does the coolant.
    if (!changed && Terminated())
        SwitchOffStopOutputs();
    return changed;
}

bool TCNCSend::ChangeToolSteps(int tool)
{
    TClock& clock = GetClock();
    const int64_t changeStart = clock.Now();
    const int64_t keptSubTime = FSubTime.load();

    const bool spindleOn = GetOutputFunction(ofSpindle);
    const bool clockwiseOn = GetOutputFunction(ofSpindleCW);
    const bool counterClockwiseOn = GetOutputFunction(ofSpindleCCW);
    const int32_t maxRpm = FProgram->Settings().Spindle.MaxSpeed;
    const int rpm = maxRpm > 0 ? int(double(GetSpindleValue()) / (double(SpindleValueFullScale) / double(maxRpm))) : 0;
    const bool spindleWasOn = spindleOn || clockwiseOn || counterClockwiseOn || rpm >= 1;
    if (spindleWasOn)
        SetSpindle(false, false, 0, false);

    TAxisValues returnPosition{};
    TAxisValues machineOffset{};
    if (!GetCoordinates(returnPosition, csWork)) {
        AddLogMessage(NoPositionText, lkError, true);
        return false;
    }
    GetCoordinateOffset(machineOffset, csMachine);

    // Each step's nested run; false abandons the change.
    auto run = [this](std::unique_ptr<TGCodeProgram> program, std::string_view title) {
        if (RunNestedProgram(std::move(program), title))
            return true;
        if (!Terminated())
            AddLogMessage(NotStartedText, lkError, true);
        return false;
    };
    auto orderedMove = [&](const TAxisPosition& position, int orderIndex, std::string_view title) {
        std::unique_ptr<TGCodeProgram> program = StartNestedProgram();
        AppendOrderedMoves(*program, position, orderIndex, machineOffset);
        return run(std::move(program), title);
    };
    auto maxZ = [&] {
        std::unique_ptr<TGCodeProgram> program = StartNestedProgram();
        program->Lines.push_back("G00Z" + FormatFloat(FProgram->MaxZ));
        return run(std::move(program), MaxZTitle);
    };
    auto switchOutputs = [this](int on, int off) {
        if (Terminated())
            return;
        SetOutputFunction(on, true);
        SetOutputFunction(off, false);
        PollDevice();
    };

    const TToolSettings& settings = ToolSettings;
    const bool toMaxZ = settings.MoveToMaxZ != 0;
    const bool toChangePosition = settings.MoveToChangePosition != 0;
    const bool automatic = settings.UseAtc != 0;

    if (toMaxZ && !maxZ())
        return false;
    if (toChangePosition && !orderedMove(settings.ChangePosition, ChangeOrderIndex, ChangePositionTitle))
        return false;

    if (automatic) {
        const int inHand = GetCurrentTool();
        if (const std::shared_ptr<const TToolRecord> record = GetTool(inHand)) {
            std::unique_ptr<TGCodeProgram> program = StartNestedProgram();
            AppendOrderedMoves(*program, record->RackPosition, ParkOrderIndex, machineOffset);
            switchOutputs(ofOnBeforeParkTool, ofOffBeforeParkTool);
            if (!run(std::move(program), "TOOL PARK T" + std::to_string(inHand)))
                return false;
            switchOutputs(ofOnAfterParkTool, ofOffAfterParkTool);
            SetCurrentTool(0);
            if (toChangePosition && !orderedMove(settings.ChangePosition, ChangeOrderIndex, ChangePositionTitle))
                return false;
        }
        if (const std::shared_ptr<const TToolRecord> record = GetTool(tool)) {
            std::unique_ptr<TGCodeProgram> program = StartNestedProgram();
            AppendOrderedMoves(*program, record->RackPosition, ChangeOrderIndex, machineOffset);
            switchOutputs(ofOnBeforeChangeTool, ofOffBeforeChangeTool);
            if (!run(std::move(program), "TOOL CHANGE T" + std::to_string(tool)))
                return false;
            switchOutputs(ofOnAfterChangeTool, ofOffAfterChangeTool);
            SetCurrentTool(tool);
            if (toChangePosition && !orderedMove(settings.ChangePosition, ParkOrderIndex, ChangePositionTitle))
                return false;
        }
    }

    if (settings.PauseForChange != 0) {
        if (!automatic) {
            if (tool != 0)
                AddLogMessage("Please change tool T" + std::to_string(tool) + " and press Start", lkInformation, true);
            else
                AddLogMessage(RemoveToolText, lkInformation, true);
        }
        std::unique_ptr<TGCodeProgram> program = StartNestedProgram();
        program->Lines.push_back("M1");
        if (!run(std::move(program), PauseTitle))
            return false;
    }

    if (settings.UseToolHeight != 0 && !orderedMove(settings.HeightPosition, ChangeOrderIndex, HeightPositionTitle))
        return false;
    if (toMaxZ && !maxZ())
        return false;
    TSpindleRestore spindle;
    spindle.On = spindleWasOn;
    spindle.Clockwise = clockwiseOn || !counterClockwiseOn;
    spindle.Rpm = rpm;
    if (!ReturnToPosition(returnPosition, spindle))
        return false;
    FSubTime.store(keptSubTime + (clock.Now() - changeStart));
    return true;
}
