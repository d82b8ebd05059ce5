// Arcs as chords and drilling cycles as sub-programs.

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "GCodeTestSupport.h"
#include "gcode/InterpreterInternal.h"

namespace {
// Looks up the sub-program that a line at the given index expanded into and throws when the line
// has none, so a test expecting an expansion fails with an exception instead of dereferencing
// null.
const TGCodeProgram& SubProgramOf(const TGCodeProgram& program, int line)
{
    const TGCodeProgram* sub = program.SubProgramAt(line);
    if (sub == nullptr)
        throw std::runtime_error("line has no sub-program");
    return *sub;
}

TEST_F(GCodeTest, QuarterCircleHasItsChordsAndEndsOnItsEndPoint)
{
    // The G0 puts the tool at X10 Y0, so I-10 J0 sets the centre at the origin and the arc has
    // radius 10 from angle 0 to 90 degrees.
    auto program = Compiled({"G0 X10 Y0", "G3 X0 Y10 I-10 J0"});
    const TGCodeProgram& arc = SubProgramOf(*program, 1);
    ASSERT_EQ(arc.BlockCount(), 158);  // atan(0.01) per chord: N = 157, plus the end point
    EXPECT_EQ(arc.LineCount(), 158);
    EXPECT_EQ(arc.BlockAt(arc.BlockCount() - 1).Coord[axX], 0.0);
    EXPECT_EQ(arc.BlockAt(arc.BlockCount() - 1).Coord[axY], 10.0);
    // Each chord is a plain G1 with no M-code, carries every axis, and lies on the circle of
    // radius 10 to within 1e-9.
    for (const TGCodeBlock& chord : BlocksOf(arc)) {
        EXPECT_EQ(chord.G, 1);
        EXPECT_EQ(chord.M, -1);
        EXPECT_EQ(chord.Flags & wfAllAxes, wfAllAxes);
        EXPECT_NEAR(std::hypot(chord.Coord[axX], chord.Coord[axY]), 10.0, 1e-9);
    }
    // Counter-clockwise: the first chord goes up from X10 Y0.
    EXPECT_GT(arc.BlockAt(0).Coord[axY], 0.0);
    // 157 steps of atan(0.01) reach 89.98 degrees.
    const TGCodeBlock& lastChord = arc.BlockAt(156);
    // BlockAt(156) is the 157th chord, so it sits 157 chord angles round from the start; block 157
    // is the end point, which is exact.
    EXPECT_NEAR(std::atan2(lastChord.Coord[axY], lastChord.Coord[axX]), 157 * std::atan(0.01), 1e-9);
}

// Radius 0.1 with start equal to end: at atan(0.1 / r) per chord, as in the other arc cases, each
// chord spans atan(1) = pi/4, so 2 pi needs 8 chords plus the end point.
TEST_F(GCodeTest, TinyFullCircleHasEightChords)
{
    auto program = Compiled({"G0 X0.1", "G2 X0.1 Y0 I-0.1 J0"});
    const TGCodeProgram& arc = SubProgramOf(*program, 1);
    ASSERT_EQ(arc.BlockCount(), 9);
    // Block 7 is the eighth chord, at 8 x pi/4 = 2 pi, and block 8 is the end point; both land
    // back on the start X0.1 Y0.
    for (int i : {7, 8}) {
        EXPECT_NEAR(arc.BlockAt(i).Coord[axX], 0.1, 1e-12);
        EXPECT_NEAR(arc.BlockAt(i).Coord[axY], 0.0, 1e-12);
    }
}

TEST_F(GCodeTest, SameStartAndEndIsAFullClockwiseCircle)
{
    // I5 J0 from X10 Y0 puts the centre at X15 Y0 with radius 5, so the start is the circle's
    // left-most point.
    auto program = Compiled({"G0 X10 Y0", "G2 X10 Y0 I5 J0"});
    const TGCodeProgram& circle = SubProgramOf(*program, 1);
    // atan(0.1 / 5) per chord over 2 pi.
    EXPECT_EQ(circle.BlockCount(), static_cast<int>(2 * std::numbers::pi / std::atan(0.02)) + 1);
    // Clockwise from the circle's left-most point: upwards first.
    EXPECT_GT(circle.BlockAt(0).Coord[axY], 0.0);
    // A circle through X20 (centre 15 plus radius 5) proves a full turn was expanded rather than
    // an empty arc.
    double largestX = 0.0;
    for (const TGCodeBlock& chord : BlocksOf(circle))
        largestX = std::max(largestX, chord.Coord[axX]);
    EXPECT_NEAR(largestX, 20.0, 1e-3);
}

struct TRadiusCase
{
    const char* Name;
    std::vector<std::string> Lines;
    bool Expanded;
    double MidX;  // the chord half-way along the arc
    double MidY;
    // Chords plus the end point; only checked when Expanded is true.
    int Blocks;
};

class ArcRadiusTest : public GCodeTest, public ::testing::WithParamInterface<TRadiusCase>
{};

TEST_P(ArcRadiusTest, RadiusFormChoosesItsCentre)
{
    const TRadiusCase& c = GetParam();
    auto program = Compiled(c.Lines);
    // The arc is the last line; a record without a sub-program must have fallen back to a straight
    // G1 in both its record and its block.
    const TGCodeLine& record = program->LineRecords.back();
    const TGCodeProgram* sub = program->SubProgramOf(record);
    ASSERT_EQ(sub != nullptr, c.Expanded);
    if (!c.Expanded) {
        EXPECT_EQ(record.G, 1);
        EXPECT_EQ(program->Blocks.back().G, 1);
        return;
    }
    const TGCodeProgram& arc = *sub;
    EXPECT_EQ(arc.BlockCount(), c.Blocks);
    // The middle block of a symmetric arc lies near its apex, so its X and Y tell which centre was
    // chosen.
    const TGCodeBlock& middle = arc.BlockAt(arc.BlockCount() / 2);
    // Within two chords of the apex.
    EXPECT_NEAR(middle.Coord[axX], c.MidX, 0.2);
    EXPECT_NEAR(middle.Coord[axY], c.MidY, 0.05);
}

// Each arc starts at X0 Y0. For HalfCircle, radius 5 gives atan(0.02) per chord, pi / atan(0.02) =
// 157.08, so 157 chords plus the end point make 158 blocks. R4 cannot span a chord of 10, and a
// zero chord has no single centre, so both become straight moves.
INSTANTIATE_TEST_SUITE_P(Arcs, ArcRadiusTest,
                         ::testing::Values(
                             // Chord 10, |R| 5: h = 0, centre X5 Y0, clockwise over the top.
                             TRadiusCase{"HalfCircle", {"G2 X10 Y0 R5"}, true, 5, 5, 158},
                             TRadiusCase{"ChordLongerThanDiameter", {"G2 X10 Y0 R4"}, false, 0, 0, 0},
                             TRadiusCase{"StartEqualsEnd", {"G2 X0 Y0 R4"}, false, 0, 0, 0},
                             // Chord 10, R 10: the short arc (60 degrees) bulges upwards for G2 ...
                             TRadiusCase{"ShortArc",
                                         {"G2 X10 Y0 R10"},
                                         true,
                                         5,
                                         10 - std::sqrt(75.0),
                                         static_cast<int>((std::numbers::pi / 3) / std::atan(0.01)) + 1},
                             // ... the long one (300 degrees) for R-10 goes up and over a centre above.
                             TRadiusCase{"LongArc",
                                         {"G2 X10 Y0 R-10"},
                                         true,
                                         5,
                                         std::sqrt(75.0) + 10,
                                         static_cast<int>((5 * std::numbers::pi / 3) / std::atan(0.01)) + 1},
                             TRadiusCase{"CounterClockwiseShortArc",
                                         {"G3 X10 Y0 R10"},
                                         true,
                                         5,
                                         std::sqrt(75.0) - 10,
                                         static_cast<int>((std::numbers::pi / 3) / std::atan(0.01)) + 1}),
                         [](const ::testing::TestParamInfo<TRadiusCase>& tested) {
                             return std::string(tested.param.Name);
                         });

TEST_F(GCodeTest, RadiusFormInZxPlaneTakesTheShortArc)
{
    // In G18 the abscissa is Z and the ordinate X; R10 over a chord of 10 is
    // the 60-degree arc there too.
    auto program = Compiled({"G18", "G2 Z10 X0 R10"});
    const TGCodeProgram& arc = SubProgramOf(*program, 1);
    EXPECT_EQ(arc.BlockCount(), static_cast<int>((std::numbers::pi / 3) / std::atan(0.01)) + 1);
    // The 60-degree arc stays within Z0 to Z10; the 300-degree arc on the same chord would swing
    // from Z-5 to Z15 and fail this.
    for (const TGCodeBlock& chord : BlocksOf(arc)) {
        EXPECT_GE(chord.Coord[axZ], -1e-9);
        EXPECT_LE(chord.Coord[axZ], 10.0 + 1e-9);
    }
}

TEST_F(GCodeTest, HelixAdvancesTheLinearAxisAndKeepsRotaryAxes)
{
    // G1 A5 sets A first; the helix line asks for A20 and a Z rise from 0 to 5.
    auto program = Compiled({"G1 A5", "G2 X10 Y0 Z5 I5 J0 A20"});
    const TGCodeProgram& helix = SubProgramOf(*program, 1);
    double lastZ = 0.0;
    for (const TGCodeBlock& chord : BlocksOf(helix)) {
        EXPECT_GE(chord.Coord[axZ], lastZ);
        lastZ = chord.Coord[axZ];
        // Every chord keeps A at its value before the arc, while Z never falls from one chord to
        // the next.
        EXPECT_EQ(chord.Coord[axA], 5.0);
    }
    EXPECT_EQ(helix.BlockAt(helix.BlockCount() - 1).Coord[axZ], 5.0);
}

TEST_F(GCodeTest, ZeroRadiusArcIsAStraightMove)
{
    // A centre equal to the start gives radius 0, so no sub-program is made.
    auto program = Compiled({"G2 X10 Y0 I0 J0"});
    EXPECT_FALSE(program->SubProgramAt(0));
    EXPECT_EQ(program->LineRecords[0].G, 1);
    // 10 mm at the fixture's 320 pulses per mm.
    EXPECT_EQ(program->LineRecords[0].Steps[axX], 3200);
}

TEST_F(GCodeTest, HugeArcIsBoundedAndLogged)
{
    // A radius of 100 m by a typo would need 6.3 million chords.
    auto program = Compiled({"G2 X0 Y0 I100000 J0"});
    // The sub-program is capped at MaxArcChords chords plus the exact end point.
    const TGCodeProgram& arc = SubProgramOf(*program, 0);
    EXPECT_EQ(arc.BlockCount(), MaxArcChords + 1);
    EXPECT_EQ(arc.BlockAt(arc.BlockCount() - 1).Coord[axX], 0.0);
    EXPECT_EQ(arc.BlockAt(arc.BlockCount() - 1).Coord[axY], 0.0);
    // Start X0 with centre X100000: half-way round the full circle is the far side, at twice the
    // radius.
    EXPECT_NEAR(arc.BlockAt(MaxArcChords / 2).Coord[axX], 200000.0, 1.0);
    // The one log line names the arc's line, counted from 1, and the chord cap.
    auto log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Line 1"), std::string::npos);
    EXPECT_NE(log[0].find(std::to_string(MaxArcChords)), std::string::npos);
}

// The Z and F of every block of a cycle's sub-program.
struct TCycleCase
{
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<std::pair<double, double>> ZF;  // a dwell appears as (Z, -P)
};

class CannedCycleTest : public GCodeTest, public ::testing::WithParamInterface<TCycleCase>
{};

TEST_P(CannedCycleTest, CycleHasTheExpectedMoves)
{
    // Rapid legs come out with this speed as their feed, so it must match the Rapid constant the
    // cases use.
    GeneralSettings.RapidSpeed = 1000;
    auto program = Compiled(GetParam().Lines);
    // The cycle is always on the program's last line.
    const TGCodeProgram& cycle = SubProgramOf(*program, program->LineCount() - 1);
    std::vector<std::pair<double, double>> zf;
    for (const TGCodeBlock& block : cycle.Blocks) {
        zf.emplace_back(block.Coord[axZ], block.G == 4 ? -block.P : block.F);
        // Every block carries all axes, and every block that is not a dwell is a G1, so rapid legs
        // appear as G1 at the rapid feed.
        EXPECT_EQ(block.Flags, wfAllAxes);
        if (block.G != 4) {
            EXPECT_EQ(block.G, 1);
        }
    }
    EXPECT_EQ(zf, GetParam().ZF);
    const TGCodeBlock& first = cycle.Blocks.front();
    // The first block already sits over the hole at Y10: the move to the hole is made at the
    // starting Z, before any descent.
    EXPECT_EQ(first.Coord[axY], 10.0);
}

// Equal to the RapidSpeed set in the test body.
constexpr double Rapid = 1000;

// G81 goes to the hole at Z10, rapids to R2, feeds to Z-5 and retracts to R. G83 with Q2 feeds Q
// deeper on each peck, 0, -2, -4, then stops at Z-5, returning to R between pecks. G82 adds a
// dwell of P500 at the bottom. G98 retracts to the starting Z10 instead of R.
INSTANTIATE_TEST_SUITE_P(
    Cycles, CannedCycleTest,
    ::testing::Values(
        TCycleCase{"G81", {"G0 Z10", "G81 X10 Y10 Z-5 R2 F100"}, {{10, Rapid}, {2, Rapid}, {-5, 100}, {2, Rapid}}},
        TCycleCase{"G83",
                   {"G0 Z10", "G83 X10 Y10 Z-5 R2 Q2 F100"},
                   {{10, Rapid},
                    {2, Rapid},
                    {0, 100},
                    {2, Rapid},
                    {-2, 100},
                    {2, Rapid},
                    {-4, 100},
                    {2, Rapid},
                    {-5, 100},
                    {2, Rapid}}},
        TCycleCase{"G82",
                   {"G0 Z10", "G82 X10 Y10 Z-5 R2 P500 F100"},
                   {{10, Rapid}, {2, Rapid}, {-5, 100}, {-5, -500}, {2, Rapid}}},
        TCycleCase{
            "G98", {"G0 Z10", "G98", "G81 X10 Y10 Z-5 R2 F100"}, {{10, Rapid}, {2, Rapid}, {-5, 100}, {10, Rapid}}},
        TCycleCase{"G99AfterG98",
                   {"G0 Z10", "G98", "G99", "G81 X10 Y10 Z-5 R2 F100"},
                   {{10, Rapid}, {2, Rapid}, {-5, 100}, {2, Rapid}}},
        // The next position drills again, starting from the retract level.
        TCycleCase{
            "NextHole", {"G0 Z10", "G81 X5 Y10 Z-5 R2 F100", "X20"}, {{2, Rapid}, {2, Rapid}, {-5, 100}, {2, Rapid}}},
        TCycleCase{"NextHoleAfterG98",
                   {"G0 Z10", "G98", "G81 X5 Y10 Z-5 R2 F100", "X20"},
                   {{10, Rapid}, {2, Rapid}, {-5, 100}, {10, Rapid}}}),
    [](const ::testing::TestParamInfo<TCycleCase>& tested) { return std::string(tested.param.Name); });

// The cycle line's own block ends at R2. Repeating the same position drills nothing, and after G80
// the line G1 X30 is a plain move of 20 mm from X10.
TEST_F(GCodeTest, CycleEndsAtTheRetractLevelAndStopsAtG80)
{
    auto program = Compiled({"G0 Z10", "G81 X10 Y10 Z-5 R2 F100", "X10 Y10", "G80", "G1 X30"});
    EXPECT_EQ(program->Blocks[1].Coord[axZ], 2.0);
    EXPECT_FALSE(program->SubProgramAt(2));  // same position: not drilled again
    EXPECT_FALSE(program->SubProgramAt(4));
    EXPECT_EQ(program->LineRecords[4].Steps[axX], 20 * 320);
}

TEST_F(GCodeTest, TinyPeckIsRefusedAndLogged)
{
    // 11 mm from R1 to Z-10 in pecks of 0.0001 mm is 110000 pecks, far beyond the 125 / 0.0125 =
    // 10000 accepted in the next test.
    auto program = Compiled({"G0 Z10", "G83 X1 Y1 Z-10 R1 Q0.0001 F100"});
    const TGCodeProgram& cycle = SubProgramOf(*program, 1);
    // Only three blocks remain, all at or above R, and one log line names the G83 line and says
    // the hole is not drilled.
    ASSERT_EQ(cycle.BlockCount(), 3);
    for (const TGCodeBlock& block : cycle.Blocks)
        EXPECT_GE(block.Coord[axZ], 1.0);  // never below R: the hole is not drilled
    auto log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Line 2"), std::string::npos);
    EXPECT_NE(log[0].find("not drilled"), std::string::npos);
}

TEST_F(GCodeTest, DeepestAllowedPeckingIsExpanded)
{
    // A depth of 125 mm in pecks of 0.0125 mm sits at the peck bound: it is expanded in full and
    // nothing is logged.
    auto program = Compiled({"G0 Z0", "G83 X1 Y1 Z-125 R0 Q0.0125 F100"});
    EXPECT_EQ(SubProgramOf(*program, 1).BlockCount(), 4 + 2 * MaxCyclePecks);
    EXPECT_TRUE(LogLines().empty());
}
}  // namespace

// Chords are made again whenever a walk asks for them; they keep the slave
// copies of the settings they were compiled with, as the planned records do.
TEST_F(GCodeTest, ChordsKeepTheSlaveAxesTheyWereCompiledWith)
{
    // X drives A and Y drives B while the program compiles; the settings are changed afterwards to
    // show the chords do not pick up the new ones.
    SlaveAxisSettings[axX].Enabled = 1;
    SlaveAxisSettings[axX].SlaveIndex = axA;
    SlaveAxisSettings[axY].Enabled = 1;
    SlaveAxisSettings[axY].SlaveIndex = axB;
    auto program = Compiled({"G0 X10 Y0", "G3 X0 Y10 I-10 J0"});
    SlaveAxisSettings[axX].Enabled = 0;
    SlaveAxisSettings[axY].SlaveIndex = axC;

    const TGCodeProgram& arc = SubProgramOf(*program, 1);
    ASSERT_EQ(arc.BlockCount(), 158);
    // Sums the compiled steps of every chord record per axis, to compare each slave with its
    // master.
    int64_t steps[AxisCount] = {};
    for (int32_t i = 0; i < arc.BlockCount(); ++i) {
        const TGCodeBlock chord = arc.BlockAt(i);
        EXPECT_EQ(chord.Coord[axA], chord.Coord[axX]) << i;
        EXPECT_EQ(chord.Coord[axB], chord.Coord[axY]) << i;
        EXPECT_EQ(chord.Coord[axC], 0.0) << i;
        for (int axis = 0; axis < AxisCount; ++axis)
            steps[axis] += arc.LineRecords[static_cast<size_t>(i)].Steps[axis];
    }
    // The compiled steps of the slaves add up to their masters' travel.
    EXPECT_EQ(steps[axX], StepPosition(axX, 0.0) - StepPosition(axX, 10.0));
    // A and B moved exactly as X and Y did, and C, slaved only after compiling, never moved.
    EXPECT_EQ(steps[axA], steps[axX]);
    EXPECT_EQ(steps[axB], steps[axY]);
    EXPECT_EQ(steps[axC], 0);
}
