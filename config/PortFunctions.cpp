// The input and output function tables: fixed key names, captions (kept
// letter for letter, spelling included: operators know them), command flags, and the
// groups in which the settings dialog shows them.

#include "config/Settings.h"

#include <initializer_list>
#include <iterator>

namespace {
// One row of the input name table: the fixed key name and, where the dialog shows other text, the
// caption.
struct TInputName
{
    const char* KeyName;
    const char* Caption;  // null: the caption is the key name
};

// Row i describes input function id i, so the rows must follow TInputFunction exactly; the 71 rows
// fill the array, and a shifted or missing row would put every later name on the wrong id.
constexpr TInputName InputNames[InputFunctionCount] = {
    {"Limit X+", nullptr},
    {"Limit X-", nullptr},
    {"Home X", nullptr},
    {"Limit Y+", nullptr},
    {"Limit Y-", nullptr},
    {"Home Y", nullptr},
    {"Limit Z+", nullptr},
    {"Limit Z-", nullptr},
    {"Home Z", nullptr},
    {"Limit A+", nullptr},
    {"Limit A-", nullptr},
    {"Home A", nullptr},
    {"Limit B+", nullptr},
    {"Limit B-", nullptr},
    {"Home B", nullptr},
    {"Limit C+", nullptr},
    {"Limit C-", nullptr},
    {"Home C", nullptr},
    {"Emergency stop", nullptr},
    {"Smooth stop", nullptr},
    {"Pause", nullptr},
    {"Start", nullptr},
    {"Probe", nullptr},
    {"Jog Speed +100", nullptr},
    {"Jog Speed -100", nullptr},
    {"Start Tool Zero", nullptr},
    {"Stop Tool Zero", nullptr},
    {"Jog X++", nullptr},
    {"Jog X--", nullptr},
    {"Jog Y++", nullptr},
    {"Jog Y--", nullptr},
    {"Jog Z++", nullptr},
    {"Jog Z--", nullptr},
    {"Jog A++", nullptr},
    {"Jog A--", nullptr},
    {"Jog B++", nullptr},
    {"Jog B--", nullptr},
    {"Jog C++", nullptr},
    {"Jog C--", nullptr},
    {"Turn on Spindle", nullptr},
    {"Turn off Spindle", nullptr},
    {"Spindle CW", nullptr},
    {"Spindle CCW", nullptr},
    {"Spindle Speed +10%", nullptr},
    {"Spindle Speed -10%", nullptr},
    {"Turn on Coolling", "Turn Coolling"},
    {"Turn on Additional Coolling", "Turn Additional Colling"},
    {"Turn off Coolling", "Turn Coolling"},
    {"Jog++", "Jog++ (Move++)"},
    {"Jog--", "Jog-- (Move--)"},
    {"Select X axis", nullptr},
    {"Select Y axis", nullptr},
    {"Select Z axis", nullptr},
    {"Select A axis", nullptr},
    {"Select B axis", nullptr},
    {"Select C axis", nullptr},
    {"Encoder Pin A", "Encoder Pin A selected axis"},
    {"Encoder Pin B", "Encoder Pin B selected axis"},
    {"Probe 1", nullptr},
    {"Probe 2", nullptr},
    {"Probe 3", nullptr},
    {"Probe 4", nullptr},
    {"Probe 5", nullptr},
    {"Probe 6", nullptr},
    {"Probe 7", nullptr},
    {"Probe 8", nullptr},
    {"Probe 9", nullptr},
    {"On/Off Spindle", nullptr},
    {"Set X1 speed", nullptr},
    {"Set X10 speed", nullptr},
    {"Set X100 speed", nullptr},
};

// State signals (limit and home switches, probes, encoder pins) are not
// commands: they cannot carry a hot key.
constexpr bool IsCommandFunction(int id)
{
    // Three id ranges count as commands: 18..21 (emergency stop to start), 23..55 (jog speed, tool
    // zero, jog, spindle, cooling, axis select) and 67..70 (spindle toggle and speed steps). Id 25
    // gives true; ids 22 (Probe), 56..57 and 58..66 give false.
    return (id >= ifEmergencyStop && id <= ifStart) || (id >= ifJogSpeedPlus100 && id <= ifSelectC) ||
        (id >= ifSpindleOnOff && id <= ifSpeedX100);
}

// Key names of outputs 0..10, indexed by output id; FixedOutputCaptions below matches them row by
// row.
constexpr const char* FixedOutputNames[] = {
    "Turn the spindle", "Spindle CW clockwise", "Spindle CCW counterclockwise",
    "Cooling",          "Additional cooling",   "Enable X axle",
    "Enable Y axle",    "Enable Z axle",        "Enable A axle",
    "Enable B axle",    "Enable C axle",
};
constexpr const char* FixedOutputCaptions[] = {
    "Turn the spindle (M3, M4 - turn on; M5 - turn off)",
    "Spindle CW clockwise (M3 - turn on; M5 - turn off)",
    "Spindle CCW counterclockwise (M4 - turn on; M5 - turn off)",
    "Cooling (M8 - turn on; M9 - turn off)",
    "Additional cooling (M7 - turn on; M9 - turn off)",
    "Enable X axle",
    "Enable Y axle",
    "Enable Z axle",
    "Enable A axle",
    "Enable B axle",
    "Enable C axle",
};
constexpr const char* ToolOutputNames[] = {
    "Turn on before park tool",  "Turn off before park tool",  "Turn on after park tool",
    "Turn off after park tool",  "Turn on before change tool", "Turn off before change tool",
    "Turn on after change tool", "Turn off after change tool",
};
// These checks tie the table lengths to the enum: 11 fixed outputs before ofOutputPort0 and 8 tool
// outputs from 24 to 31, so a table that drifts from the enum fails to compile.
static_assert(std::size(FixedOutputNames) == ofOutputPort0);
static_assert(std::size(FixedOutputCaptions) == ofOutputPort0);
static_assert(std::size(ToolOutputNames) == OutputFunctionCount - ofOnBeforeParkTool);

std::array<TInputPortDef, InputFunctionCount> BuildInputPortDefs()
{
    std::array<TInputPortDef, InputFunctionCount> defs;
    for (int id = 0; id < InputFunctionCount; ++id) {
        defs[id].KeyName = InputNames[id].KeyName;
        // A null caption falls back to the key name, so every definition has a caption to show.
        defs[id].Caption = InputNames[id].Caption != nullptr ? InputNames[id].Caption : InputNames[id].KeyName;
        // Command decides whether the function may carry a hot key.
        defs[id].Command = IsCommandFunction(id) ? 1 : 0;
    }
    return defs;
}

std::array<TOutputPortDef, OutputFunctionCount> BuildOutputPortDefs()
{
    std::array<TOutputPortDef, OutputFunctionCount> defs;
    for (int id = 0; id < ofOutputPort0; ++id) {
        defs[id].KeyName = FixedOutputNames[id];
        defs[id].Caption = FixedOutputCaptions[id];
    }
    // Outputs 11..23 get generated names from n = id - 11; for id 14, n is 3, KeyName "Output port
    // 3" and Caption "Output port 3 (M62P3, M64P3 - turn on; M63P3, M65P3 - turn off)".
    for (int id = ofOutputPort0; id <= ofOutputPort12; ++id) {
        const std::string n = std::to_string(id - ofOutputPort0);
        defs[id].KeyName = "Output port " + n;
        defs[id].Caption =
            defs[id].KeyName + " (M62P" + n + ", M64P" + n + " - turn on; M63P" + n + ", M65P" + n + " - turn off)";
    }
    // The tool outputs 24..31 index ToolOutputNames from 0 and use their key name as caption.
    for (int id = ofOnBeforeParkTool; id < OutputFunctionCount; ++id) {
        defs[id].KeyName = ToolOutputNames[id - ofOnBeforeParkTool];
        defs[id].Caption = defs[id].KeyName;
    }
    return defs;
}

// Builds one dialog group; Members keeps the ids in the order listed, which is the order the tree
// shows.
TPortGroup Group(const char* keyName, const char* caption, std::initializer_list<int32_t> members)
{
    TPortGroup group;
    group.KeyName = keyName;
    group.Caption = caption;
    group.Members.assign(members);
    return group;
}

// Inclusive list of ids first..last, empty when first is above last; Range(11, 23) gives 13 ids.
std::vector<int32_t> Range(int32_t first, int32_t last)
{
    std::vector<int32_t> ids;
    for (int32_t id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

std::array<TPortGroup, InputGroupCount> BuildInputPortGroups()
{
    // Members are listed in display order, not id order: Hand Jog puts the speed steps 68..70
    // right after the jog speed keys 23 and 24, and Spindle starts with 67.
    return {
        Group("Main Input Ports", "Main Input Ports", {18, 19, 20, 21, 22}),
        Group("X axis", "Input ports for the X axis", {0, 1, 2}),
        Group("Y axis", "Input ports for the Y axis", {3, 4, 5}),
        Group("Z axis", "Input ports for the Z axis", {6, 7, 8}),
        Group("A axis", "Input ports for the A axis", {9, 10, 11}),
        Group("B axis", "Input ports for the B axis", {12, 13, 14}),
        Group("C axis", "Input ports for the C axis", {15, 16, 17}),
        Group("Hand Jog", "Hand Jog", {23, 24, 68, 69, 70, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38}),
        Group("Spindle", "Spindle", {67, 39, 40, 41, 42, 43, 44, 45, 46, 47}),
        Group("Jog select axis and move", "Jog select axis and move", {48, 49, 50, 51, 52, 53, 54, 55}),
        Group("Probes", "Probes", {58, 59, 60, 61, 62, 63, 64, 65, 66}),
    };
}

std::array<TPortGroup, OutputGroupCount> BuildOutputPortGroups()
{
    std::array<TPortGroup, OutputGroupCount> groups = {
        Group("Spindle Output Ports M3, M4, M5", "Spindle Output Ports (M3 - CW; M4 - CCW; M5 - turn off)", {0, 1, 2}),
        Group("Cooling Output Ports M7, M8, M9", "Cooling Output Ports (M7, M8 - turn on; M9 - turn off)", {3, 4}),
        Group("Output Control M62, M63, M64, M65", "Output Control (M62, M64 - turn on; M63, M65 - turn off)", {}),
        Group("Tool park control", "Tool park control", {24, 25, 26, 27}),
        Group("Tool change control", "Tool change control", {28, 29, 30, 31}),
        Group("Enable axles Output Ports", "Enable axles Output Ports", {5, 6, 7, 8, 9, 10}),
    };
    // The port-control group is filled after the braces because its 13 ids come from a computed
    // range rather than a literal list.
    groups[2].Members = Range(ofOutputPort0, ofOutputPort12);
    return groups;
}

// A pin number as the board's port index: taken as unsigned, so a negative
// pin never passes.
constexpr bool PinInRange(int32_t pin) { return static_cast<uint32_t>(pin) <= static_cast<uint32_t>(MaxPortNumber); }
}  // namespace

// Built once during dynamic initialisation; the definitions are writable because their assignment
// fields are filled in later, while names and groups stay fixed.
std::array<TInputPortDef, InputFunctionCount> InputPortDefs = BuildInputPortDefs();
std::array<TOutputPortDef, OutputFunctionCount> OutputPortDefs = BuildOutputPortDefs();
const std::array<TPortGroup, InputGroupCount> InputPortGroups = BuildInputPortGroups();
const std::array<TPortGroup, OutputGroupCount> OutputPortGroups = BuildOutputPortGroups();

// Same rule as the assignment checks: -1 becomes 4294967295 as unsigned and fails, 0 and 32 pass,
// 33 fails.
bool IsPortNumberValid(int32_t pin) { return PinInRange(pin); }

bool IsInputAssigned(int inputFunction)
{
    // The id is checked before indexing, so ifNone (71) or a negative id reads as not assigned
    // instead of reaching past the table.
    if (inputFunction < 0 || inputFunction >= InputFunctionCount)
        return false;
    const TInputPortDef& def = InputPortDefs[inputFunction];
    // Both conditions are needed: a set flag with a pin above 32 or below 0 still counts as
    // unassigned.
    return def.Assigned != 0 && PinInRange(def.Pin);
}

bool IsOutputAssigned(int outputFunction)
{
    if (outputFunction < 0 || outputFunction >= OutputFunctionCount)
        return false;
    const TOutputPortDef& def = OutputPortDefs[outputFunction];
    return def.Assigned != 0 && PinInRange(def.Pin);
}

// Resets only assignment and hot-key fields; KeyName, Caption, One and Command stay, as they come
// from the fixed tables and are not rebuilt here.
void ClearPortAssignments()
{
    for (TInputPortDef& def : InputPortDefs) {
        def.Assigned = 0;
        def.Pin = 0;
        def.Inverted = 0;
        def.HotKeyOn = 0;
        def.HotKeyModifiers = 0;
        def.HotKeyCode = 0;
    }
    // Output definitions have no hot-key fields, so only flag, pin and inversion are reset.
    for (TOutputPortDef& def : OutputPortDefs) {
        def.Assigned = 0;
        def.Pin = 0;
        def.Inverted = 0;
    }
}
