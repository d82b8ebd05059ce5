// Fuzz target: the tick walk and the vertex walk of a program loaded from
// arbitrary bytes (byte 0 picks odd settings, byte 1 the driver's figures,
// the rest is the program text; see GCodeFuzzBody.h).
//
// Invariants: every tick of a record stays within the board's steps per tick;
// a record's ticks add up to its steps on every axis, with the steps handed
// over from and to its neighbours; chunks are at most the chunk size asked
// for and follow each other; the walk and the time estimate end. Time and
// memory are bounded by the per-input expansion budget and by stopping the
// walk after a fixed number of ticks and chunks (a slow move may have
// hundreds of millions).

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "gcode/Executor.h"
#include "gcode/MachineQueries.h"
#include "gcode/fuzz/GCodeFuzzBody.h"

namespace {
// Ticks walked per input: enough for every part of a profile of a short
// move (ramp, cruise, descent at 1 ms ticks), few enough for a thousand
// inputs a second under the sanitizers. The walk's cost grows with the ticks
// and the chunks, the load's with the lines and the expansions, so all four
// are bounded per input.
constexpr int64_t MaxTicksWalked = 800;
// Ticks per chunk asked of the walk. The walk makes a whole chunk before it
// hands it over: at the run's 4096 a slow move made up to five times the
// ticks this check reads before it stops (the tick walk was most of the
// target's time). Small chunks also hand a record of a few hundred ticks
// over in several calls, so the sums across chunks are checked on many more
// records.
constexpr int32_t WalkChunkTicks = 128;
// Each record's hand-over costs as much as many ticks: a program of many
// short chords is cut after this many chunks.
constexpr int64_t MaxChunksWalked = 64;
constexpr std::size_t MaxWalkLines = 16;
// About a thousand chords, cycle moves or chained blocks: the load plans
// every one and the vertex walk visits them all, however few ticks are walked.
constexpr int64_t WalkInputExpansionBytes = 64 * 1024;

class TFuzzMachine : public TInterpreterMachine
{
public:
    bool GetCoordinates(TDevicePosition& steps, int) override
    {
        steps = {};
        return true;
    }
    bool GetCoordinateOffset(TDevicePosition& steps, int) override
    {
        steps = {};
        return true;
    }
    int GetSpindleValue() override { return 0; }
    int GetDeviceTicksPerPacket() override { return TicksPerPacket; }
    int GetDeviceMaxStepsPerTick() override { return MaxStepsPerTick; }
    double GetDevicePacketPeriod() override { return PacketPeriodMs; }
    int GetDevicePacketPeriodCeil() override { return PacketPeriodCeilMs; }

    int TicksPerPacket = 1;
    int MaxStepsPerTick = 254;
    double PacketPeriodMs = 1.0;
    int PacketPeriodCeilMs = 1;
};

// Driver figures of the families: ticks per packet, steps per tick, period.
struct TDriverFigures
{
    int TicksPerPacket;
    int MaxStepsPerTick;
    double PacketPeriodMs;
};
constexpr TDriverFigures Drivers[] = {{1, 254, 1.0}, {1, 480, 5.0}, {20, 254, 19.3}, {10, 127, 13.0}};

struct TWalkCheck
{
    int MaxStepsPerTick = 0;
    int64_t Walked = 0;
    int64_t Chunks = 0;
    bool Sound = true;
    bool Cut = false;
    std::array<int64_t, AxisCount> Sums{};
    std::array<int32_t, AxisCount> CarriedIn{};
    int64_t NextFirst = 0;

    bool Tick(const TGCodeLine& line, const TTickList& ticks)
    {
        if (ticks.First != NextFirst || ticks.Count() > WalkChunkTicks || ticks.Total < ticks.First + ticks.Count())
            Sound = false;
        if (ticks.First == 0) {
            Sums = {};
            CarriedIn = ticks.CarriedIn;
        }
        for (const TStepTick& tick : ticks.Ticks)
            for (int axis = 0; axis < AxisCount; ++axis) {
                const int steps = tick.Steps[axis];
                if (steps > MaxStepsPerTick || steps < -MaxStepsPerTick)
                    Sound = false;
                Sums[static_cast<std::size_t>(axis)] += steps;
            }
        Walked += ticks.Count();
        if (ticks.IsLastChunk()) {
            // Steps handed over at speed go out with the neighbouring
            // record's tick: the ticks add up to the record's steps plus what
            // came in minus what goes on.
            for (int axis = 0; axis < AxisCount; ++axis) {
                const auto a = static_cast<std::size_t>(axis);
                if (Sums[a] != int64_t{line.Steps[axis]} + CarriedIn[a] - ticks.CarriedOut[a])
                    Sound = false;
            }
            NextFirst = 0;
        } else
            NextFirst = ticks.First + ticks.Count();
        if (Walked >= MaxTicksWalked || ++Chunks >= MaxChunksWalked) {
            Cut = true;
            return false;
        }
        return Sound;
    }
};
}  // namespace

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    const gcodefuzz::TInputBudget budget(WalkInputExpansionBytes);
    RestoreDefaultSettings();
    const uint8_t choice = size > 0 ? data[0] : 0;
    const uint8_t detail = size > 1 ? data[1] : 0;
    gcodefuzz::ApplyOddSettings(choice, detail);

    TFuzzMachine machine;
    const TDriverFigures& figures = Drivers[detail % std::size(Drivers)];
    machine.TicksPerPacket = figures.TicksPerPacket;
    machine.MaxStepsPerTick = figures.MaxStepsPerTick;
    machine.PacketPeriodMs = figures.PacketPeriodMs;
    machine.PacketPeriodCeilMs = static_cast<int>(figures.PacketPeriodMs + 0.999);
    SetInterpreterMachine(&machine);

    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 2; i < size && i < gcodefuzz::MaxBytes && lines.size() < MaxWalkLines; ++i) {
        if (data[i] == '\n')
            lines.push_back(std::exchange(line, std::string()));
        else
            line.push_back(static_cast<char>(data[i]));
    }
    if (!line.empty() && lines.size() < MaxWalkLines)
        lines.push_back(line);

    TGCodeProgram program;
    program.Lines = lines;
    const TDevicePosition origin{};
    program.Load(&program.Lines, &origin, true, false);

    TWalkCheck check;
    check.MaxStepsPerTick = machine.MaxStepsPerTick;
    program.WalkTicks([&check](uint32_t, const TGCodeLine& record, const TTickList& ticks, bool,
                               TTickWalk&) { return check.Tick(record, ticks); },
                      -1, false, WalkChunkTicks);
    int64_t vertices = 0;
    program.WalkVertices([&vertices](int32_t, const TGCodeBlock&) { ++vertices; }, -1);
    const bool estimated = program.GetTotalTime() >= 0;

    SetInterpreterMachine(nullptr);
    RestoreDefaultSettings();
    return check.Sound && estimated && vertices >= 0;
}
