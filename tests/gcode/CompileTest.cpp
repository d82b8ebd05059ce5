// The compiler: step counts, corner angles, the path's extent, chained lines.

#include <cmath>
#include <functional>

#include "GCodeTestSupport.h"
#include "gcode/InterpreterInternal.h"

namespace {
// Corner angles of a program, checked at one joint: the end angle of the
// record before it and the start angle of the record after it.
struct TAngleCase
{
    const char* Name;
    std::vector<std::string> Lines;
    int Before;  // record whose EndAngle is checked
    int After;  // record whose StartAngle is checked
    int32_t Angle;
    bool SlowSpindle;  // spindle acceleration below its maximum rpm
};

class CornerAngleTest : public GCodeTest, public ::testing::WithParamInterface<TAngleCase>
{};

TEST_P(CornerAngleTest, JointHasTheExpectedAngle)
{
    const TAngleCase& c = GetParam();
    SpindleSettings.MaxSpeed = 20000;
    SpindleSettings.Acceleration = c.SlowSpindle ? 50 : 20000;
    auto program = Compiled(c.Lines);
    EXPECT_EQ(program->LineRecords[c.Before].EndAngle, c.Angle);
    EXPECT_EQ(program->LineRecords[c.After].StartAngle, c.Angle);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, CornerAngleTest,
    ::testing::Values(
        TAngleCase{"Straight", {"G1 X10", "G1 X20"}, 0, 1, 0, true},
        TAngleCase{"RightAngle", {"G1 X10", "G1 Y10"}, 0, 1, 90, true},
        TAngleCase{"Reversal", {"G1 X10", "G1 X0"}, 0, 1, 180, true},
        TAngleCase{"Diagonal", {"G1 X10", "G1 X20 Y10"}, 0, 1, 45, true},
        TAngleCase{"FeedChange", {"G1 X10 F100", "G1 X20 F200"}, 0, 1, 180, true},
        TAngleCase{"DwellBetween", {"G1 X10", "G4 P100", "G1 X20"}, 0, 2, 180, true},
        TAngleCase{"SpindleBetween", {"G1 X10", "M3", "G1 X20"}, 0, 2, 180, true},
        // The runner waits for the board to run dry before every M-code up to
        // M63, so the machine brakes into all of them ...
        TAngleCase{"SpindleWithFastRamp", {"G1 X10", "M3", "G1 X20"}, 0, 2, 180, false},
        TAngleCase{"Coolant", {"G1 X10", "M8", "G1 X20"}, 0, 2, 180, true},
        TAngleCase{"OutputWithWait", {"G1 X10", "M62 P1", "G1 X20"}, 0, 2, 180, true},
        // ... but not into M64/M65, which act at once.
        TAngleCase{"OutputAtOnce", {"G1 X10", "M64 P1", "G1 X20"}, 0, 2, 0, true},
        TAngleCase{"ZeroLengthMove", {"G1 X10", "G1 X10", "G1 X20"}, 0, 2, 0, true},
        TAngleCase{"ModalLineBetween", {"G1 X10", "G90", "G1 X20"}, 0, 2, 0, true},
        // A change of the offset or tool length in force moves the next
        // target by the change: the machine stops before it.
        TAngleCase{"ToolLengthBetween", {"G1 X10", "G43 Z5", "G1 X20"}, 0, 2, 180, true},
        TAngleCase{"OffsetsBetween", {"G1 X10", "G10 X5 Y7", "G1 X15"}, 0, 2, 180, true},
        TAngleCase{"ToolLengthOff", {"G1 X10", "G49", "G1 X20"}, 0, 2, 180, true},
        TAngleCase{"CoordinateSystem", {"G1 X10", "G55", "G1 X20"}, 0, 2, 180, true},
        TAngleCase{"MachineCoordinates", {"G1 X10", "G53", "G1 X20"}, 0, 2, 180, true},
        // A stop that moves is a corner point: the move before it brakes,
        // and the joint after it is a stop.
        TAngleCase{"MovingStopBefore", {"G1 X0 Y0", "X10 M8", "G1 X10 Y10"}, 0, 1, 180, true},
        TAngleCase{"MovingStopAfter", {"G1 X0 Y0", "X10 M8", "G1 X10 Y10", "G1 X20 Y20"}, 1, 2, 180, true},
        TAngleCase{"MovingStopThenCorner", {"G1 X0 Y0", "X10 M8", "G1 X10 Y10", "G1 X20 Y20"}, 2, 3, 45, true},
        // Collinear, but the cosine rounds to 1.0000000000000002.
        TAngleCase{"RoundedCosine", {"G1 X0.1 Y0.2", "G1 X0.3 Y0.6"}, 0, 1, 0, true},
        // A stop just before an arc still makes the move before it brake.
        TAngleCase{"CoolantBeforeArc", {"G1 X10", "M8", "G2 X20 Y0 I5 J0"}, 0, 2, 180, true},
        // An arc that falls back to a straight move joins the corners.
        TAngleCase{"FailedArcIsAMove", {"G1 X10", "G2 X20 Y0 R1"}, 0, 1, 0, true}),
    [](const ::testing::TestParamInfo<TAngleCase>& tested) { return std::string(tested.param.Name); });

TEST_F(GCodeTest, FirstMoveStartsAndLastMoveEndsAtRest)
{
    auto program = Compiled({"G1 X10", "G1 X20"});
    EXPECT_EQ(program->LineRecords[0].StartAngle, CornerRest);
    EXPECT_EQ(program->LineRecords[1].EndAngle, CornerRest);
}

TEST_F(GCodeTest, JointAfterAChainedMoveEndsTheMoveNotTheOutput)
{
    // "G1 X2 M64" compiles to a move and an output record; the straight joint
    // with the next line belongs to the move, which must not brake to rest.
    auto program = Compiled({"G1 X1", "G1 X2 M64 P1", "G1 X3"});
    const TGCodeProgram& chained = *program->SubProgramAt(1);
    ASSERT_EQ(chained.LineRecords.size(), 2u);
    EXPECT_LE(chained.LineRecords.front().EndAngle, 1);
    EXPECT_EQ(chained.LineRecords.front().EndAngle, program->LineRecords[2].StartAngle);
}

TEST_F(GCodeTest, AngleAcrossAnArcReachesItsChords)
{
    // The line before a tangent arc flows into the arc's first chord, and the
    // arc's last chord into the line after it.
    auto program = Compiled({"G1 X10", "G3 X15 Y5 I0 J5", "G1 X15 Y10"});
    const TGCodeProgram& arc = *program->SubProgramAt(1);
    EXPECT_LE(program->LineRecords[0].EndAngle, 1);
    EXPECT_LE(arc.LineRecords.front().StartAngle, 1);
    EXPECT_EQ(arc.LineRecords.back().EndAngle, program->LineRecords[2].StartAngle);
    EXPECT_LE(program->LineRecords[2].StartAngle, 1);
}

struct TStepCase
{
    const char* Name;
    double Pulses;
    std::vector<std::string> Lines;
    int Record;
    int32_t Steps;
};

class StepCountTest : public GCodeTest, public ::testing::WithParamInterface<TStepCase>
{};

TEST_P(StepCountTest, MoveHasTheExpectedSteps)
{
    AxisSettings[axX].PulsesPerMm = GetParam().Pulses;
    auto program = Compiled(GetParam().Lines);
    EXPECT_EQ(program->LineRecords[GetParam().Record].Steps[axX], GetParam().Steps);
}

INSTANTIATE_TEST_SUITE_P(Moves, StepCountTest,
                         ::testing::Values(TStepCase{"OneMillimetre", 320, {"G1 X1"}, 0, 320},
                                           TStepCase{"TinyNegativeMove", 320, {"G1 X-0.0031"}, 0, 0},
                                           TStepCase{"TinyMove", 320, {"G1 X0.003"}, 0, 0},
                                           TStepCase{"Backwards", 320, {"G1 X1", "G1 X0.5"}, 1, -160},
                                           // 0.29 is 0.28999999999999998 in binary; the step is still 29.
                                           TStepCase{"DecimalFraction", 100, {"G1 X0.29"}, 0, 29},
                                           TStepCase{"ZeroPulsesCountAsOne", 0, {"G1 X7.9"}, 0, 7}),
                         [](const ::testing::TestParamInfo<TStepCase>& tested) {
                             return std::string(tested.param.Name);
                         });

TEST_F(GCodeTest, LongSequenceOfSmallMovesDoesNotDrift)
{
    std::vector<std::string> lines = {"G91"};
    for (int i = 0; i < 10000; ++i)
        lines.push_back(i % 3 == 0 ? "G1 X0.0013 Y-0.0007" : "G1 X0.0011 Y0.0019");
    auto program = Compiled(lines);
    int64_t sumX = 0;
    int64_t sumY = 0;
    for (const TGCodeLine& record : program->LineRecords) {
        sumX += record.Steps[axX];
        sumY += record.Steps[axY];
    }
    const TGCodeBlock& last = program->Blocks.back();
    EXPECT_EQ(sumX, StepPosition(axX, last.Coord[axX]));
    EXPECT_EQ(sumY, StepPosition(axY, last.Coord[axY]));
    // 3334 x 0.0013 + 6666 x 0.0011 mm at 320 pulses per mm.
    EXPECT_NEAR(static_cast<double>(sumX), (3334 * 0.0013 + 6666 * 0.0011) * 320, 1.0);
}

TEST_F(GCodeTest, StartPositionComesFromTheGivenSteps)
{
    auto program = Compiled({"G1 X1"}, TDevicePosition{640, 0, 0, 0, 0, 0});
    EXPECT_EQ(program->LineRecords[0].Steps[axX], -320);
    EXPECT_EQ(program->Work().Corner.PreviousLine, &program->LineRecords[0]);
}

TEST_F(GCodeTest, StartPositionFallsBackToTheSavedPosition)
{
    SavedDevicePosition = {320, 640, 0, 0, 0, 0};
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = {"G1 X0"};
    program->ParseAndCompile(&program->Lines, nullptr, true);
    EXPECT_TRUE(program->StartsFromController());
    EXPECT_EQ(program->WalkStart().Coord[axX], 1.0);
    EXPECT_EQ(program->WalkStart().Coord[axY], 2.0);
    EXPECT_EQ(program->LineRecords[0].Steps[axX], -320);
}

TEST_F(GCodeTest, ExtentIncludesTheOriginAndArcs)
{
    auto program = Compiled({"G0 X10 Y0", "G3 X10 Y0 I-10 J0", "G1 X20 Y5 Z3"});
    EXPECT_NEAR(program->MinX, -10.0, 1e-3);
    EXPECT_NEAR(program->MaxX, 20.0, 1e-9);
    EXPECT_NEAR(program->MinY, -10.0, 1e-3);
    EXPECT_NEAR(program->MaxY, 10.0, 1e-3);
    EXPECT_EQ(program->MinZ, 0.0);
    EXPECT_EQ(program->MaxZ, 3.0);
}

TEST_F(GCodeTest, OffsetWordsAreNotPartOfThePath)
{
    auto program = Compiled({"G1 X5", "G10 X500 Y-400", "G1 X6"});
    EXPECT_EQ(program->MaxX, 506.0);  // the offset applies to the later X6
    EXPECT_EQ(program->MinY, 0.0);  // Y-400 was an offset, never a position
}

TEST_F(GCodeTest, ArcAfterAModalBlockStartsWhereTheToolIs)
{
    // G10 X5 holds X5 and zeros; the arc still starts at X10 Z3 (and ends
    // at X15 + 5), so it is no helix down from Z0.
    auto program = Compiled({"G1 X10 Z3", "G10 X5", "G2 X15 Y0 I2.5 J0"});
    const TGCodeProgram& arc = *program->SubProgramAt(2);
    EXPECT_EQ(arc.BlockAt(arc.BlockCount() - 1).Coord[axX], 20.0);
    EXPECT_NEAR(arc.BlockAt(0).Coord[axX], 10.0, 0.2);
    for (const TGCodeBlock& chord : BlocksOf(arc))
        EXPECT_EQ(chord.Coord[axZ], 3.0);
}

TEST_F(GCodeTest, ArcInZxPlaneOfAChainedLineAndThePlaneStays)
{
    auto program = Compiled({"G18", "G2 X10 Z0 I5 K0 M8", "G2 X0 Z0 I-5 K0"});
    const TGCodeProgram& chained = *program->SubProgramAt(1);
    ASSERT_EQ(chained.LineCount(), 2);
    const TGCodeProgram& arc = *chained.SubProgramAt(0);
    double largestZ = 0.0;
    for (const TGCodeBlock& chord : BlocksOf(arc)) {
        EXPECT_EQ(chord.Coord[axY], 0.0);
        largestZ = std::max(largestZ, std::fabs(chord.Coord[axZ]));
    }
    EXPECT_NEAR(largestZ, 5.0, 1e-3);
    EXPECT_EQ(program->Modal.Plane, gpZX);
    ASSERT_TRUE(program->SubProgramAt(2));
    EXPECT_NEAR(program->SubProgramAt(2)->BlockAt(program->SubProgramAt(2)->BlockCount() - 1).Coord[axX], 0.0, 1e-12);
}

TEST_F(GCodeTest, SameTextLoadedTwiceGivesIdenticalBlocksAndRecords)
{
    const std::vector<std::string> lines = {"G0 X1 Y2 (probefile p.txt)",
                                            "G1 Z-1 F200 M3 S9000",
                                            "G2 X5 Y2 R2",
                                            "G91 G1 X1",
                                            "G90 G81 X3 Y3 Z-2 R1",
                                            "X4",
                                            "G80 G38.2 Z-5",
                                            "G68 R30",
                                            "G1 X10 Y10"};
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = lines;
    const TDevicePosition start{};

    std::function<void(const TGCodeProgram&, std::vector<TGCodeBlock>&, std::vector<TGCodeLineData>&)> flatten =
        [&](const TGCodeProgram& p, std::vector<TGCodeBlock>& blocks, std::vector<TGCodeLineData>& records) {
            for (const TGCodeBlock& block : BlocksOf(p))
                for (const TGCodeBlock* part : Chain(block))
                    blocks.push_back(*part);
            for (const TGCodeLine& record : p.LineRecords) {
                records.push_back(record);
                if (const TGCodeProgram* sub = p.SubProgramOf(record))
                    flatten(*sub, blocks, records);
            }
        };

    const int64_t firstEstimate = program->Load(&program->Lines, &start, true, false);
    std::vector<TGCodeBlock> firstBlocks;
    std::vector<TGCodeLineData> firstRecords;
    flatten(*program, firstBlocks, firstRecords);

    const int64_t secondEstimate = program->Load(&program->Lines, &start, true, false);
    std::vector<TGCodeBlock> secondBlocks;
    std::vector<TGCodeLineData> secondRecords;
    flatten(*program, secondBlocks, secondRecords);

    EXPECT_GT(firstRecords.size(), lines.size());
    EXPECT_TRUE(firstBlocks == secondBlocks);
    EXPECT_TRUE(firstRecords == secondRecords);
    EXPECT_EQ(program->ProbeCapacity, 1);
    EXPECT_GT(firstEstimate, 0);
    EXPECT_EQ(firstEstimate, secondEstimate);
    EXPECT_EQ(program->GetTotalTime(), secondEstimate);
}

TEST_F(GCodeTest, EmptyProgramHasNoBlocks)
{
    auto program = std::make_unique<TGCodeProgram>();
    EXPECT_EQ(program->Load(&program->Lines, nullptr, true, true), 0);
    EXPECT_EQ(program->TotalTimeMs, 0);
    EXPECT_EQ(program->BlockCount(), 0);
    EXPECT_EQ(program->LineCount(), 0);
    EXPECT_EQ(program->ProbeCapacity, 0);
    EXPECT_TRUE(program->ProbeResults.empty());
    EXPECT_EQ(program->MaxX, 0.0);
}

TEST_F(GCodeTest, RecordsCopyTheBlockCodes)
{
    auto program = Compiled({"G4 P300", "T3 M6", "G1 X1 F123.5"});
    EXPECT_EQ(program->LineRecords[0].G, 4);
    EXPECT_EQ(program->LineRecords[0].P, 300);
    EXPECT_EQ(program->LineRecords[1].M, 6);
    EXPECT_EQ(program->LineRecords[1].T, 3);
    EXPECT_EQ(program->LineRecords[2].F, 123.5);
    EXPECT_FALSE(program->SubProgramAt(2));
}
}  // namespace
