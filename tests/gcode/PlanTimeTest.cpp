// How long the planned motion takes, against the ideal.
//
// The yardstick is a continuous plan over the same records: constant
// acceleration, joint speeds matched exactly, each joint as fast as the corner
// rule and both records' limits allow and as the records around it can reach
// and shed within their lengths (planned over the whole program at once). The
// tick walk cannot be faster than that; it must not be much slower either:
// time runs on across joints where the motion flows (a tick carries the end
// of one record and the start of the next), so only a stop costs the rest of
// its tick. Over all programs within 1.10 times the yardstick, no program of
// more than a few ticks above 1.30 times it, and a circle of dense 0.1 mm
// chords within 1.10 times it, at 1 ms ticks and at the 3 ms tick of the
// 20-tick boards alike. And the time estimate of Load is the time of the
// ticks the walk makes.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PlanTestPrograms.h"
#include "WalkTestSupport.h"
#include "gcode/Executor.h"

namespace {

using plantest::GeneratedPrograms;
using plantest::Number;
using plantest::TestPrograms;

// Programs with more ticks than this are left out (G1 X1000 F0 crawls).
constexpr int64_t MaxTicksWalked = 3000000;

// One record that moves, as the yardstick sees it.
struct TIdealMove
{
    TMoveLimits Limits;
    bool StopBefore = false;
};

// Collects every moving record with its limits (the plan walk makes no ticks).
class TIdealSink : public TWalkSink
{
public:
    bool Record(uint32_t, const TGCodeLine& record, const TMoveLimits& limits, TTickMaker&, bool,
                TTickWalk& walk) override
    {
        const bool stopping = IsProbingCode(record.G) || IsHomingCode(record.G);
        if (limits.Length <= 0.0) {
            // The runner lets the machine run dry before a dwell or an M-code.
            if (record.G == 4 || record.M != -1 || stopping)
                Stop = true;
            return true;
        }
        TIdealMove move;
        move.Limits = limits;
        // A new work offset or tool length turns the move there by angles
        // the compiled corners do not know: it starts and ends at rest.
        const bool shifted = walk.State().FrameChanged;
        move.StopBefore = Moves.empty() || Stop || shifted || Shifted || EndAngle > CornerFlowLimit ||
            record.StartAngle > CornerFlowLimit || Stopping || stopping;
        Moves.push_back(move);
        Stop = false;
        Stopping = stopping;
        Shifted = shifted;
        EndAngle = record.EndAngle;
        return true;
    }

    std::vector<TIdealMove> Moves;

private:
    bool Stop = false;
    bool Stopping = false;
    bool Shifted = false;
    uint8_t EndAngle = CornerRest;
};

// Ticks of one move from v0 to v1 at constant acceleration a, top speed vmax.
double MoveTicks(double length, double v0, double v1, double vmax, double a)
{
    const double peak = std::sqrt(a * length + 0.5 * (v0 * v0 + v1 * v1));
    if (peak <= vmax)
        return (2.0 * peak - v0 - v1) / a;
    const double ramps = (2.0 * vmax * vmax - v0 * v0 - v1 * v1) / (2.0 * a);
    return (2.0 * vmax - v0 - v1) / a + (length - ramps) / vmax;
}

// The continuous plan of the moves, in ticks.
double IdealTicks(const std::vector<TIdealMove>& moves)
{
    const size_t n = moves.size();
    std::vector<double> joint(n + 1, 0.0);  // joint j: the start of move j; joint n: the end
    for (size_t j = 1; j < n; ++j)
        joint[j] = moves[j].StopBefore ? 0.0 : std::min(moves[j - 1].Limits.Speed, moves[j].Limits.Speed);
    for (size_t j = n; j-- > 0;) {
        const TMoveLimits& m = moves[j].Limits;
        joint[j] = std::min(joint[j], std::sqrt(joint[j + 1] * joint[j + 1] + 2.0 * m.Accel * m.Length));
    }
    for (size_t j = 0; j < n; ++j) {
        const TMoveLimits& m = moves[j].Limits;
        joint[j + 1] = std::min(joint[j + 1], std::sqrt(joint[j] * joint[j] + 2.0 * m.Accel * m.Length));
    }
    double ticks = 0.0;
    for (size_t j = 0; j < n; ++j) {
        const TMoveLimits& m = moves[j].Limits;
        ticks += MoveTicks(m.Length, joint[j], joint[j + 1], m.Speed, m.Accel);
    }
    return ticks;
}

// What the plan reaches at each tick rate, against the continuous plan.
struct TRateBounds
{
    bool SlowTicks;
    double Total;  // all programs together
    double Worst;  // any one program
    double DenseArc;  // a circle of 0.1 mm chords at F1200
};
constexpr TRateBounds RateBounds[] = {
    {false, 1.10, 1.30, 1.10},
    {true, 1.10, 1.30, 1.10},
};

const char* RateName(bool slowTicks) { return slowTicks ? "3ms" : "1ms"; }

struct TPlanTimes
{
    int64_t Planned = 0;  // ticks the walk makes
    double Ideal = 0.0;  // ticks of the continuous plan
    int64_t EstimateMs = 0;
};

class PlanTimeTest : public WalkTestBase
{
protected:
    void SetTicks(bool slowTicks)
    {
        if (slowTicks)
            SetPacket(20, 60.24);  // 3 ms ticks
        else
            SetPacket(20, 20.0);  // 1 ms ticks
    }

    // False when the program is too long to walk here.
    bool Times(const std::vector<std::string>& lines, TPlanTimes& times)
    {
        times = TPlanTimes{};
        times.EstimateMs = Loaded(lines);
        bool tooLong = false;
        const bool walked = Program->WalkTicks(
            [&](uint32_t, const TGCodeLine&, const TTickList& ticks, bool, TTickWalk&) {
                times.Planned += ticks.Count();
                tooLong = times.Planned > MaxTicksWalked;
                return !tooLong;
            },
            -1, false);
        if (tooLong)
            return false;
        EXPECT_TRUE(walked);
        TIdealSink ideal;
        WalkProgram(*Program, ideal, -1, false, true);
        times.Ideal = IdealTicks(ideal.Moves);
        return true;
    }

    void ExpectCloseToTheIdeal(const std::vector<std::vector<std::string>>& programs, const char* what)
    {
        for (const TRateBounds& bounds : RateBounds) {
            const bool slowTicks = bounds.SlowTicks;
            SetTicks(slowTicks);
            double planned = 0.0;
            double ideal = 0.0;
            double worst = 0.0;
            size_t worstProgram = 0;
            size_t walked = 0;
            for (size_t p = 0; p < programs.size(); ++p) {
                TPlanTimes times;
                if (!Times(programs[p], times))
                    continue;
                ++walked;
                // The walk can never beat the continuous plan (a tick of
                // rounding per record aside).
                EXPECT_GE(static_cast<double>(times.Planned) + 1.0, times.Ideal * 0.999) << what << " " << p;
                planned += static_cast<double>(times.Planned);
                ideal += times.Ideal;
                // Programs of a few ticks are all rounding.
                if (times.Ideal > 200.0 && static_cast<double>(times.Planned) / times.Ideal > worst) {
                    worst = static_cast<double>(times.Planned) / times.Ideal;
                    worstProgram = p;
                }
            }
            EXPECT_GT(walked, programs.size() * 9 / 10);
            const char* rate = slowTicks ? " at 3 ms ticks" : " at 1 ms ticks";
            EXPECT_LE(planned / ideal, bounds.Total) << what << rate;
            EXPECT_LE(worst, bounds.Worst) << what << rate << ", program " << worstProgram;
            RecordProperty(std::string(what) + "_total_" + RateName(slowTicks), std::to_string(planned / ideal));
            RecordProperty(std::string(what) + "_worst_" + RateName(slowTicks), std::to_string(worst));
        }
    }
};

TEST_F(PlanTimeTest, TestProgramsRunCloseToTheContinuousPlan)
{
    const std::vector<std::vector<std::string>> programs = TestPrograms();
    ASSERT_GT(programs.size(), 100u);
    ExpectCloseToTheIdeal(programs, "test programs");
}

TEST_F(PlanTimeTest, GeneratedProgramsRunCloseToTheContinuousPlan)
{
    ExpectCloseToTheIdeal(GeneratedPrograms(160), "generated programs");
}

// A circle of 10 mm after a plunge, written as CAM output writes it: 0.1 mm
// chords at F1200, and the same circle as one arc.
TEST_F(PlanTimeTest, DenseArcRunsAtItsFeed)
{
    std::vector<std::string> chords = {"G0 X10 Y0", "G1 Z-1 F300", "G1 F1200"};
    const int count = 628;
    for (int i = 1; i <= count; ++i) {
        const double angle = 6.283185307179586 * i / count;
        chords.push_back("G1 X" + Number(10.0 * std::cos(angle)) + " Y" + Number(10.0 * std::sin(angle)));
    }
    std::vector<std::string> arc = {"G0 X10 Y0", "G1 Z-1 F300", "G3 X10 Y0 I-10 J0 F1200"};
    for (const TRateBounds& bounds : RateBounds) {
        const bool slowTicks = bounds.SlowTicks;
        SetTicks(slowTicks);
        for (const std::vector<std::string>* program :
             std::initializer_list<const std::vector<std::string>*>{&chords, &arc}) {
            TPlanTimes times;
            ASSERT_TRUE(Times(*program, times));
            const double ratio = static_cast<double>(times.Planned) / times.Ideal;
            const std::string what = program == &arc ? "arc" : "chords";
            EXPECT_LE(ratio, bounds.DenseArc) << what << (slowTicks ? " at 3 ms ticks" : " at 1 ms ticks");
            EXPECT_GE(ratio, 0.999) << what << " cannot beat the continuous plan";
            RecordProperty(what + "_" + RateName(slowTicks), std::to_string(ratio));
        }
    }
}

// Doubling the feed of a circle after a plunge makes it faster, not slower.
TEST_F(PlanTimeTest, FasterFeedIsFaster)
{
    SetTicks(false);
    std::vector<int64_t> ticks;
    for (const char* feed : {"F300", "F600", "F1200"}) {
        TPlanTimes times;
        ASSERT_TRUE(Times({"G1 Z-1 F300", std::string("G2 X0 Y0 I5 J0 ") + feed}, times));
        ticks.push_back(times.Planned);
    }
    EXPECT_LT(ticks[1], ticks[0]);
    EXPECT_LT(ticks[2], ticks[1]);
}

// The estimate is the time of the ticks the run walk makes: the packets of
// the driver's period that carry them, the last one partial, between the
// run's opening and closing packets (moves only, so no dwell or spindle time
// comes on top).
TEST_F(PlanTimeTest, EstimateIsThePlannedTime)
{
    std::vector<std::vector<std::string>> programs = GeneratedPrograms(60);
    for (std::vector<std::string>& lines : programs)
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) {
                                       return line.find('M') != std::string::npos ||
                                           line.find("G4") != std::string::npos;
                                   }),
                    lines.end());
    for (bool slowTicks : {false, true}) {
        SetTicks(slowTicks);
        for (size_t p = 0; p < programs.size(); ++p) {
            TPlanTimes times;
            if (!Times(programs[p], times))
                continue;
            const int64_t packets = (times.Planned + Machine.TicksPerPacket - 1) / Machine.TicksPerPacket + 2;
            const double walkedMs = Machine.PacketPeriodMs * static_cast<double>(packets);
            EXPECT_NEAR(static_cast<double>(times.EstimateMs), walkedMs, std::max(1.0, walkedMs * 0.01)) << p;
        }
    }
}

}  // namespace
