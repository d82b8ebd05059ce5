// Probing and homing lines: where a line stops when its input changes, what
// is recorded and where the interpreter goes on from.
//
// The trigger table drives one synthetic line record of 100 ticks (30
// accelerating, 30 braking, tick i moving X by i + 1 steps) through the
// runner's line handling with 10 ticks per packet, and turns the probe on
// after a given packet; the rest run whole programs on the recording driver.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "RunTestSupport.h"
#include "gcode/InterpreterInternal.h"
#include "machine/reactions/InputReactions.h"
#include "machine/run/RunStack.h"

namespace {

using namespace runtest;

constexpr int ProbePin = 5;
constexpr int HomePin = 6;
constexpr int LimitPlusPin = 7;
constexpr int LimitMinusPin = 8;
constexpr int LineTicks = 100;
constexpr int BrakeTick = 70;
constexpr int TicksPerPacket = 10;

// X steps of the synthetic line's tick i.
int16_t TickSteps(int i) { return int16_t(i + 1); }

TTickList SyntheticTicks()
{
    TTickList list;
    list.Ticks.resize(LineTicks);
    for (int i = 0; i < LineTicks; ++i)
        list.Ticks[size_t(i)].Steps[0] = TickSteps(i);
    list.First = 0;
    list.Total = LineTicks;
    return list;
}

TGCodeLine SyntheticLine(int32_t g, int32_t xSteps = 5050)
{
    TGCodeLine line;
    line.G = static_cast<int16_t>(g);
    line.Steps[0] = xSteps;
    line.BrakeTick = BrakeTick;
    return line;
}

// The tick indices a list of packets carried (by their X steps), empty
// packets left out.
std::vector<int> SentTickIndices(const std::vector<TDriverEvent>& packets)
{
    std::vector<int> indices;
    for (const TStepTick& tick : PacketTicks(packets))
        if (tick.Steps[0] != 0)
            indices.push_back(tick.Steps[0] - 1);
    return indices;
}

std::vector<int> Range(int first, int last)
{
    std::vector<int> values;
    for (int i = first; i <= last; ++i)
        values.push_back(i);
    return values;
}

class ProbeMoves : public TRunTest
{
protected:
    void SetUp() override
    {
        TRunTest::SetUp();
        Driver.TicksPerPacket = TicksPerPacket;
        AssignInput(ifProbe, ProbePin);
        Driver.SetPosition({0, 0, 0, 0, 0, 0});
    }

    // Sends the synthetic line as a run's line handling would, the probe
    // turning on right after packet triggerPacket (0: on from the start; -1:
    // never). At that moment the board reports position atTrigger; the
    // packet after it moves the board to afterTrigger with the probe open
    // again, so only the status history still knows where it closed.
    bool SendLine(TGCodeProgram& program, int32_t g, int triggerPacket, const TMotorPosition& atTrigger,
                  const TMotorPosition& afterTrigger)
    {
        if (triggerPacket == 0)
            Driver.SetPositionAndInput(atTrigger, ProbePin, true);
        int sent = 0;  // packets of this line
        Driver.OnMotion = [&, triggerPacket](int) {
            const int packet = ++sent;
            if (triggerPacket > 0 && packet == triggerPacket)
                Driver.SetPositionAndInput(atTrigger, ProbePin, true);
            else if (triggerPacket >= 0 && packet == triggerPacket + 1)
                Driver.SetPositionAndInput(afterTrigger, ProbePin, false);
            return true;
        };
        TCNCSend run(program, "probe");
        TRunContext context(run);
        context.Schedule.Start();
        const TTickList ticks = SyntheticTicks();
        Walk = std::make_unique<TTickWalk>(program);
        const bool result = TCNCSend::ProcessBlock(context, 0, SyntheticLine(g), ticks, false, *Walk);
        Driver.OnMotion = nullptr;
        return result;
    }

    std::unique_ptr<TTickWalk> Walk;  // the walk of the last SendLine
};

struct TTriggerCase
{
    int TriggerPacket;  // the probe closes after this packet; its tick index is 10 × that
    std::vector<int> Sent;  // tick indices of the line that go out, in order
};

TEST_F(ProbeMoves, ATriggerBrakesInsideTheLineAsTheTableSays)
{
    std::vector<int> accelerating = Range(0, 9);
    const std::vector<int> lastTen = Range(90, 99);
    accelerating.insert(accelerating.end(), lastTen.begin(), lastTen.end());
    std::vector<int> cruising = Range(0, 49);
    const std::vector<int> ramp = Range(70, 99);
    cruising.insert(cruising.end(), ramp.begin(), ramp.end());
    const std::vector<TTriggerCase> cases = {
        {0, {}},  // already closed: nothing of the line
        {1, accelerating},  // tick 10: the last 10 ticks mirror the ramp-up
        {5, cruising},  // tick 50: the whole braking ramp
        {8, Range(0, 79)},  // tick 80: already braking, nothing more
        {-1, Range(0, 99)},  // never: the whole line
    };
    const TMotorPosition atTrigger{1234, 0, -77, 0, 0, 0};
    const TMotorPosition standstill{2000, 5, -80, 0, 0, 0};
    for (const TTriggerCase& c : cases) {
        SCOPED_TRACE(c.TriggerPacket);
        Driver.SetPositionAndInput({0, 0, 0, 0, 0, 0}, ProbePin, false);
        auto program = MakeProgram({"G38.2 Z-1 F100"});
        const size_t before = Driver.Events(TEventKind::Motion).size();
        Log.Take();
        // A G38.2 that never trips sends the whole line and then ends the run.
        ASSERT_EQ(SendLine(*program, 3802, c.TriggerPacket, atTrigger, standstill), c.TriggerPacket >= 0);
        if (c.TriggerPacket < 0) {
            EXPECT_TRUE(HasLine(Log.Take(), {"Probe did not trip on line 1", lkError, true}));
        }

        std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
        packets.erase(packets.begin(), packets.begin() + std::ptrdiff_t(before));
        EXPECT_EQ(SentTickIndices(packets), c.Sent);
        ASSERT_FALSE(packets.empty());
        EXPECT_TRUE(packets.back().IsEmptyPacket()) << "the record ends with an empty packet";
        for (size_t p = 0; p + 1 < packets.size(); ++p)
            EXPECT_FALSE(packets[p].IsEmptyPacket()) << "packet " << p;

        if (c.TriggerPacket < 0) {
            EXPECT_EQ(program->ProbeCount, 0);
            continue;
        }
        ASSERT_EQ(program->ProbeCount, 1);
        const TProbeResult& result = program->ProbeResults[0];
        EXPECT_EQ(result.G, 3802);
        EXPECT_EQ(result.InputFunction, ifProbe);
        EXPECT_EQ(result.InputState, 1);
        EXPECT_DOUBLE_EQ(result.Coord[0], 1234 / 320.0) << "the position at which the probe closed";
        EXPECT_DOUBLE_EQ(result.Coord[2], -77 / 320.0);
        // The interpreter goes on from the standstill reading, from rest.
        EXPECT_DOUBLE_EQ(Walk->State().ExecTarget.Coord[0], standstill[0] / 320.0);
        EXPECT_DOUBLE_EQ(Walk->State().ExecTarget.Coord[2], standstill[2] / 320.0);
        EXPECT_TRUE(Walk->State().ExecAtRest);
    }
}

TEST_F(ProbeMoves, StandstillIsJudgedOnlyAfterTheQueuedMotionHasRunOut)
{
    auto program = MakeProgram({"G38.2 Z-1 F100"});
    // The board reports polls; the last motion packet leaves at time t and
    // the board holds up to the lead behind it.
    ASSERT_TRUE(SendLine(*program, 3802, 5, {10, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}));
    const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
    TBoardQueue board(PeriodNs());
    for (const TDriverEvent& packet : packets)
        board.Receive(packet.Time);
    const std::vector<TDriverEvent> polls = Driver.Events(TEventKind::Poll);
    ASSERT_GE(polls.size(), 2u);
    // Every reading comes from a poll sent after the board ran dry.
    EXPECT_GE(polls.front().Time, board.DryAt());
}

TEST_F(ProbeMoves, AChunkedRecordJumpsToItsBrakingRampThroughTheWalk)
{
    // One record in two chunks of 60 and 40 ticks; a trigger at tick 50
    // continues at the braking ramp (tick 70), in the next chunk.
    auto program = MakeProgram({"G38.2 Z-1 F100"});
    Driver.OnMotion = [this](int packet) {
        if (packet == 5)
            Driver.SetPositionAndInput({3, 0, 0, 0, 0, 0}, ProbePin, true);
        return true;
    };
    TCNCSend run(*program, "probe");
    TRunContext context(run);
    context.Schedule.Start();
    const TTickList all = SyntheticTicks();
    TTickList first;
    first.Ticks.assign(all.Ticks.begin(), all.Ticks.begin() + 60);
    first.First = 0;
    first.Total = LineTicks;
    const TGCodeLine line = SyntheticLine(3802);
    TTickWalk walk(*program);
    ASSERT_TRUE(TCNCSend::ProcessBlock(context, 0, line, first, false, walk));
    EXPECT_EQ(walk.ContinueAt(), BrakeTick) << "the walk skips to the braking ramp";
    TTickList second;
    second.Ticks.assign(all.Ticks.begin() + BrakeTick, all.Ticks.end());
    second.First = BrakeTick;
    second.Total = LineTicks;
    ASSERT_TRUE(TCNCSend::ProcessBlock(context, 0, line, second, false, walk));
    Driver.OnMotion = nullptr;

    std::vector<int> expected = Range(0, 49);
    const std::vector<int> ramp = Range(70, 99);
    expected.insert(expected.end(), ramp.begin(), ramp.end());
    EXPECT_EQ(SentTickIndices(Driver.Events(TEventKind::Motion)), expected);
    EXPECT_EQ(program->ProbeCount, 1);
}

// Which inputs are active as a homing or probing line starts, and whether it stops at once.
struct TWatchCase
{
    const char* Name;
    int32_t G;
    int32_t XSteps;
    std::vector<int> Functions;  // input functions active from the start
    bool Stops;  // nothing of the line is sent
    bool Records;  // a probe result is recorded
};

TEST_F(ProbeMoves, EachCodeWatchesItsInputAndGuard)
{
    const std::vector<TWatchCase> cases = {
        {"G38.31 plus at home", 3831, 100, {ifHomeX}, true, false},
        {"G38.31 plus at Limit+", 3831, 100, {ifLimitXPlus}, true, false},
        {"G38.31 plus, Limit- is no guard", 3831, 100, {ifLimitXMinus}, false, false},
        {"G38.31 minus at Limit-", 3831, -100, {ifLimitXMinus}, true, false},
        {"G38.31 plus, nothing active", 3831, 100, {}, false, false},
        {"G38.41 plus on home", 3841, 100, {ifHomeX}, false, false},
        {"G38.41 plus on Limit-", 3841, 100, {ifLimitXMinus}, false, false},
        {"G38.41 plus off every switch", 3841, 100, {}, true, false},
        {"G38.41 plus, Limit+ is no guard", 3841, 100, {ifLimitXPlus}, true, false},
        {"G38.41 minus on Limit+", 3841, -100, {ifLimitXPlus}, false, false},
        {"G31.3 watches input 60", 3103, 100, {60}, true, true},
        {"G31.3 ignores the probe", 3103, 100, {ifProbe}, false, false},
        {"G31 on the probe", 31, 100, {ifProbe}, true, true},
        {"G38.4 stops when the probe is open", 3804, 100, {}, true, true},
        {"G38.5 goes on while the probe is closed", 3805, 100, {ifProbe}, false, false},
    };
    // Each function on its own pin.
    const std::vector<std::pair<int, int>> pins = {
        {ifHomeX, HomePin}, {ifLimitXPlus, LimitPlusPin}, {ifLimitXMinus, LimitMinusPin}, {60, 9}, {ifProbe, ProbePin}};
    for (const auto& [function, pin] : pins)
        AssignInput(function, pin);
    for (const TWatchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& [function, pin] : pins) {
            const bool on = std::find(c.Functions.begin(), c.Functions.end(), function) != c.Functions.end();
            Driver.SetPositionAndInput({0, 0, 0, 0, 0, 0}, pin, on);
        }
        auto program = MakeProgram({"G38.2 Z-1 F100"});  // one probe result of room
        const size_t before = Driver.Events(TEventKind::Motion).size();
        TCNCSend run(*program, "watch");
        TRunContext context(run);
        context.Schedule.Start();
        const TTickList ticks = SyntheticTicks();
        // G31, G31.n, G38.2 and G38.4 that reach their end untouched end the run.
        const bool mustTrip = c.G == 31 || (c.G >= 3100 && c.G <= 3109) || c.G == 3802 || c.G == 3804;
        TTickWalk walk(*program);
        EXPECT_EQ(TCNCSend::ProcessBlock(context, 0, SyntheticLine(c.G, c.XSteps), ticks, false, walk),
                  c.Stops || !mustTrip);
        std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
        packets.erase(packets.begin(), packets.begin() + std::ptrdiff_t(before));
        EXPECT_EQ(SentTickIndices(packets).size(), c.Stops ? 0u : size_t(LineTicks));
        EXPECT_EQ(program->ProbeCount, c.Records ? 1 : 0);
    }
}

TEST_F(ProbeMoves, TheSoftLimitGuardsAHomingMoveOffItsSwitch)
{
    // G38.41 in the plus direction keeps going while Limit- is hit by the soft limit.
    AssignInput(ifHomeX, HomePin);
    AxisSizeSettings[axX].SoftLimitMin = 1;
    AxisSizeSettings[axX].Min = 10.0;
    Driver.SetPosition({0, 0, 0, 0, 0, 0});  // 0 mm, below the 10 mm minimum
    auto program = MakeProgram({"G0 X1"});
    TCNCSend run(*program, "soft");
    TRunContext context(run);
    context.Schedule.Start();
    const TTickList ticks = SyntheticTicks();
    TTickWalk walk(*program);
    ASSERT_TRUE(TCNCSend::ProcessBlock(context, 0, SyntheticLine(3841, 100), ticks, false, walk));
    EXPECT_EQ(SentTickIndices(Driver.Events(TEventKind::Motion)).size(), size_t(LineTicks));
}

TEST_F(ProbeMoves, HomingFlagsLastUntilAProbingLine)
{
    // The homing flags as they stand while each line's first packet goes out.
    std::mutex lock;
    std::vector<std::string> flags;
    Driver.OnMotion = [&](int) {
        std::string text;
        for (int axis = 0; axis < 6; ++axis)
            text += IsAxisHoming(axis) ? '1' : '0';
        std::lock_guard<std::mutex> guard(lock);
        if (flags.empty() || flags.back() != text)
            flags.push_back(text);
        return true;
    };
    auto program = MakeProgram({"G38.31 X2 F300", "G38.32 Y2 F300", "G38.2 Z-1 F300", "G0 X0"});
    RunToEnd(*program);
    Driver.OnMotion = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(flags, (std::vector<std::string>{"000000", "100000", "110000", "000000"}));
    for (int axis = 0; axis < 6; ++axis)
        EXPECT_FALSE(IsAxisHoming(axis)) << "axis " << axis << " after the run";
}

TEST_F(ProbeMoves, AProbeClosedFromTheStartSendsNothingOfTheLineAndTheFileIsWrittenAtTheEnd)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("millrune_probe_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(file);
    Driver.SetPositionAndInput({640, 320, -160, 0, 0, 0}, ProbePin, true);
    auto program = MakeProgram({"(probefile " + file.string() + ")", "G38.2 Z-5 F100"});
    RunToEnd(*program);

    for (const TDriverEvent& packet : Driver.Events(TEventKind::Motion))
        EXPECT_TRUE(packet.IsEmptyPacket());
    ASSERT_EQ(program->ProbeCount, 1);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "2 1 -0.5\r\n");
    EXPECT_TRUE(HasLine(Log.Take(), EndLine));
    std::filesystem::remove(file);
}

}  // namespace
