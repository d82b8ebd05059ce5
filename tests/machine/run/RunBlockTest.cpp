// Block processing: M-codes and dwells wait for the board to run dry and
// then start a fresh schedule, M64/M65 act at once, the spindle and coolant
// switches with their outputs, messages and ramps, M2 and M0.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "RunTestSupport.h"

namespace {

using namespace runtest;
using sim::TLogLine;

constexpr int SpindlePin = 1;
constexpr int ClockwisePin = 2;
constexpr int CounterClockwisePin = 3;
constexpr int CoolingPin = 4;
constexpr int AdditionalCoolingPin = 5;
constexpr int Port3Pin = 7;

// A test name from a G-code line: "M62 P-1" becomes "M62_Pminus1".
std::string LineName(std::string_view line)
{
    std::string name;
    for (char c : line)
        name += c == ' ' ? std::string("_") : c == '-' ? std::string("minus") : std::string(1, c);
    return name;
}

class RunBlock : public TRunTest
{
protected:
    void SetUp() override
    {
        TRunTest::SetUp();
        AssignOutput(ofSpindle, SpindlePin);
        AssignOutput(ofSpindleCW, ClockwisePin);
        AssignOutput(ofSpindleCCW, CounterClockwisePin);
        AssignOutput(ofCooling, CoolingPin);
        AssignOutput(ofAdditionalCooling, AdditionalCoolingPin);
        AssignOutput(ofOutputPort0 + 3, Port3Pin);
        SpindleSettings.MaxSpeed = 20000;
    }

    // Index in events of the first output event of the pin, or -1.
    static int FindOutput(const std::vector<TDriverEvent>& events, int pin, bool on)
    {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].Kind == TEventKind::Output && events[i].Pin == pin && events[i].On == on)
                return int(i);
        return -1;
    }

    // When the board has executed every packet sent before event index end.
    int64_t BoardDryBefore(const std::vector<TDriverEvent>& events, int end) const
    {
        TBoardQueue board(PeriodNs());
        for (int i = 0; i < end; ++i)
            if (events[size_t(i)].Kind == TEventKind::Motion)
                board.Receive(events[size_t(i)].Time);
        return board.DryAt();
    }

    // Motion packets a run of the plan sends: the opening and closing ones,
    // and the ticks packed per 4. With flushes, every record without ticks
    // (an M-code or dwell) sends the partial packet and one empty packet; without,
    // consecutive moves share packets.
    static int ExpectedPackets(const TPlannedWalk& plan, bool flushes)
    {
        int packets = 2;
        int pending = 0;
        for (int count : plan.LineTickCounts) {
            pending += count;
            if (count == 0 && flushes) {
                packets += (pending + 3) / 4 + 1;
                pending = 0;
            }
        }
        return packets + (pending + 3) / 4;
    }

    static bool Contains(const std::vector<TLogLine>& log, std::string_view text)
    {
        return std::any_of(log.begin(), log.end(), [text](const TLogLine& l) { return l.Text == text; });
    }
};

TEST_F(RunBlock, MCodeWaitsForTheBoardToRunDryThenActsAndStartsAFreshSchedule)
{
    auto program = MakeProgram({"G1 X2 F600", "M8", "G1 X4"});
    const TPlannedWalk plan = PlanWalk(*program);
    RunToEnd(*program);

    const std::vector<TDriverEvent> events = Driver.Events();
    const int on = FindOutput(events, CoolingPin, true);
    ASSERT_GT(on, 0);
    int lastPacket = on - 1;
    while (events[size_t(lastPacket)].Kind != TEventKind::Motion)
        --lastPacket;
    EXPECT_TRUE(events[size_t(lastPacket)].IsEmptyPacket()) << "the flush's empty packet";
    EXPECT_EQ(events[size_t(on)].Time, BoardDryBefore(events, on)) << "acts the moment the board runs dry";
    ASSERT_LT(size_t(on + 1), events.size());
    EXPECT_EQ(events[size_t(on + 1)].Kind, TEventKind::Poll);

    // A fresh schedule: the next lead's worth of packets and the one that
    // finds itself ahead leave at once.
    int burst = 0;
    for (size_t i = size_t(on) + 1; i < events.size(); ++i)
        if (events[i].Kind == TEventKind::Motion && events[i].Time == events[size_t(on)].Time)
            ++burst;
    EXPECT_EQ(burst, LeadNs() / PeriodNs() + 1);
    EXPECT_EQ(Driver.Count(TEventKind::Motion), ExpectedPackets(plan, true));
    EXPECT_TRUE(Contains(Log.Take(), "Main Cooling Enabled"));
}

struct TOutputCase
{
    const char* Line;
    int Pin;  // -1: no output changes
    bool On;
    bool Waits;  // flushes and waits for the board to run dry
    const char* Message;
};

class RunOutputs : public RunBlock, public ::testing::WithParamInterface<TOutputCase>
{};

TEST_P(RunOutputs, SwitchAtTheRightPoint)
{
    const TOutputCase c = GetParam();
    auto program = MakeProgram({"G1 X2 F600", c.Line, "G1 X4"});
    const TPlannedWalk plan = PlanWalk(*program);
    RunToEnd(*program);

    const std::vector<TDriverEvent> events = Driver.Events();
    EXPECT_EQ(Driver.Count(TEventKind::Motion), ExpectedPackets(plan, c.Waits));
    const std::vector<TLogLine> log = Log.Take();
    if (c.Pin < 0) {
        EXPECT_EQ(Driver.Count(TEventKind::Output), 0);
        EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const TLogLine& l) { return l.Text.starts_with("Out "); }));
        return;
    }
    const int index = FindOutput(events, c.Pin, c.On);
    ASSERT_GE(index, 0);
    const int64_t queued = BoardDryBefore(events, index) - events[size_t(index)].Time;
    if (c.Waits)
        EXPECT_EQ(queued, 0);
    else
        EXPECT_GE(queued, LeadNs() - 2 * PeriodNs()) << "switched while the motion queued before it still runs";
    EXPECT_TRUE(Contains(log, c.Message));
}

INSTANTIATE_TEST_SUITE_P(MCodes, RunOutputs,
                         ::testing::Values(TOutputCase{"M62 P3", Port3Pin, true, true, "Out 3 turn on"},
                                           TOutputCase{"M63 P3", Port3Pin, false, true, "Out 3 turn off"},
                                           TOutputCase{"M64 P3", Port3Pin, true, false, "Out 3 turn on"},
                                           TOutputCase{"M65 P3", Port3Pin, false, false, "Out 3 turn off"},
                                           TOutputCase{"M62 P13", -1, false, true, ""},
                                           TOutputCase{"M64 P13", -1, false, false, ""},
                                           TOutputCase{"M65 P-1", -1, false, false, ""}),
                         [](const ::testing::TestParamInfo<TOutputCase>& tested) {
                             return LineName(tested.param.Line);
                         });

struct TDwellCase
{
    const char* Line;
    int Ms;  // P
};

// A dwell's wait after the board ran dry: P + the lead (whole ms, at least
// 0), in sleeps of the total but at most 100 ms, until it has passed.
int64_t DwellSleptNs(int64_t ms, int64_t leadNs)
{
    const int64_t total = std::max<int64_t>(ms, 0) + leadNs / NsPerMs;
    const int64_t step = std::min<int64_t>(total, 100);
    return (total + step - 1) / step * step * NsPerMs;
}

class RunDwell : public RunBlock, public ::testing::WithParamInterface<TDwellCase>
{};

TEST_P(RunDwell, WaitsForTheMotionThenDwells)
{
    const TDwellCase c = GetParam();
    auto program = MakeProgram({"G1 X2 F600", c.Line, "G1 X4"});
    const TPlannedWalk plan = PlanWalk(*program);
    RunToEnd(*program);

    // The opening packet, the first move's packets, the flush's empty packet.
    const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
    const size_t flush = size_t(1 + (plan.LineTickCounts[0] + 3) / 4);
    ASSERT_LT(flush + 1, packets.size());
    EXPECT_TRUE(packets[flush].IsEmptyPacket());
    TBoardQueue board(PeriodNs());
    for (size_t i = 0; i <= flush; ++i)
        board.Receive(packets[i].Time);
    EXPECT_EQ(packets[flush + 1].Time - board.DryAt(), DwellSleptNs(c.Ms, LeadNs()));
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), TLogLine{"Pause execution", lkInformation, false}), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), TLogLine{"Return to execution", lkInformation, false}), 1);
}

INSTANTIATE_TEST_SUITE_P(Dwells, RunDwell,
                         ::testing::Values(TDwellCase{"G4 P500", 500}, TDwellCase{"G4 P-5", -5}, TDwellCase{"G4 P0", 0},
                                           TDwellCase{"G4 P1250", 1250}),
                         [](const ::testing::TestParamInfo<TDwellCase>& tested) {
                             return LineName(tested.param.Line);
                         });

// P + the lead beyond the int32 range: the dwell is kept, not skipped.
TEST_F(RunBlock, DwellNearTheInt32LimitIsKept)
{
    auto program = MakeProgram({"G1 X2 F600", "G4 P2147483600", "G1 X4"});
    const TPlannedWalk plan = PlanWalk(*program);
    RunToEnd(*program);
    const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
    const size_t flush = size_t(1 + (plan.LineTickCounts[0] + 3) / 4);
    ASSERT_LT(flush + 1, packets.size());
    TBoardQueue board(PeriodNs());
    for (size_t i = 0; i <= flush; ++i)
        board.Receive(packets[i].Time);
    EXPECT_EQ(packets[flush + 1].Time - board.DryAt(), DwellSleptNs(2147483600, LeadNs()));
}

TEST_F(RunBlock, SpindleSpeedAboveTheMaximumRunsAtTheMaximum)
{
    auto program = MakeProgram({"M3 S30000"});
    RunToEnd(*program);
    EXPECT_EQ(Driver.GetSpindlePwm(), SpindleValueFullScale);
    EXPECT_TRUE(Driver.GetOutput(SpindlePin));
    EXPECT_TRUE(Driver.GetOutput(ClockwisePin));
    EXPECT_FALSE(Driver.GetOutput(CounterClockwisePin));
    EXPECT_TRUE(Contains(Log.Take(), "Spindle rotation clockwise"));
}

// An S word's sign is no speed: the spindle runs at the magnitude, never
// beyond the maximum (20000 rpm, the full value 50000). With smooth start
// (5000 rpm per 10 ms) the ramp ends at the maximum: a negative speed beyond
// it must not ramp on past the top, sending the full value again and holding
// the run 10 ms a step.
struct TSpindleSpeedCase
{
    const char* Line;
    bool Smooth;
    std::vector<int> Values;  // the spindle values the board receives, in order
};

class RunSpindleSpeeds : public RunBlock, public ::testing::WithParamInterface<TSpindleSpeedCase>
{};

TEST_P(RunSpindleSpeeds, ReachTheBoardAsTheirMagnitudeCappedAtTheMaximum)
{
    const TSpindleSpeedCase& c = GetParam();
    SpindleSettings.UseAcceleration = c.Smooth ? 1 : 0;
    SpindleSettings.Acceleration = 5000;
    auto program = MakeProgram({c.Line});
    RunToEnd(*program);
    const std::vector<TDriverEvent> spindle = Driver.Events(TEventKind::Spindle);
    std::vector<int> values;
    for (const TDriverEvent& e : spindle)
        values.push_back(e.Value);
    EXPECT_EQ(values, c.Values);
    ASSERT_FALSE(spindle.empty());
    const int64_t ramp = c.Smooth ? int64_t(c.Values.size() - 1) * 10 * NsPerMs : 0;
    EXPECT_EQ(spindle.back().Time - spindle.front().Time, ramp);
}

INSTANTIATE_TEST_SUITE_P(MCodes, RunSpindleSpeeds,
                         ::testing::Values(TSpindleSpeedCase{"M3 S30000", true, {12500, 25000, 37500, 50000}},
                                           TSpindleSpeedCase{"M3 S-30000", true, {12500, 25000, 37500, 50000}},
                                           TSpindleSpeedCase{"M4 S-10000", true, {12500, 25000}},
                                           // Beyond 16 bits the parser keeps the most negative speed.
                                           TSpindleSpeedCase{"M14 S-99999", true, {12500, 25000, 37500, 50000}},
                                           TSpindleSpeedCase{"M3 S-30000", false, {50000}},
                                           // Without S: the remembered speed (the maximum at the start).
                                           TSpindleSpeedCase{"M13", true, {12500, 25000, 37500, 50000}}),
                         [](const ::testing::TestParamInfo<TSpindleSpeedCase>& tested) {
                             return LineName(tested.param.Line) + (tested.param.Smooth ? "_smooth" : "_at_once");
                         });

// Reversing a turning spindle with smooth start: it ramps down to 0 in
// 10 ms steps before the direction outputs change, then up again.
TEST_F(RunBlock, ReversingRampsTheSpindleToRestFirst)
{
    SpindleSettings.UseAcceleration = 1;
    SpindleSettings.Acceleration = 5000;  // rpm per 10 ms
    auto program = MakeProgram({"M3 S10000", "M4 S10000"});
    RunToEnd(*program);

    std::vector<std::pair<std::string, int>> seen;
    std::vector<int64_t> rampTimes;
    for (const TDriverEvent& e : Driver.Events()) {
        if (e.Kind == TEventKind::Output) {
            seen.emplace_back(std::string("pin ") + (e.On ? "on" : "off"), e.Pin);
        } else if (e.Kind == TEventKind::Spindle) {
            seen.emplace_back("value", e.Value);
            rampTimes.push_back(e.Time);
        }
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"pin on", SpindlePin},    {"pin off", CounterClockwisePin}, {"pin on", ClockwisePin}, {"value", 12500},
        {"value", 25000},          {"pin on", SpindlePin},           {"value", 12500},         {"value", 0},
        {"pin off", ClockwisePin}, {"pin on", CounterClockwisePin},  {"value", 12500},         {"value", 25000}};
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(rampTimes.size(), 6u);
    EXPECT_EQ(rampTimes[1] - rampTimes[0], 10 * NsPerMs);
    EXPECT_EQ(rampTimes[3] - rampTimes[2], 10 * NsPerMs);
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_TRUE(Contains(log, "Spindle rotation clockwise"));
    EXPECT_TRUE(Contains(log, "Spindle rotation counterclockwise"));
}

struct TSwitchCase
{
    const char* Line;
    const char* Message;
    std::vector<std::pair<int, bool>> Outputs;  // switched, in this order
};

class RunSwitches : public RunBlock, public ::testing::WithParamInterface<TSwitchCase>
{};

TEST_P(RunSwitches, PostTheirMessageSwitchTheirOutputsAndPoll)
{
    const TSwitchCase& c = GetParam();
    auto program = MakeProgram({c.Line});
    RunToEnd(*program);
    std::vector<std::pair<int, bool>> outputs;
    for (const TDriverEvent& e : Driver.Events(TEventKind::Output))
        outputs.emplace_back(e.Pin, e.On);
    EXPECT_EQ(outputs, c.Outputs);
    EXPECT_GE(Driver.Count(TEventKind::Poll), 1);
    EXPECT_TRUE(Contains(Log.Take(), c.Message));
}

INSTANTIATE_TEST_SUITE_P(
    MCodes, RunSwitches,
    ::testing::Values(
        TSwitchCase{"M7", "Additional cooling is on", {{AdditionalCoolingPin, true}}},
        TSwitchCase{"M8", "Main Cooling Enabled", {{CoolingPin, true}}},
        TSwitchCase{"M9", "Cooling off", {{CoolingPin, false}, {AdditionalCoolingPin, false}}},
        TSwitchCase{"M5",
                    "Spindle rotation stopped",
                    {{SpindlePin, false}, {ClockwisePin, false}, {CounterClockwisePin, false}}},
        TSwitchCase{"M4 S1000",
                    "Spindle rotation counterclockwise",
                    {{SpindlePin, true}, {ClockwisePin, false}, {CounterClockwisePin, true}}},
        TSwitchCase{"M13 S1000",
                    "Cooling and spindle rotation clockwise",
                    {{CoolingPin, true}, {SpindlePin, true}, {CounterClockwisePin, false}, {ClockwisePin, true}}},
        TSwitchCase{"M14 S1000",
                    "Cooling and spindle rotation counterclockwise",
                    {{CoolingPin, true}, {SpindlePin, true}, {ClockwisePin, false}, {CounterClockwisePin, true}}}),
    [](const ::testing::TestParamInfo<TSwitchCase>& tested) { return LineName(tested.param.Line); });

TEST_F(RunBlock, AnMWordOnAMovingLineIsAPlainMotion)
{
    // Without a G word the line keeps its M on the moving record.
    auto program = MakeProgram({"G1 X0.5 F600", "X1 M8"});
    const TPlannedWalk plan = PlanWalk(*program);
    ASSERT_EQ(plan.LineTickCounts.size(), 2u);
    ASSERT_GT(plan.LineTickCounts[1], 0);
    RunToEnd(*program);
    EXPECT_EQ(Driver.Count(TEventKind::Output), 0);
    EXPECT_EQ(Driver.Count(TEventKind::Motion), ExpectedPackets(plan, false));
}

// M2 stops the spindle and the run; nothing after it acts, and the outermost
// run still posts its end line.
TEST_F(RunBlock, M2StopsTheSpindleAndTheRun)
{
    auto program = MakeProgram({"G1 X1 F600", "M2", "M8", "G1 X2"});
    const TPlannedWalk plan = PlanWalk(*program);
    RunToEnd(*program);
    const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_TRUE(Contains(log, "Stopped via M-code"));
    EXPECT_TRUE(Contains(log, "Spindle rotation stopped"));
    EXPECT_FALSE(Contains(log, "Main Cooling Enabled"));
    EXPECT_EQ(log.back(), EndLine);
    EXPECT_FALSE(Driver.GetOutput(SpindlePin));
    // The opening packet, the first move, the flush before M2, the closing packet.
    EXPECT_EQ(packets.size(), size_t(3 + (plan.LineTickCounts[0] + 3) / 4));
    EXPECT_EQ(Driver.Count(TEventKind::EndOfMotion), 1);
}

// A pause asked for in the middle of a record longer than a chunk (4096
// ticks) waits for the end of that record: the machine brakes to rest as
// planned, it does not stop dead at feed speed.
TEST_F(RunBlock, PauseWaitsForTheEndOfALongRecord)
{
    auto program = MakeProgram({"G1 X100 F300", "G1 X0"});
    const TPlannedWalk plan = PlanWalk(*program);
    ASSERT_GT(plan.Ticks.size(), 8u * 4096u);  // 40000 ticks a line: chunks of 4096
    Driver.OnMotion = [](int packet) {
        if (packet == 1000)
            PauseRun();
        return true;
    };
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitUntil([] { return !IsRunning() && GetRunState() == 2; }));

    // Everything streamed before the pause is the whole first record.
    const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
    int64_t x = 0;
    int lastMoving = 0;
    for (const TDriverEvent& packet : packets)
        for (const TStepTick& tick : packet.Ticks) {
            x += tick.Steps[0];
            if (tick.Steps[0] != 0)
                lastMoving = tick.Steps[0];
        }
    EXPECT_EQ(x, 32000);
    EXPECT_LE(lastMoving, 1) << "the machine stands still after braking";
    EXPECT_GT(packets.size(), plan.Ticks.size() / 2 / 4);

    Driver.OnMotion = nullptr;
    EXPECT_FALSE(RunProgram(*program));
    ASSERT_TRUE(WaitForRunsEnded(20000));
}

TEST_F(RunBlock, M0PausesAfterTheQueuedMotionAndStartResumes)
{
    auto program = MakeProgram({"G1 X1 F600", "M0", "G1 X2"});
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitUntil([] { return !IsRunning() && GetRunState() == 2; }));
    EXPECT_EQ(GetProgramRunState(program.get()), 2);
    const int packetsWhilePaused = Driver.Count(TEventKind::Motion);
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_TRUE(HasLine(log, {"Paused via M-code, please press Start", lkInformation, true}));

    EXPECT_FALSE(RunProgram(*program)) << "Start resumes the paused run, it starts no second one";
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_GT(Driver.Count(TEventKind::Motion), packetsWhilePaused + 1);
    EXPECT_EQ(Log.Take().back(), EndLine);
}

}  // namespace
