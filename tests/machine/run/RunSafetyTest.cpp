// What a run refuses to do, on the recording driver whose position follows
// every packet sent: it never sends a line that would leave the soft limits
// (end points, arcs), a probing move that never touches ends the run, and a
// program with a probing line whose input is not assigned does not start.
// Judged by where the axes end up: the sum of every step sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "machine/io/CoordinateSystems.h"

namespace {

using namespace runtest;
using sim::TLogLine;

constexpr double StepsPerMm = 320.0;
constexpr int ProbePin = 7;

class RunSafety : public TRunTest
{
protected:
    void SetUp() override
    {
        TRunTest::SetUp();
        Driver.MoveWithPackets.store(true);
        Driver.SetPosition(TMotorPosition{});
        FFirstPacket = Driver.Events(TEventKind::Motion).size();
    }

    // The motion packets since SetUp (a table's cases share the driver).
    std::vector<TDriverEvent> Packets() const
    {
        std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
        packets.erase(packets.begin(), packets.begin() + std::ptrdiff_t(FFirstPacket));
        return packets;
    }

    // Where the axis ends up and the furthest it went either way, mm.
    struct TTravel
    {
        double End = 0.0;
        double Highest = 0.0;
        double Lowest = 0.0;
    };

    TTravel Travel(int axis) const
    {
        int64_t steps = 0;
        int64_t highest = 0;
        int64_t lowest = 0;
        for (const TStepTick& tick : PacketTicks(Packets())) {
            steps += tick.Steps[size_t(axis)];
            highest = std::max(highest, steps);
            lowest = std::min(lowest, steps);
        }
        return {double(steps) / StepsPerMm, double(highest) / StepsPerMm, double(lowest) / StepsPerMm};
    }

private:
    size_t FFirstPacket = 0;
};

TEST_F(RunSafety, AProgramThatWouldLeaveTheSoftLimitsIsRefusedAtStartOrStoppedBeforeTheLine)
{
    const std::string atStart = " would leave its soft limits; the program does not start.";
    const std::string whileRunning = " would leave its soft limits; the run stops.";
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Lines;
        double EndX;  // where X stands after the run
        double EndY;
        std::string Message;  // "" when the program runs to its end
    };
    const std::vector<TCase> cases = {
        // Seen at Start: nothing moves at all.
        {"a line past the maximum", {"G1 X200 F3000"}, 0.0, 0.0, "Line 1: the X axis" + atStart},
        {"a later line past it", {"G1 X50 F3000", "G1 X200"}, 0.0, 0.0, "Line 2: the X axis" + atStart},
        {"an arc bulging past the maximum",
         {"G1 X90 F3000", "G2 X90 Y0 I6 J0"},
         0.0,
         0.0,
         "Line 2: the X axis" + atStart},
        {"a line below the minimum", {"G1 X10 F3000", "G1 Y-1"}, 0.0, 0.0, "Line 2: the Y axis" + atStart},
        // After a probing move the targets are known only as the run goes:
        // each line is checked before it is sent.
        {"a line past it after probing",
         {"G38.3 Z-1 F300", "G1 X50 F3000", "G1 X200"},
         50.0,
         0.0,
         "Line 3: the X axis" + whileRunning},
        {"an arc past it after probing",
         {"G38.3 Z-1 F300", "G1 X90 F3000", "G2 X90 Y0 I6 J0"},
         90.0,
         0.0,
         "Line 3: the X axis" + whileRunning},
        {"up to the limits", {"G1 X100 F3000", "G1 Y0", "G1 X0"}, 0.0, 0.0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        AssignInput(ifProbe, ProbePin);
        AxisSizeSettings[axX].SoftLimitMax = 1;
        AxisSizeSettings[axX].Max = 100.0;
        AxisSizeSettings[axY].SoftLimitMin = 1;
        AxisSizeSettings[axY].Min = 0.0;
        auto program = MakeProgram(c.Lines);
        RunToEnd(*program);
        const TTravel x = Travel(axX);
        const TTravel y = Travel(axY);
        EXPECT_LE(x.Highest, 100.0);
        EXPECT_GE(y.Lowest, 0.0);
        EXPECT_NEAR(x.End, c.EndX, 1.0 / StepsPerMm);
        EXPECT_NEAR(y.End, c.EndY, 1.0 / StepsPerMm);
        const std::vector<TLogLine> log = Log.Take();
        if (c.Message.empty())
            EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const TLogLine& l) { return l.Kind == lkError; }));
        else
            EXPECT_TRUE(HasLine(log, {c.Message, lkError, true})) << ::testing::PrintToString(log);
    }
}

// A G55 row near the end of the step range (-2,100,000,000 steps, 6,562,500
// mm at 320 steps per mm) takes targets of a program that loaded out of
// reach, or makes a move between two reachable targets more steps than a
// record carries: refused at Start with the line and the axis, nothing sent
// to the board. A small offset still runs, shifted by it.
TEST_F(RunSafety, AnOffsetThatTakesAMoveOutOfStepRangeIsRefusedAtStart)
{
    const std::string atStart = "; the program does not start.";
    struct TCase
    {
        const char* Name;
        int32_t RowX;  // the G55 row's X, steps
        std::vector<std::string> Lines;
        std::string Message;  // "" when the program runs
        double EndX;  // where X stands after the run, mm
    };
    const std::vector<TCase> cases = {
        {"a target beyond reach",
         -2100000000,
         {"G55", "G1 X200000 F600"},
         "Line 2: the move's target in the machine's coordinates X 6762500 mm lies beyond the reach of the X axis "
         "(2147483647 steps at 320 pulses per mm)" +
             atStart,
         0.0},
        {"a move of more than 32 bits of steps",
         -2100000000,
         {"G1 X-6000000 F600", "G55", "G1 X0"},
         "Line 3: the move of the X axis from -6000000 mm to 6562500 mm is 4020000000 steps at 320 pulses per mm, "
         "more than one move can carry (2147483647)" +
             atStart,
         0.0},
        {"an arc's chord beyond reach",
         -2140000000,
         {"G55", "G2 X30000 Y0 I15000 J0 F600"},
         "Line 2: the move's target in the machine's coordinates X",
         0.0},
        {"a small offset", -3200, {"G55", "G1 X10 F600"}, "", 20.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        ASSERT_TRUE(SetCoordinates(TAxisValues{c.RowX, 0, 0, 0, 0, 0}, csG55));
        auto program = MakeProgram(c.Lines);
        ASSERT_EQ(program->LineCount(), static_cast<int32_t>(c.Lines.size()));  // it loaded
        Log.Take();  // what the load said
        RunToEnd(*program);
        const std::vector<TLogLine> log = Log.Take();
        if (c.Message.empty()) {
            EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const TLogLine& l) { return l.Kind == lkError; }))
                << ::testing::PrintToString(log);
            EXPECT_NEAR(Travel(axX).End, c.EndX, 1.0 / StepsPerMm);
            continue;
        }
        EXPECT_TRUE(Packets().empty());
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const TLogLine& l) {
            return l.Text.starts_with(c.Message) && l.Text.ends_with(atStart) && l.Kind == lkError && l.Attention;
        })) << ::testing::PrintToString(log);
    }
}

// Stop at full feed: the board still runs what it holds, and no more than
// the run's lead (plus the packet being sent when Stop came) of it. At
// 3000 mm/min a lead of 200 ms (the ceiling) would leave 10 mm of travel.
TEST_F(RunSafety, StopAtFullFeedLeavesAtMostTheLeadOfTravel)
{
    constexpr double FeedMmPerMin = 3000.0;
    constexpr int StopAt = 1000;  // about 100 mm into the move
    AxisSettings[axX].Velocity = FeedMmPerMin;
    const int64_t period = PeriodNs();
    int64_t stoppedAt = -1;
    Driver.OnMotion = [this, &stoppedAt](int packet) {
        if (packet == StopAt) {
            stoppedAt = Clock.Now();
            StopAllRuns("Stop button activated.");
        }
        return true;
    };
    auto program = MakeProgram({"G1 X200 F3000"});
    RunToEnd(*program);
    ASSERT_GE(stoppedAt, 0);

    // Where the board stood when Stop came: its queue executes the packets in
    // order, each in one period, its ticks spread evenly over it.
    const std::vector<TDriverEvent> packets = Packets();
    int64_t busyUntil = 0;
    int64_t executed = 0;
    int lastFullPacketSteps = 0;
    for (const TDriverEvent& packet : packets) {
        const int64_t start = std::max(busyUntil, packet.Time);
        busyUntil = start + period;
        const auto ticks = int64_t(packet.Ticks.size());
        int packetSteps = 0;
        for (int64_t t = 0; t < ticks; ++t) {
            packetSteps += packet.Ticks[size_t(t)].Steps[axX];
            if (start + period * (t + 1) / ticks <= stoppedAt)
                executed += packet.Ticks[size_t(t)].Steps[axX];
        }
        if (packet.Time < stoppedAt && packetSteps != 0)
            lastFullPacketSteps = packetSteps;
    }
    const double atStopMm = double(executed) / StepsPerMm;
    const TTravel x = Travel(axX);
    // The move was at full feed when Stop came.
    const double feedAtStop = double(lastFullPacketSteps) / StepsPerMm / (double(period) / 6e10);
    EXPECT_NEAR(feedAtStop, FeedMmPerMin, FeedMmPerMin * 0.02);
    ASSERT_GT(atStopMm, 50.0);
    ASSERT_LT(x.End, 199.0) << "stopped on the way";

    const double afterStopMm = x.End - atStopMm;
    const double leadMm = FeedMmPerMin / 60.0 * double(LeadNs() + period) / 1e9;
    EXPECT_LE(afterStopMm, leadMm + 1.0 / StepsPerMm);
    EXPECT_LT(afterStopMm, FeedMmPerMin / 60.0 * 0.2) << "less than a 200 ms lead would leave";
    EXPECT_GT(afterStopMm, 0.0) << "the board still ran what it held";
}

TEST_F(RunSafety, AProbeMissEndsTheRunUnlessTheCodeAllowsIt)
{
    struct TCase
    {
        const char* Line;
        bool EndsRun;
    };
    const TCase cases[] = {
        {"G38.2 Z-2 F100", true},
        {"G31 Z-2 F100", true},
        {"G38.3 Z-2 F100", false},
        {"G38.5 Z-2 F100", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        TearDown();
        SetUp();
        AssignInput(ifProbe, ProbePin);
        // The probe stays open for the closing codes, closed for G38.5 (it watches the release).
        Driver.SetInput(ProbePin, std::string(c.Line).starts_with("G38.5"));
        auto program = MakeProgram({c.Line, "G1 X10 F600"});
        RunToEnd(*program);
        const std::vector<TLogLine> log = Log.Take();
        EXPECT_NEAR(Travel(axZ).End, -2.0, 1.0 / StepsPerMm);  // the probing move ran to its end
        EXPECT_NEAR(Travel(axX).End, c.EndsRun ? 0.0 : 10.0, 1.0 / StepsPerMm);
        EXPECT_EQ(HasLine(log, {"Probe did not trip on line 1", lkError, true}), c.EndsRun);
    }
}

TEST_F(RunSafety, AProgramProbingWithNoInputAssignedDoesNotStart)
{
    for (const char* probing : {"G38.2 Z-2 F100", "G31.3 Z-2 F100"}) {
        SCOPED_TRACE(probing);
        TearDown();
        SetUp();
        AssignInput(ifProbe, ProbePin);  // G31.3 watches input 60, not the probe
        auto program = MakeProgram({"G1 X10 F600", probing});
        if (std::string(probing).starts_with("G38.2"))
            InputPortDefs[ifProbe].Assigned = 0;
        RunToEnd(*program);
        EXPECT_EQ(Travel(axX).End, 0.0);
        EXPECT_TRUE(Packets().empty());
        EXPECT_TRUE(
            HasLine(Log.Take(),
                    {"Line 2: the probe input of this probing line is not assigned; the program does not start.",
                     lkError, true}));
    }
}

}  // namespace
