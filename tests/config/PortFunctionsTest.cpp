// The input and output function tables: every name, caption, command flag
// and group as the settings dialog and the port file rely on them, and the
// assignment test.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/Settings.h"

namespace {
// Indexed by input function id, so the order here must follow the id order of InputPortDefs. Each
// row is compared with the table entry of the same id.
const char* const ExpectedInputNames[InputFunctionCount] = {
    "Limit X+",
    "Limit X-",
    "Home X",
    "Limit Y+",
    "Limit Y-",
    "Home Y",
    "Limit Z+",
    "Limit Z-",
    "Home Z",
    "Limit A+",
    "Limit A-",
    "Home A",
    "Limit B+",
    "Limit B-",
    "Home B",
    "Limit C+",
    "Limit C-",
    "Home C",
    "Emergency stop",
    "Smooth stop",
    "Pause",
    "Start",
    "Probe",
    "Jog Speed +100",
    "Jog Speed -100",
    "Start Tool Zero",
    "Stop Tool Zero",
    "Jog X++",
    "Jog X--",
    "Jog Y++",
    "Jog Y--",
    "Jog Z++",
    "Jog Z--",
    "Jog A++",
    "Jog A--",
    "Jog B++",
    "Jog B--",
    "Jog C++",
    "Jog C--",
    "Turn on Spindle",
    "Turn off Spindle",
    "Spindle CW",
    "Spindle CCW",
    "Spindle Speed +10%",
    "Spindle Speed -10%",
    "Turn on Coolling",
    "Turn on Additional Coolling",
    "Turn off Coolling",
    "Jog++",
    "Jog--",
    "Select X axis",
    "Select Y axis",
    "Select Z axis",
    "Select A axis",
    "Select B axis",
    "Select C axis",
    "Encoder Pin A",
    "Encoder Pin B",
    "Probe 1",
    "Probe 2",
    "Probe 3",
    "Probe 4",
    "Probe 5",
    "Probe 6",
    "Probe 7",
    "Probe 8",
    "Probe 9",
    "On/Off Spindle",
    "Set X1 speed",
    "Set X10 speed",
    "Set X100 speed",
};

// The caption equals the key name for every id except those listed. For example, id 48 has the key
// name "Jog++" and the caption "Jog++ (Move++)". Ids 56 and 57 (the encoder pins) add "selected
// axis".
std::string ExpectedInputCaption(int id)
{
    switch (id) {
    case 45: return "Turn Coolling";
    case 46: return "Turn Additional Colling";
    case 47: return "Turn Coolling";
    case 48: return "Jog++ (Move++)";
    case 49: return "Jog-- (Move--)";
    case 56: return "Encoder Pin A selected axis";
    case 57: return "Encoder Pin B selected axis";
    default: return ExpectedInputNames[id];
    }
}

// Ids with the command flag: 18 to 21 (emergency stop, smooth stop, pause, start), 23 to 55 (jog,
// tool zero, spindle, cooling, axis selection) and 67 to 70. Probe (22), the limit and home inputs
// (0 to 17), the encoder pins and the probes 1 to 9 (56 to 66) have no command flag.
bool ExpectedCommand(int id) { return (id >= 18 && id <= 21) || (id >= 23 && id <= 55) || (id >= 67 && id <= 70); }

struct TExpectedGroup
{
    const char* KeyName;
    const char* Caption;
    std::vector<int32_t> Members;
};

// Each input row is checked for its key name, caption, command flag and One, which must be 1 in
// every row.
TEST(PortFunctionsTest, InputTableIsComplete)
{
    for (int id = 0; id < InputFunctionCount; ++id) {
        SCOPED_TRACE(id);
        const TInputPortDef& def = InputPortDefs[id];
        EXPECT_EQ(def.KeyName, ExpectedInputNames[id]);
        EXPECT_EQ(def.Caption, ExpectedInputCaption(id));
        EXPECT_EQ(def.Command, ExpectedCommand(id) ? 1 : 0);
        EXPECT_EQ(def.One, 1);
    }
}

TEST(PortFunctionsTest, OutputTableIsComplete)
{
    // The first eleven outputs are checked by key name and caption. The spindle and cooling
    // captions spell out their M codes.
    const char* const fixed[][2] = {
        {"Turn the spindle", "Turn the spindle (M3, M4 - turn on; M5 - turn off)"},
        {"Spindle CW clockwise", "Spindle CW clockwise (M3 - turn on; M5 - turn off)"},
        {"Spindle CCW counterclockwise", "Spindle CCW counterclockwise (M4 - turn on; M5 - turn off)"},
        {"Cooling", "Cooling (M8 - turn on; M9 - turn off)"},
        {"Additional cooling", "Additional cooling (M7 - turn on; M9 - turn off)"},
        {"Enable X axle", "Enable X axle"},
        {"Enable Y axle", "Enable Y axle"},
        {"Enable Z axle", "Enable Z axle"},
        {"Enable A axle", "Enable A axle"},
        {"Enable B axle", "Enable B axle"},
        {"Enable C axle", "Enable C axle"},
    };
    const char* const toolNames[] = {
        "Turn on before park tool",  "Turn off before park tool",  "Turn on after park tool",
        "Turn off after park tool",  "Turn on before change tool", "Turn off before change tool",
        "Turn on after change tool", "Turn off after change tool",
    };
    for (int id = 0; id < 11; ++id) {
        EXPECT_EQ(OutputPortDefs[id].KeyName, fixed[id][0]);
        EXPECT_EQ(OutputPortDefs[id].Caption, fixed[id][1]);
    }
    // Ids 11 to 23 are "Output port 0" to "Output port 12", so the port number is the id minus 11;
    // for example, id 17 is port 6. Only the first, a middle and the last of them are checked.
    EXPECT_EQ(OutputPortDefs[11].KeyName, "Output port 0");
    EXPECT_EQ(OutputPortDefs[11].Caption, "Output port 0 (M62P0, M64P0 - turn on; M63P0, M65P0 - turn off)");
    EXPECT_EQ(OutputPortDefs[17].Caption, "Output port 6 (M62P6, M64P6 - turn on; M63P6, M65P6 - turn off)");
    EXPECT_EQ(OutputPortDefs[23].KeyName, "Output port 12");
    EXPECT_EQ(OutputPortDefs[23].Caption, "Output port 12 (M62P12, M64P12 - turn on; M63P12, M65P12 - turn off)");
    // Ids 24 to 31 are the tool park and tool change outputs, and each caption equals its key
    // name.
    for (int id = 24; id < 32; ++id) {
        EXPECT_EQ(OutputPortDefs[id].KeyName, toolNames[id - 24]);
        EXPECT_EQ(OutputPortDefs[id].Caption, toolNames[id - 24]);
    }
    for (const TOutputPortDef& def : OutputPortDefs)
        EXPECT_EQ(def.One, 1);
}

TEST(PortFunctionsTest, GroupsListEveryShownFunctionOnce)
{
    // The members are compared as whole vectors, so their order matters too. For example, "Hand
    // Jog" lists 68, 69 and 70 right after 24, ahead of 25.
    const std::vector<TExpectedGroup> inputs = {
        {"Main Input Ports", "Main Input Ports", {18, 19, 20, 21, 22}},
        {"X axis", "Input ports for the X axis", {0, 1, 2}},
        {"Y axis", "Input ports for the Y axis", {3, 4, 5}},
        {"Z axis", "Input ports for the Z axis", {6, 7, 8}},
        {"A axis", "Input ports for the A axis", {9, 10, 11}},
        {"B axis", "Input ports for the B axis", {12, 13, 14}},
        {"C axis", "Input ports for the C axis", {15, 16, 17}},
        {"Hand Jog", "Hand Jog", {23, 24, 68, 69, 70, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38}},
        {"Spindle", "Spindle", {67, 39, 40, 41, 42, 43, 44, 45, 46, 47}},
        {"Jog select axis and move", "Jog select axis and move", {48, 49, 50, 51, 52, 53, 54, 55}},
        {"Probes", "Probes", {58, 59, 60, 61, 62, 63, 64, 65, 66}},
    };
    const std::vector<TExpectedGroup> outputs = {
        {"Spindle Output Ports M3, M4, M5", "Spindle Output Ports (M3 - CW; M4 - CCW; M5 - turn off)", {0, 1, 2}},
        {"Cooling Output Ports M7, M8, M9", "Cooling Output Ports (M7, M8 - turn on; M9 - turn off)", {3, 4}},
        {"Output Control M62, M63, M64, M65",
         "Output Control (M62, M64 - turn on; M63, M65 - turn off)",
         {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {"Tool park control", "Tool park control", {24, 25, 26, 27}},
        {"Tool change control", "Tool change control", {28, 29, 30, 31}},
        {"Enable axles Output Ports", "Enable axles Output Ports", {5, 6, 7, 8, 9, 10}},
    };
    // ASSERT rather than EXPECT, so that the index loops below never read past either table of
    // groups.
    ASSERT_EQ(InputPortGroups.size(), inputs.size());
    ASSERT_EQ(OutputPortGroups.size(), outputs.size());

    // Multisets, so that a function listed in two groups counts twice and fails the once-only
    // check.
    std::multiset<int32_t> shownInputs, shownOutputs;
    for (std::size_t g = 0; g < inputs.size(); ++g) {
        EXPECT_EQ(InputPortGroups[g].KeyName, inputs[g].KeyName);
        EXPECT_EQ(InputPortGroups[g].Caption, inputs[g].Caption);
        EXPECT_EQ(InputPortGroups[g].Members, inputs[g].Members);
        EXPECT_EQ(InputPortGroups[g].One, 1);
        shownInputs.insert(InputPortGroups[g].Members.begin(), InputPortGroups[g].Members.end());
    }
    for (std::size_t g = 0; g < outputs.size(); ++g) {
        EXPECT_EQ(OutputPortGroups[g].KeyName, outputs[g].KeyName);
        EXPECT_EQ(OutputPortGroups[g].Caption, outputs[g].Caption);
        EXPECT_EQ(OutputPortGroups[g].Members, outputs[g].Members);
        shownOutputs.insert(OutputPortGroups[g].Members.begin(), OutputPortGroups[g].Members.end());
    }
    // Every input but the two encoder pins is shown exactly once; every output once.
    for (int id = 0; id < InputFunctionCount; ++id)
        EXPECT_EQ(shownInputs.count(id), id == ifEncoderPinA || id == ifEncoderPinB ? 0u : 1u) << id;
    // 71 inputs less the two encoder pins is 69: 5 main, 18 axis, 19 hand jog, 10 spindle, 8 jog
    // select and 9 probes. The per-id loop only looks at ids 0 to 70, so this total also catches a
    // group member outside that range.
    EXPECT_EQ(shownInputs.size(), 69u);
    for (int id = 0; id < OutputFunctionCount; ++id)
        EXPECT_EQ(shownOutputs.count(id), 1u) << id;
}

TEST(PortFunctionsTest, AssignedNeedsTheFlagAndAPinUpTo32)
{
    // Defaults leave every input and output unassigned, which the two loops below rely on as their
    // starting point.
    RestoreDefaultSettings();
    for (int id = 0; id < InputFunctionCount; ++id)
        EXPECT_FALSE(IsInputAssigned(id)) << id;
    for (int id = 0; id < OutputFunctionCount; ++id)
        EXPECT_FALSE(IsOutputAssigned(id)) << id;

    struct TCase
    {
        uint8_t Flag;
        int32_t Pin;
        bool Assigned;
    };
    // The flag counts when it is nonzero (2 counts as well as 1), and the pin must lie in 0 to 32
    // inclusive. So 33, -1 and INT32_MIN are not assigned even with the flag set, and flag 0 with
    // pin 5 is not assigned either.
    const TCase cases[] = {{1, 0, true},  {1, 32, true}, {1, 33, false},       {1, -1, false},
                           {0, 5, false}, {2, 5, true},  {1, INT32_MIN, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << int(c.Flag) << " pin " << c.Pin);
        // Writes go straight into the global tables; the RestoreDefaultSettings at the end undoes
        // them for the later tests.
        InputPortDefs[ifProbe].Assigned = c.Flag;
        InputPortDefs[ifProbe].Pin = c.Pin;
        OutputPortDefs[ofCooling].Assigned = c.Flag;
        OutputPortDefs[ofCooling].Pin = c.Pin;
        EXPECT_EQ(IsInputAssigned(ifProbe), c.Assigned);
        EXPECT_EQ(IsOutputAssigned(ofCooling), c.Assigned);
        // IsPortNumberValid is checked against the same 0-to-32 range on every pin, including the
        // unassigned cases.
        EXPECT_EQ(IsPortNumberValid(c.Pin), c.Pin >= 0 && c.Pin <= 32);
    }
    // Ids outside the tables are never assigned (and never read out of bounds).
    EXPECT_FALSE(IsInputAssigned(-1));
    // ifNone and OutputFunctionCount lie outside the tables, like -1.
    EXPECT_FALSE(IsInputAssigned(ifNone));
    EXPECT_FALSE(IsOutputAssigned(OutputFunctionCount));
    RestoreDefaultSettings();
}
}  // namespace
