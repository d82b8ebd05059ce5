#pragma once
// Shared set-up of the tick-walk and estimate tests: a machine with settable
// driver figures, positions and offsets, and a callback that records what a
// walk hands out.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "GCodeTestSupport.h"
#include "gcode/MachineQueries.h"

// The interpreter's view of a machine, with every answer settable.
class TTestMachine : public TInterpreterMachine
{
public:
    bool GetCoordinates(TDevicePosition& steps, int system) override
    {
        steps = Position;
        return HasPosition;
    }
    bool GetCoordinateOffset(TDevicePosition& steps, int system) override
    {
        steps = system >= 0 && system < 10 ? Offsets[static_cast<size_t>(system)] : TDevicePosition{};
        return true;
    }
    int GetSpindleValue() override { return SpindleValue; }
    int GetDeviceTicksPerPacket() override { return TicksPerPacket; }
    int GetDeviceMaxStepsPerTick() override { return MaxStepsPerTick; }
    double GetDevicePacketPeriod() override { return PacketPeriodMs; }
    int GetDevicePacketPeriodCeil() override { return PacketPeriodCeilMs; }
    int GetSpindleDirection() override { return SpindleDirection; }
    int32_t GetRunLeadUs() override { return RunLeadUs; }

    bool HasPosition = false;
    TDevicePosition Position{};
    std::array<TDevicePosition, 10> Offsets{};
    int SpindleValue = 0;
    int TicksPerPacket = 20;
    int MaxStepsPerTick = 254;
    double PacketPeriodMs = 10.0;
    int PacketPeriodCeilMs = 10;
    int SpindleDirection = 0;
    int32_t RunLeadUs = 61000;  // two 10 ms packets, 1 ms and 20 ms for a late wake-up
};

// The path speed of one tick: the length of its step vector, in steps.
inline double TickSpeed(const TStepTick& tick)
{
    double sum = 0.0;
    for (int axis = 0; axis < AxisCount; ++axis)
        sum += static_cast<double>(tick.Steps[axis]) * tick.Steps[axis];
    return std::sqrt(sum);
}

// One callback of a walk.
struct TWalkCall
{
    uint32_t LineIndex = 0;
    TGCodeLineData Record;
    bool LastLine = false;
    int64_t First = 0;
    int64_t Total = 0;
    std::vector<TStepTick> Ticks;
};

// Records every callback; stops the walk after StopAfter calls (0 = never).
struct TWalkRecorder
{
    std::vector<TWalkCall> Calls;
    size_t StopAfter = 0;
    int64_t ContinueAt = -1;  // asked for on the first chunk of a record with more ticks

    // The recorder as the walk's tick sink; it must outlive the walk.
    TTickSink Sink()
    {
        return [this](uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool lastLine,
                      TTickWalk& walk) { return Record(lineIndex, line, ticks, lastLine, walk); };
    }

    bool Record(uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool lastLine, TTickWalk& walk)
    {
        auto& self = *this;
        self.Calls.push_back({lineIndex, line, lastLine, ticks.First, ticks.Total, ticks.Ticks});
        if (self.ContinueAt >= 0 && ticks.First == 0 && !ticks.IsLastChunk())
            walk.SetContinueAt(self.ContinueAt);
        return self.StopAfter == 0 || self.Calls.size() < self.StopAfter;
    }

    // The calls with a record's chunks joined into one call per record.
    std::vector<TWalkCall> Records() const
    {
        std::vector<TWalkCall> records;
        for (const TWalkCall& call : Calls) {
            if (call.First == 0 || records.empty()) {
                records.push_back(call);
            } else {
                records.back().Ticks.insert(records.back().Ticks.end(), call.Ticks.begin(), call.Ticks.end());
                records.back().LastLine = call.LastLine;
            }
        }
        return records;
    }

    // The ticks of every call summed per axis.
    std::array<int64_t, 6> Sums() const
    {
        std::array<int64_t, 6> sums{};
        for (const TWalkCall& call : Calls)
            for (const TStepTick& tick : call.Ticks)
                for (int axis = 0; axis < 6; ++axis)
                    sums[axis] += tick.Steps[axis];
        return sums;
    }
};

class WalkTestBase : public GCodeTest
{
protected:
    void SetUp() override
    {
        GCodeTest::SetUp();
        SetInterpreterMachine(&Machine);
    }
    void TearDown() override
    {
        SetInterpreterMachine(nullptr);
        GCodeTest::TearDown();
    }

    // The driver's packet: ticks per packet and its period.
    void SetPacket(int ticksPerPacket, double periodMs)
    {
        Machine.TicksPerPacket = ticksPerPacket;
        Machine.PacketPeriodMs = periodMs;
        Machine.PacketPeriodCeilMs = static_cast<int>(std::ceil(periodMs));
    }

    // Loads the lines from the origin into Program (parse, compile, estimate).
    int64_t Loaded(const std::vector<std::string>& lines, int32_t startLine = 0, bool check = false)
    {
        Program = std::make_unique<TGCodeProgram>();
        Program->Lines = lines;
        Program->StartLine = startLine;
        const TDevicePosition origin{};
        return Program->Load(&Program->Lines, &origin, true, check);
    }

    // Parses, compiles and walks the lines from the origin.
    TWalkRecorder Walked(const std::vector<std::string>& lines, int32_t startLine = 0)
    {
        Program = Compiled(lines);
        Program->StartLine = startLine;
        TWalkRecorder recorder;
        EXPECT_TRUE(Program->WalkTicks(recorder.Sink(), -1, false));
        return recorder;
    }

    TTestMachine Machine;
    std::unique_ptr<TGCodeProgram> Program;
};
