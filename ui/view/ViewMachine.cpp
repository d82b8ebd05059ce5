// The view's questions answered by the machine layer.

#include "ui/view/ViewMachine.h"

#include "machine/io/CoordinateSystems.h"
#include "machine/run/RunStack.h"

namespace {

// Forwards each view question to the machine layer's free functions and holds no state of its own.
class TMachineViewLink final : public IViewMachine
{
public:
    bool ControllerSteps(std::array<int32_t, AxisCount>& steps) override
    {
        TAxisValues values{};
        const bool known = GetCoordinates(values, csWork);
        // Zeros the output when no position is known, so callers never see whatever GetCoordinates
        // left in values.
        steps = known ? values : TAxisValues{};
        return known;
    }
    void MachineOffsetSteps(std::array<int32_t, AxisCount>& steps) override
    {
        TAxisValues values{};
        GetCoordinateOffset(values, csMachine);
        steps = values;
    }
    int32_t RunState(const TGCodeProgram* program) override { return GetProgramRunState(program); }
    int32_t RunLine(const TGCodeProgram* program) override { return GetProgramRunLine(program); }
};

}  // namespace

IViewMachine& MachineViewLink()
{
    // One instance, built on the first call and returned by reference on every later call.
    static TMachineViewLink link;
    return link;
}
