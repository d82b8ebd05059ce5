// The run time Load estimates against the time the run takes.
//
// Programs are loaded and run on the recording driver with the manual clock,
// so the clock moves exactly as the runner's schedule, waits, dwells and
// spindle ramps move it. The run takes from its first packet until the board
// has executed its last one (the board runs each packet in one period and
// stands still while the runner waits). The programs: one as CAM writes it
// (spindle start, roughing passes round a pocket, a reversal of the spindle
// for a second tool path of arcs, spindle stop); the picture converter's own
// laser program (a raster of burns, each a travel move, "M04 S1000", one
// engraving G01 and "M05"); a spindle code between every two moves; and
// dwells between moves. Each is run at the figures of the boards (1 ms
// packets of one tick, 20 ms packets of 20 ticks, STB4100's one tick a 5 ms
// packet, 3 ms ticks in 60.24 ms packets, and every family's own default),
// with smooth start off (the default: the spindle changes speed at once) and
// on (it ramps). The estimate is within 2 % of the run.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "RunTestSupport.h"
#include "tools/ImageEngrave.h"

namespace {

using namespace runtest;

// Each pass round the 80 x 50 mm pocket.
std::vector<std::string> CamProgram()
{
    std::vector<std::string> lines = {"G21 G90 G17", "G0 Z5", "M3 S18000", "G0 X10 Y10"};
    for (int pass = 1; pass <= 4; ++pass) {
        lines.push_back("G1 Z-" + std::to_string(pass) + " F300");
        lines.insert(lines.end(), {"G1 X90 Y10 F1200", "G1 X90 Y60", "G1 X10 Y60", "G1 X10 Y10"});
    }
    lines.insert(lines.end(), {"G0 Z5", "M4 S12000", "G0 X50 Y20"});
    for (int ring = 1; ring <= 3; ++ring) {
        lines.push_back("G1 Z-" + std::to_string(ring) + " F300");
        lines.push_back("G2 X50 Y20 I0 J15 F900");
    }
    lines.insert(lines.end(), {"G0 Z5", "M5", "G0 X0 Y0", "M30"});
    return lines;
}

// The picture converter's program for a 40 x 40 picture of dark dashes: in
// every row five dashes of four pixels, shifted by a pixel from row to row;
// a 0.25 mm spot, so 200 burns of 1 mm over a 10 mm square.
std::vector<std::string> LaserProgram()
{
    constexpr int Side = 40;
    TGrayPicture picture;
    picture.Width = Side;
    picture.Height = Side;
    for (int row = 0; row < Side; ++row)
        for (int column = 0; column < Side; ++column)
            picture.Gray.push_back((column + row) / 4 % 2 == 0 ? uint8_t{20} : uint8_t{230});
    const std::vector<uint8_t> mask = EngraveMask(picture, 0, 127);
    TEngraveParams params;
    params.Spot = 0.25;
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(GenerateImageGCode(mask, Side, Side, params, lines, error)) << error;
    return lines;
}

// A spindle code between every two moves: 50 x (G1, M3, G1, M5).
std::vector<std::string> SpindleEveryMoveProgram()
{
    std::vector<std::string> lines = {"G21 G90"};
    for (int i = 0; i < 50; ++i) {
        lines.push_back("G1 X" + std::to_string(5 + i % 7) + " Y" + std::to_string(i % 3) + " F900");
        lines.push_back("M3 S12000");
        lines.push_back("G1 X0 Y0");
        lines.push_back("M5");
    }
    return lines;
}

// Dwells of every length between moves: short ones (below a 100 ms step
// with the lead), ones that end inside a step, whole seconds.
std::vector<std::string> DwellProgram()
{
    std::vector<std::string> lines = {"G21 G90", "M3 S8000"};
    const int dwells[] = {0, 10, 45, 120, 250, 999, 1000, 2500};
    for (int i = 0; i < 40; ++i) {
        lines.push_back("G1 X" + std::to_string(3 + i % 5) + " F1500");
        lines.push_back("G4 P" + std::to_string(dwells[i % 8]));
        lines.push_back("G1 X0");
    }
    lines.push_back("M5");
    return lines;
}

enum class TProgramKind
{
    Cam,
    Laser,
    SpindleEveryMove,
    Dwells,
};

std::vector<std::string> ProgramOf(TProgramKind kind)
{
    switch (kind) {
    case TProgramKind::Cam: return CamProgram();
    case TProgramKind::Laser: return LaserProgram();
    case TProgramKind::SpindleEveryMove: return SpindleEveryMoveProgram();
    case TProgramKind::Dwells: return DwellProgram();
    }
    return {};
}

const char* NameOf(TProgramKind kind)
{
    switch (kind) {
    case TProgramKind::Cam: return "Cam";
    case TProgramKind::Laser: return "Laser";
    case TProgramKind::SpindleEveryMove: return "SpindleEveryMove";
    case TProgramKind::Dwells: return "Dwells";
    }
    return "";
}

struct TBoardFigures
{
    const char* Name;
    int TicksPerPacket;
    double PeriodMs;
};

const TBoardFigures Boards[] = {
    {"OneMsPackets", 1, 1.0},
    {"TwentyMsPackets", 20, 20.0},
    {"STB4100", 1, 5.0},  // one tick a packet, 5 ms by default
    {"ThreeMsTicks", 20, 60.24},  // LF77 and NVxMxV2
};

class TEstimateRunTest : public TRunTest
{
protected:
    void SetUp() override
    {
        TRunTest::SetUp();
        // The spindle's outputs; the default 20000 rpm ramping 50 rpm per 10 ms.
        AssignOutput(ofSpindle, 1);
        AssignOutput(ofSpindleCW, 2);
        AssignOutput(ofSpindleCCW, 3);
    }

    void SetBoard(int ticksPerPacket, double periodMs)
    {
        Driver.TicksPerPacket = ticksPerPacket;
        Driver.PacketPeriodMs = periodMs;
    }

    // From the first packet at or after index `from` until the board has
    // executed the last, ms.
    double RunMs(size_t from = 0) const
    {
        const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
        if (packets.size() <= from)
            return 0.0;
        TBoardQueue board(PeriodNs());
        for (size_t i = from; i < packets.size(); ++i)
            board.Receive(packets[i].Time);
        return double(board.DryAt() - packets[from].Time) / double(NsPerMs);
    }

    // Loads the program (the estimate), runs it and compares.
    void ExpectEstimateWithin(const std::vector<std::string>& lines, double share, const std::string& what)
    {
        auto program = MakeProgram(lines);
        const int64_t estimate = program->GetTotalTime();
        const size_t before = Driver.Events(TEventKind::Motion).size();
        RunToEnd(*program);
        const double run = RunMs(before);
        ASSERT_GT(run, 1000.0) << what << ": the program runs for seconds";
        EXPECT_NEAR(double(estimate), run, run * share) << what;
        RecordProperty("estimate_ms", std::to_string(estimate));
        RecordProperty("run_ms", std::to_string(run));
    }
};

class RunEstimate : public TEstimateRunTest,
                    public ::testing::WithParamInterface<std::tuple<TProgramKind, size_t, bool>>
{};

TEST_P(RunEstimate, LoadEstimatesTheRunWithinTwoPercent)
{
    const auto [kind, board, smooth] = GetParam();
    SetBoard(Boards[board].TicksPerPacket, Boards[board].PeriodMs);
    SpindleSettings.UseAcceleration = smooth ? 1 : 0;
    ExpectEstimateWithin(ProgramOf(kind), 0.02, NameOf(kind));
}

INSTANTIATE_TEST_SUITE_P(Boards, RunEstimate,
                         ::testing::Combine(::testing::Values(TProgramKind::Cam, TProgramKind::Laser,
                                                              TProgramKind::SpindleEveryMove, TProgramKind::Dwells),
                                            ::testing::Range(size_t{0}, std::size(Boards)), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TProgramKind, size_t, bool>>& tested) {
                             return std::string(NameOf(std::get<0>(tested.param))) + "_" +
                                 Boards[std::get<1>(tested.param)].Name +
                                 (std::get<2>(tested.param) ? "_SmoothStart" : "_NoSmoothStart");
                         });

// Every family's own figures as its driver gives them before a board has
// answered, for the programs with spindle codes at every move.
TEST_F(TEstimateRunTest, EveryFamilysDefaultFigures)
{
    CreateDeviceRegistry();
    for (int index = 1; index <= 9; ++index) {
        TBaseDevice* family = GetRegisteredDevice(index);
        ASSERT_NE(family, nullptr) << index;
        const TPacketFigures figures = family->PacketFigures();
        SetBoard(figures.TicksPerPacket, figures.PeriodMs);
        for (const bool smooth : {false, true}) {
            SpindleSettings.UseAcceleration = smooth ? 1 : 0;
            const std::string what = std::string(FamilyName(index)) + (smooth ? " smooth start" : "");
            ExpectEstimateWithin(LaserProgram(), 0.02, "laser on " + what);
            ExpectEstimateWithin(SpindleEveryMoveProgram(), 0.02, "spindle codes on " + what);
        }
    }
}

// A run that starts while the spindle turns the other way: the program
// before ended with the spindle counter-clockwise at 9000 rpm. With smooth
// start the next program's M13 ramps it to rest, switches the direction
// outputs and ramps it up; the estimate, made after the first run, counts
// it as the run does.
TEST_F(TEstimateRunTest, ReversalOfTheSpindleTurningAtLoadIsCounted)
{
    SetBoard(20, 20.0);
    SpindleSettings.UseAcceleration = 1;
    auto before = MakeProgram({"M4 S9000"});
    RunToEnd(*before);
    ASSERT_TRUE(Driver.GetOutput(3)) << "the counter-clockwise output stays on";
    ExpectEstimateWithin({"M13 S6000", "G1 X5 F600"}, 0.05, "reversal");
}

}  // namespace
