// The run time Load estimates against the time the run takes.
//
// A program as CAM writes it (spindle start, roughing passes round a pocket,
// a reversal of the spindle for a second tool path of arcs, spindle stop) is
// loaded and run on the recording driver with the manual clock, so the clock
// moves exactly as the runner's schedule, waits and spindle ramps move it.
// The run takes from its first packet until the board has executed its last
// one (the board runs each packet in one period and stands still while the
// runner waits). The estimate is within 1 % of that, with smooth start off
// (the default: the spindle changes speed at once) and on (it ramps).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RunTestSupport.h"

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

class RunEstimate : public TRunTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        TRunTest::SetUp();
        // 1 ms ticks, 20 to a packet; the spindle's outputs and the default
        // 20000 rpm ramping 50 rpm per 10 ms.
        Driver.TicksPerPacket = 20;
        Driver.PacketPeriodMs = 20.0;
        AssignOutput(ofSpindle, 1);
        AssignOutput(ofSpindleCW, 2);
        AssignOutput(ofSpindleCCW, 3);
        SpindleSettings.UseAcceleration = GetParam() ? 1 : 0;
    }

    // From the first packet until the board has executed the last, ms.
    double RunMs() const
    {
        const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
        if (packets.empty())
            return 0.0;
        TBoardQueue board(PeriodNs());
        for (const TDriverEvent& packet : packets)
            board.Receive(packet.Time);
        return double(board.DryAt() - packets.front().Time) / double(NsPerMs);
    }
};

TEST_P(RunEstimate, LoadEstimatesTheRunWithinOnePercent)
{
    auto program = MakeProgram(CamProgram());
    const int32_t estimate = program->GetTotalTime();
    RunToEnd(*program);
    const double run = RunMs();
    ASSERT_GT(run, 60000.0) << "the program runs for minutes";
    EXPECT_NEAR(double(estimate), run, run * 0.01) << (GetParam() ? "with" : "without") << " smooth start";
    RecordProperty("estimate_ms", std::to_string(estimate));
    RecordProperty("run_ms", std::to_string(run));
}

INSTANTIATE_TEST_SUITE_P(SmoothStart, RunEstimate, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& tested) {
    return tested.param ? std::string("On") : std::string("Off");
});

}  // namespace
