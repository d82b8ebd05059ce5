#pragma once
// What the port page tests share: a pin source whose pins the test sets, and
// a working copy with every function's names and a pattern of assignments.

#include <array>

#include "config/SettingsCopy.h"
#include "ui/settings/PortTrees.h"

namespace porttest {

class TFakePins final : public IPinSource
{
public:
    std::array<bool, 64> Inputs{};
    std::array<bool, 64> Outputs{};
    int InputReads = 0;
    int OutputReads = 0;

    bool InputPin(int pin) override
    {
        ++InputReads;
        return pin >= 0 && pin < int(Inputs.size()) && Inputs[std::size_t(pin)];
    }
    bool OutputPin(int pin) override
    {
        ++OutputReads;
        return pin >= 0 && pin < int(Outputs.size()) && Outputs[std::size_t(pin)];
    }
};

// The names, captions and command flags of the process, with assignments that
// differ from function to function (and a hot key on every fifth command).
inline TSettingsCopy AssignedCopy()
{
    TSettingsCopy copy;
    copy.Inputs = InputPortDefs;
    copy.Outputs = OutputPortDefs;
    for (int id = 0; id < InputFunctionCount; ++id) {
        TInputPortDef& def = copy.Inputs[std::size_t(id)];
        def.Assigned = id % 3 != 1 ? 1 : 0;
        def.Pin = (id * 7) % 33;
        def.Inverted = id % 2;
        if (def.Command && id % 5 == 0) {
            def.HotKeyOn = id % 10 == 0 ? 1 : 0;
            def.HotKeyModifiers = uint8_t(id % 8);
            def.HotKeyCode = uint8_t(112 + id % 12);  // F1..F12
        }
    }
    for (int id = 0; id < OutputFunctionCount; ++id) {
        TOutputPortDef& def = copy.Outputs[std::size_t(id)];
        def.Assigned = id % 4 != 3 ? 1 : 0;
        def.Pin = (id * 5) % 33;
        def.Inverted = id % 3 == 0 ? 1 : 0;
    }
    return copy;
}

}  // namespace porttest
