// Modal state: feed and spindle memories, modal-only codes, offsets,
// rotation, drilling cycles and probe counting.

#include <cmath>
#include <limits>

#include "GCodeTestSupport.h"
#include "gcode/InterpreterInternal.h"

namespace {
constexpr double Any = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t AnyInt = std::numeric_limits<int32_t>::min();

// What one block of the program looks like after ApplyModal.
struct TModalCase
{
    const char* Name;
    std::vector<std::string> Lines;
    int Line;  // line whose first block is checked
    int ChainIndex;  // block of that line's chain
    double X;
    double Y;
    double Z;
    double F;
    int32_t S;
    int32_t P;
};

class ModalTableTest : public GCodeTest, public ::testing::WithParamInterface<TModalCase>
{};

TEST_P(ModalTableTest, BlockCarriesTheModalValues)
{
    const TModalCase& c = GetParam();
    GeneralSettings.RapidSpeed = 1000;
    GeneralSettings.WorkSpeed = 300;
    auto program = Compiled(c.Lines);
    auto chain = Chain(program->Blocks[c.Line]);
    ASSERT_LT(c.ChainIndex, static_cast<int>(chain.size()));
    const TGCodeBlock& block = *chain[c.ChainIndex];
    const double expected[] = {c.X, c.Y, c.Z};
    for (int axis = axX; axis <= axZ; ++axis)
        if (!std::isnan(expected[axis])) {
            EXPECT_NEAR(block.Coord[axis], expected[axis], 1e-9) << "axis " << axis;
        }
    if (!std::isnan(c.F)) {
        EXPECT_EQ(block.F, c.F);
    }
    if (c.S != AnyInt) {
        EXPECT_EQ(block.S, c.S);
    }
    if (c.P != AnyInt) {
        EXPECT_EQ(block.P, c.P);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ModalTableTest,
    ::testing::Values(
        TModalCase{"FeedMemory", {"G1 X10 F500", "G1 X20"}, 1, 0, 20, Any, Any, 500, AnyInt, AnyInt},
        TModalCase{"RapidAfterFeed", {"G1 X10 F500", "G0 X0"}, 1, 0, 0, Any, Any, 1000, AnyInt, AnyInt},
        TModalCase{"FeedAgainAfterRapid", {"G1 X10 F500", "G0 X0", "G1 X5"}, 2, 0, 5, Any, Any, 500, AnyInt, AnyInt},
        TModalCase{
            "FeedWordSetsFeedMemory", {"G1 X1", "F300", "G0 X2", "G1 X3"}, 3, 0, 3, Any, Any, 300, AnyInt, AnyInt},
        TModalCase{"FeedWordInRapidModeSetsRapidMemory",
                   {"G0 X1", "F700", "G1 X2", "G0 X3"},
                   3,
                   0,
                   3,
                   Any,
                   Any,
                   700,
                   AnyInt,
                   AnyInt},
        // A chained M block carries the rapid speed; it must not become the feed.
        TModalCase{"RapidWithCoolantKeepsTheFeed",
                   {"G1 X1 F400", "G0 Z5 M8", "G1 X10"},
                   2,
                   0,
                   10,
                   Any,
                   5,
                   400,
                   AnyInt,
                   AnyInt},
        // ... and a chained rapid after an M block must not take the feed as its speed.
        TModalCase{"CoolantThenRapidKeepsTheRapidSpeed",
                   {"G1 X1 F400", "M8 G0 Z5", "G1 X2", "G0 X3"},
                   3,
                   0,
                   3,
                   Any,
                   5,
                   1000,
                   AnyInt,
                   AnyInt},
        TModalCase{"SpindleMemory", {"M3 S12000", "M5"}, 1, 0, Any, Any, Any, Any, 12000, AnyInt},
        TModalCase{"SpindleMemoryStartsAtMaximum", {"M3"}, 0, 0, Any, Any, Any, Any, 20000, AnyInt},
        TModalCase{"DwellSecondsAndMs", {"G4 P500 S2"}, 0, 0, Any, Any, Any, Any, AnyInt, 2500},
        TModalCase{"DwellSeconds", {"G4 S1"}, 0, 0, Any, Any, Any, Any, AnyInt, 1000},
        TModalCase{"DwellNegativeMs", {"G4 P-5 S1"}, 0, 0, Any, Any, Any, Any, AnyInt, 1000},
        TModalCase{"ModalCodeIsNoMove", {"G90 X10", "G1 Y5"}, 1, 0, 0, 5, Any, Any, AnyInt, AnyInt},
        TModalCase{"OffsetsAdd", {"G10 X5", "G1 X10"}, 1, 0, 15, 0, Any, Any, AnyInt, AnyInt},
        TModalCase{"G53ClearsOffsets", {"G10 X5", "G53", "G1 X10"}, 2, 0, 10, Any, Any, Any, AnyInt, AnyInt},
        TModalCase{"Rotation", {"G68 R90", "G1 X10 Y0"}, 1, 0, 0, 10, Any, Any, AnyInt, AnyInt},
        TModalCase{"RotationAroundCentre", {"G68 X5 Y5 R180", "G1 X10 Y5"}, 1, 0, 0, 5, Any, Any, AnyInt, AnyInt},
        // A chained block under G68 is rotated once, like the block it continues.
        TModalCase{"RotatedChainedBlock", {"G68 R90", "G1 X10 M8"}, 1, 1, 0, 10, Any, Any, AnyInt, AnyInt},
        // A tool-length word is a length, not the next line's start point.
        TModalCase{"ToolLengthIsNoPosition", {"G1 Z1", "G43 Z5", "G1 X10"}, 2, 0, 10, Any, 1, Any, AnyInt, AnyInt},
        TModalCase{"CycleLeavesRetractLevel",
                   {"G0 Z10", "G81 X1 Y1 Z-5 R2 F100", "G1 X5"},
                   2,
                   0,
                   5,
                   1,
                   2,
                   Any,
                   AnyInt,
                   AnyInt},
        TModalCase{"CycleRetractToInitial",
                   {"G0 Z10", "G98", "G81 X1 Y1 Z-5 R2 F100", "X5"},
                   3,
                   0,
                   5,
                   1,
                   10,
                   Any,
                   AnyInt,
                   AnyInt}),
    [](const ::testing::TestParamInfo<TModalCase>& tested) { return std::string(tested.param.Name); });

TEST_F(GCodeTest, RotationKeepsProgramCoordinatesAsCurrentPosition)
{
    auto program = Compiled({"G68 R90", "G1 X10 Y0"});
    EXPECT_NEAR(program->Work().CurrentBlock.Coord[axX], 10.0, 1e-12);
    EXPECT_NEAR(program->Work().CurrentBlock.Coord[axY], 0.0, 1e-12);
    EXPECT_NEAR(program->Work().LastBlock.Coord[axX], 0.0, 1e-12);
    EXPECT_NEAR(program->Work().LastBlock.Coord[axY], 10.0, 1e-12);
}

TEST_F(GCodeTest, RotatedArcOffsetsTurnWithThePlane)
{
    // From X10 Y0 (rotated: X0 Y10) a half circle round the origin, I-10.
    auto program = Compiled({"G68 R90", "G1 X10 Y0", "G3 X-10 Y0 I-10 J0"});
    const TGCodeBlock& arc = program->Blocks[2];
    EXPECT_NEAR(arc.I(), 0.0, 1e-9);
    EXPECT_NEAR(arc.J(), -10.0, 1e-9);
    EXPECT_NEAR(arc.Coord[axX], 0.0, 1e-9);
    EXPECT_NEAR(arc.Coord[axY], -10.0, 1e-9);
}

TEST_F(GCodeTest, ProbingMovesSizeTheProbeBuffer)
{
    auto program = Compiled({"G38.2 Z-10 F100", "G31 X5", "G31.5 Y2", "G38.3 Z1", "G38.31 Z0", "G1 X1"});
    EXPECT_EQ(program->ProbeCapacity, 4);
    EXPECT_EQ(program->ProbeResults.size(), 4u);
    EXPECT_EQ(program->ProbeCount, 0);
}

TEST_F(GCodeTest, ProbingInsideACycleIsNotCounted)
{
    auto program = Compiled({"G81 Z-5 R2 F100", "G38.2 Z-10"});
    EXPECT_EQ(program->ProbeCapacity, 0);
    EXPECT_NEAR(program->Work().CurrentBlock.Coord[axZ], 2.0, 1e-12);
}

TEST_F(GCodeTest, ScalingAndArcCentreModes)
{
    // G51 I2 J3 scales X by 2 and Y by 3 around X1 Y1.
    auto scaled = Compiled({"G51 X1 Y1 I2 J3", "G1 X2 Y2", "G50", "G1 X4 Y4"});
    EXPECT_NEAR(scaled->Blocks[1].Coord[axX], 3.0, 1e-12);
    EXPECT_NEAR(scaled->Blocks[1].Coord[axY], 4.0, 1e-12);
    EXPECT_NEAR(scaled->Blocks[3].Coord[axX], 4.0, 1e-12);

    // Absolute arc centres: I is the centre's X, stored as the offset from the start.
    auto absolute = Compiled({"G1 X10", "G90.1", "G2 X20 Y0 I15 J0"});
    EXPECT_NEAR(absolute->Blocks[2].I(), 5.0, 1e-12);
}
}  // namespace
