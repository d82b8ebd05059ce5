#pragma once
// One fuzz input for the G-code parser and compiler, shared by the libFuzzer
// target (GCodeFuzz.cpp) and the test that runs a fixed set of inputs on
// every build (FuzzTest.cpp).
//
// Input layout: byte 0 picks odd settings (zero or huge pulses per unit, a
// slave-axis index outside 0..5, a disabled axis, zero or huge default
// speeds, a spindle maximum beyond 16 bits, a start position at the end of
// the step range); the rest is the program text, one line per '\n'.
//
// Checked for any input: no crash and no undefined behaviour (the sanitizers
// watch), one record per block at every level, corner angles within
// 0..180, expansions within their bounds, an extent that holds the origin.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"

namespace gcodefuzz {
// Lines and bytes of one input that are looked at (libFuzzer's inputs stay
// far below; the cap keeps a pathological corpus entry quick).
constexpr std::size_t MaxLines = 512;
constexpr std::size_t MaxBytes = 1 << 16;

// The expansion budget of one input: about a thousand arc chords, cycle
// moves or chained blocks (each input is loaded twice). A 6-byte arc of
// radius 1000 mm would otherwise expand into 100,000 chords (and a few such
// lines into a 1 GB program), which keeps a fuzzer at a few runs a second;
// the budget's refusal is a path of its own that the inputs reach as well.
// Every chord is compiled like a line, so the budget sets the pace of the
// inputs a long run grows, many of them arcs, cycles and chains that reach
// it.
constexpr int64_t InputExpansionBytes = 64 * 1024;

// Lowers the expansion budget for one input, and the work budget with it
// (a unit of work per byte: about what a chord costs of each), and puts
// them back after.
struct TInputBudget
{
    explicit TInputBudget(int64_t bytes = InputExpansionBytes)
    {
        ExpansionBytesBudget = bytes;
        LoadWorkBudget = bytes;
    }
    ~TInputBudget()
    {
        ExpansionBytesBudget = MaxExpansionBytes;
        LoadWorkBudget = MaxLoadWork;
    }
    TInputBudget(const TInputBudget&) = delete;
    TInputBudget& operator=(const TInputBudget&) = delete;
};

inline void ApplyOddSettings(uint8_t choice, uint8_t detail)
{
    if (choice & 1)
        AxisSettings[axX].PulsesPerMm = 0.0;
    if (choice & 2) {
        SlaveAxisSettings[axX].Enabled = 1;
        SlaveAxisSettings[axX].SlaveIndex = static_cast<int8_t>(detail);  // often outside 0..5
    }
    if (choice & 4)
        AxisSettings[axA].Enabled = 0;
    if (choice & 8)
        AxisSettings[axY].PulsesPerMm = 1e12;
    if (choice & 16) {
        GeneralSettings.RapidSpeed = (detail & 1) ? 0u : UINT32_MAX;
        GeneralSettings.WorkSpeed = (detail & 2) ? 0u : UINT32_MAX;
    }
    if (choice & 32) {
        SpindleSettings.MaxSpeed = 60000;
        SpindleSettings.Acceleration = 1;
    }
}

// True when every record of program (and of its sub-programs) is sound.
inline bool RecordsAreSound(const TGCodeProgram& program, int depth)
{
    if (depth > 4 || program.BlockCount() != program.LineCount())
        return false;
    if (!(program.MinX <= 0.0 && program.MaxX >= 0.0 && program.MinY <= 0.0 && program.MaxY >= 0.0 &&
          program.MinZ <= 0.0 && program.MaxZ >= 0.0))
        return false;
    for (const TGCodeLine& record : program.LineRecords) {
        if (record.StartAngle > CornerRest || record.EndAngle > CornerRest)
            return false;
        if (record.HasSubProgram) {
            // An arc, a cycle or a chain: never more than the bounded expansions.
            const TGCodeProgram* sub = program.SubProgramOf(record);
            if (sub == nullptr)
                return false;
            const int32_t count = sub->BlockCount();
            if (count > std::max(MaxArcChords + 1, 5 + 2 * MaxCyclePecks))
                return false;
            if (!RecordsAreSound(*sub, depth + 1))
                return false;
        }
    }
    return true;
}

// Loads the input; false when an invariant does not hold.
inline bool FuzzGCodeProgram(const uint8_t* data, std::size_t size)
{
    const TInputBudget budget;
    RestoreDefaultSettings();
    if (size > MaxBytes)
        size = MaxBytes;
    const uint8_t choice = size > 0 ? data[0] : 0;
    const uint8_t detail = size > 1 ? data[1] : 0;
    ApplyOddSettings(choice, detail);

    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = size > 0 ? 1 : 0; i < size && lines.size() < MaxLines; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else
            line.push_back(static_cast<char>(data[i]));
    }
    if (!line.empty() && lines.size() < MaxLines)
        lines.push_back(line);

    TDevicePosition start{};
    if (choice & 64)
        start = {INT32_MAX, INT32_MIN, INT32_MAX, -1, 1, 0};

    TGCodeProgram program;
    program.Lines = lines;
    program.ParseAndCompile(&program.Lines, &start, true);
    bool sound = RecordsAreSound(program, 0) && program.ProbeCapacity >= 0 &&
        program.ProbeResults.size() == static_cast<std::size_t>(program.ProbeCapacity);
    // A second load of the same text into the same object must work as well.
    program.ParseAndCompile(&program.Lines, &start, true);
    sound = sound && RecordsAreSound(program, 0);
    RestoreDefaultSettings();
    return sound;
}
}  // namespace gcodefuzz
