// HPGL drawings to G-code: one table of drawings and parameter sets with the
// exact lines they give, the refusals, the file encodings, and a converted
// drawing whose tool path follows the drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "platform/ProgramMemory.h"
#include "tools/HpglConvert.h"

namespace {

using TLines = std::vector<std::string>;

// The dialog's initial values: 24000 rpm, everything else the record's defaults.
THPGLSet DialogSet()
{
    THPGLSet set;
    set.SpindleSpeed = 24000;
    return set;
}

TLines Convert(const TLines& drawing, const THPGLSet& set)
{
    TLines out;
    std::string error;
    EXPECT_TRUE(ConvertHPGLLines(drawing, set, out, error)) << error;
    return out;
}

const TLines Square = {"IN;PU0,0;PD400,0,400,400;PU;"};

// What lines take once loaded.
int64_t LoadedBytes(const TLines& lines)
{
    int64_t text = 0;
    for (const std::string& line : lines)
        text += int64_t(line.size());
    return ProgramMemoryBytes(int64_t(lines.size()), text);
}

}  // namespace

TEST(HpglConvert, DrawingsAndSets)
{
    struct TCase
    {
        const char* name;
        TLines drawing;
        std::function<void(THPGLSet&)> change;
        TLines expected;
    };
    const std::vector<TCase> cases = {
        {"square with the dialog's values",
         Square,
         [](THPGLSet&) {},
         {"G00F300", "G01F300", "M04S24000", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0", "X10Y10", "G00Z3", "M05",
          "G00X0Y0"}},
        {"laser mode",
         Square,
         [](THPGLSet& s) { s.OffWhenIdle = 1; },
         {"G00F300", "G01F300", "G00Z3", "G00X0Y0", "M04S24000", "G01Z-0.03", "G01X10Y0", "X10Y10", "M05", "G00Z3",
          "G00X0Y0"}},
        {"lower case, clockwise, cooling both",
         {"in;pu0,0;pd400,0;pu;"},
         [](THPGLSet& s) {
             s.CounterClockwise = 0;
             s.Cooling = 1;
             s.AdditionalCooling = 1;
         },
         {"G00F300", "G01F300", "M03S24000", "M08", "M07", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3", "M05",
          "M09", "G00X0Y0"}},
        {"return off still stops the spindle",
         Square,
         [](THPGLSet& s) { s.ReturnToStart = 0; },
         {"G00F300", "G01F300", "M04S24000", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0", "X10Y10", "G00Z3", "M05"}},
        {"plane XZ",
         {"PU0,0;PD400,400;"},
         [](THPGLSet& s) { s.Plane = 1; },
         {"G00F300", "G01F300", "M04S24000", "G00Y3", "G00X0Z0", "G01Y-0.03", "G01X10Z10", "G00Y3", "M05", "G00X0Z0"}},
        {"plane YZ",
         {"PU0,0;PD400,400;"},
         [](THPGLSet& s) { s.Plane = 2; },
         {"G00F300", "G01F300", "M04S24000", "G00X3", "G00Y0Z0", "G01X-0.03", "G01Y10Z10", "G00X3", "M05", "G00Y0Z0"}},
        {"mil units",
         {"PU1000,1000;"},
         [](THPGLSet& s) { s.ScaleIndex = 1; },
         {"G00F300", "G01F300", "M04S24000", "G00Z3", "G00X25.4Y25.4", "M05", "G00X0Y0"}},
        {"PD without coordinates, no spindle, other instructions ignored",
         {"IN;SP1;PD;PA40,0;LT;PU;"},
         [](THPGLSet& s) { s.UseSpindle = 0; },
         {"G00F300", "G01F300", "G00Z3", "G01Z-0.03", "X1Y0", "G00Z3", "G00X0Y0"}},
        {"many pairs, blanks as separators, decimals",
         {"PU 0 0;PD 100.5 20, 40,40 80 0;"},
         [](THPGLSet& s) { s.UseSpindle = 0; },
         {"G00F300", "G01F300", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X2.5125Y0.5", "X1Y1", "X2Y0", "G00Z3", "G00X0Y0"}},
        {"line without a semicolon, PA with the pen up",
         {"PA 40,40"},
         [](THPGLSet& s) { s.UseSpindle = 0; },
         {"G00F300", "G01F300", "G00Z3", "G00X1Y1", "G00X0Y0"}},
        {"last step changes nothing",
         Square,
         [](THPGLSet& s) { s.LastStep = 7.5; },
         {"G00F300", "G01F300", "M04S24000", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0", "X10Y10", "G00Z3", "M05",
          "G00X0Y0"}},
        {"first depth above the pen-up height: one pass",
         {"PD4,0;"},
         [](THPGLSet& s) {
             s.UseSpindle = 0;
             s.StepByStep = 1;
             s.FirstDepth = 5;
         },
         {"G00F300", "G01F300", "G00Z3", "G01Z-0.03", "G01X0.1Y0", "G00Z3", "G00X0Y0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THPGLSet set = DialogSet();
        c.change(set);
        EXPECT_EQ(Convert(c.drawing, set), c.expected);
    }
}

TEST(HpglConvert, StepByStepCutsTheDrawingOncePerPass)
{
    THPGLSet set = DialogSet();
    set.UseSpindle = 0;
    set.StepByStep = 1;
    set.FirstDepth = 1;
    set.DepthStep = 0.5;
    // ceil(1.03 / 0.5) = 3 passes at 1, 0.5 and 0, then the last at -0.03.
    const TLines out = Convert({"PU0,0;PD400,0;"}, set);
    const TLines expected = {"G00F300", "G01F300", "G00Z3",     "G00X0Y0",  "G01Z1",   "G01X10Y0", "G00Z3",
                             "G00X0Y0", "G01Z0.5", "G01X10Y0",  "G00Z3",    "G00X0Y0", "G01Z0",    "G01X10Y0",
                             "G00Z3",   "G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3",   "G00X0Y0"};
    EXPECT_EQ(out, expected);
}

TEST(HpglConvert, RefusesSetsItCannotUse)
{
    struct TCase
    {
        const char* name;
        std::function<void(THPGLSet&)> change;
    };
    const TCase cases[] = {
        {"depth step 0",
         [](THPGLSet& s) {
             s.StepByStep = 1;
             s.DepthStep = 0;
         }},
        {"negative depth step",
         [](THPGLSet& s) {
             s.StepByStep = 1;
             s.DepthStep = -0.5;
         }},
        {"a million passes",
         [](THPGLSet& s) {
             s.StepByStep = 1;
             s.DepthStep = 1e-6;
         }},
        {"scale index 2", [](THPGLSet& s) { s.ScaleIndex = 2; }},
        {"scale index -1", [](THPGLSet& s) { s.ScaleIndex = -1; }},
        {"plane 3", [](THPGLSet& s) { s.Plane = 3; }},
        {"height not a number", [](THPGLSet& s) { s.PenUpHeight = std::nan(""); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THPGLSet set = DialogSet();
        c.change(set);
        TLines out = {"kept"};
        std::string error;
        EXPECT_FALSE(ConvertHPGLLines(Square, set, out, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out, TLines{"kept"});
    }
    // A depth step of 0 is harmless where step by step does not apply.
    THPGLSet set = DialogSet();
    set.DepthStep = 0;
    EXPECT_EQ(Convert(Square, set).size(), 11u);
}

TEST(HpglConvert, ReadsUtf16FilesAndReportsMissingOnes)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "millrune_hpgl_utf16.plt";
    {
        const std::string text = "IN;PU0,0;\r\nPD400,0;\r\n";
        std::ofstream out(path, std::ios::binary);
        out.put(char(0xFF));
        out.put(char(0xFE));
        for (char c : text) {
            out.put(c);
            out.put(0);
        }
    }
    THPGLSet set = DialogSet();
    set.UseSpindle = 0;
    TLines out;
    std::string error;
    ASSERT_TRUE(ConvertHPGL(path.string(), set, out, error)) << error;
    EXPECT_EQ(out, (TLines{"G00F300", "G01F300", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3", "G00X0Y0"}));
    std::filesystem::remove(path);

    out.clear();
    EXPECT_FALSE(ConvertHPGL(path.string(), set, out, error));
    EXPECT_NE(error.find("millrune_hpgl_utf16.plt"), std::string::npos);
    EXPECT_TRUE(out.empty());
}

TEST(HpglConvert, ConvertedDrawingLoadsAndFollowsTheDrawing)
{
    RestoreDefaultSettings();
    THPGLSet set = DialogSet();
    set.UseSpindle = 0;
    set.ReturnToStart = 0;
    TGCodeProgram program;
    std::string error;
    ASSERT_TRUE(ConvertHPGLLines({"PU40,40;PD440,40,440,240,40,40;PU;"}, set, program.Lines, error));
    const TDevicePosition origin{};
    program.Load(&program.Lines, &origin, false, false);
    std::vector<std::array<double, 3>> path;
    program.WalkVertices(
        [&path](int32_t, const TGCodeBlock& target) {
            path.push_back({target.Coord[0], target.Coord[1], target.Coord[2]});
        },
        -1);
    // The two feed lines stay at the start; raise, travel to (1,1), plunge,
    // the triangle, raise.
    const std::vector<std::array<double, 3>> expected = {{0, 0, 0},      {0, 0, 0},     {0, 0, 3},
                                                         {1, 1, 3},      {1, 1, -0.03}, {11, 1, -0.03},
                                                         {11, 6, -0.03}, {1, 1, -0.03}, {1, 1, 3}};
    ASSERT_EQ(path.size(), expected.size());
    for (std::size_t index = 0; index < path.size(); ++index)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(path[index][axis], expected[index][axis], 1e-9) << index << " " << axis;
}

namespace {

// No spindle, return to the origin: the frame is the two feeds, the first
// raise and the closing travel move.
THPGLSet PlainSet()
{
    THPGLSet set = DialogSet();
    set.UseSpindle = 0;
    return set;
}

}  // namespace

TEST(HpglConvert, InstructionsEndAtTheNextMnemonicAndGoOnAcrossLines)
{
    struct TCase
    {
        const char* name;
        TLines drawing;
        TLines body;  // between "G00F300", "G01F300", "G00Z3" and the closing "G00X0Y0"
    };
    const std::vector<TCase> cases = {
        {"mnemonic chains without semicolons",
         {"INSP1PUPA0,0PDPA5200-3800PU"},
         {"G00X0Y0", "G01Z-0.03", "X130Y-95", "G00Z3"}},
        {"blanks as separators, no end at all",
         {"SP1PA1000,100PD2500,100"},
         {"G00X25Y2.5", "G01Z-0.03", "G01X62.5Y2.5", "G00Z3"}},
        {"a PD list continued on the next lines",
         {"PU0,0;PD400,0,", "400,400,", "0,400;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "X10Y10", "X0Y10", "G00Z3"}},
        {"line ends followed by mnemonics",
         {"PU0,0", "PD400,0", "  400 400", "PU"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "X10Y10", "G00Z3"}},
        {"signs separate numbers, plus signs and decimals read",
         {"PU+40-40PD80.5+0"},
         {"G00X1Y-1", "G01Z-0.03", "G01X2.0125Y0", "G00Z3"}},
        {"PR moves from the pen's position with the pen down",
         {"IN;PU400,400;PR;PD400,0,0,400,-400,0;PU0,-400;"},
         {"G00X10Y10", "G01Z-0.03", "G01X20Y10", "X20Y20", "X10Y20", "G00Z3", "G00X10Y10"}},
        {"PR with pairs travels with the pen up",
         {"PU40,40;PR40,0,0,40;PD;PR-40,0;PA0,0;"},
         {"G00X1Y1", "G00X2Y1", "G00X2Y2", "G01Z-0.03", "X1Y2", "X0Y0", "G00Z3"}},
        {"IN and PA make the coordinates absolute again",
         {"PU100,100;PR100,100;IN;PU100,100;PR;PU40,0;PA;PU40,0;"},
         {"G00X2.5Y2.5", "G00X5Y5", "G00X2.5Y2.5", "G00X3.5Y2.5", "G00X1Y0"}},
        {"a label's letters are no instructions",
         {"PU0,0;LBCut PD here\x03PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"}},
        {"a label ended by a terminator the drawing names",
         {"DT#;LBPD 9,9#PD400,0;PU;"},
         {"G01Z-0.03", "G01X10Y0", "G00Z3"}},
        {"the printer-language envelope",
         {"\x1B%-12345X\x1B%-1BIN;PU0,0;PD400,0;PU;\x1B.(\x1B.I81;;17:\x1B%0A"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"}},
        {"Windows line ends and stray bytes between instructions",
         {"IN;\r", "PU 0,0;\t", "; 12 PD 400,0; PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLines expected = {"G00F300", "G01F300", "G00Z3"};
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        expected.push_back("G00X0Y0");
        EXPECT_EQ(Convert(c.drawing, PlainSet()), expected);
    }
}

TEST(HpglConvert, RelativeMovesStartAfreshInEveryPass)
{
    THPGLSet set = PlainSet();
    set.StepByStep = 1;
    set.FirstDepth = 0.5;
    set.DepthStep = 0.53;  // two passes: 0.5, then the pen-down height
    const TLines out = Convert({"PR;PU40,0;PD40,0;"}, set);
    const TLines expected = {"G00F300", "G01F300", "G00Z3",     "G00X1Y0", "G01Z0.5", "G01X2Y0",
                             "G00Z3",   "G00X1Y0", "G01Z-0.03", "G01X2Y0", "G00Z3",   "G00X0Y0"};
    EXPECT_EQ(out, expected);
}

TEST(HpglConvert, InstructionsNotConvertedAreCountedOncePerDrawing)
{
    TLines drawing = {"IN;SP1;SC0,100,0,100;PU0,0;"};
    for (int index = 0; index < 12; ++index)
        drawing.push_back("PU40,40;CI" + std::to_string(10 + index) + ";");
    drawing.push_back("LBOne\x03LBTwo\x03");
    drawing.push_back("lbthree\x03PD40,0;PU;");
    THPGLSet set = PlainSet();
    set.StepByStep = 1;
    set.FirstDepth = 1;  // three passes: counting stays per drawing
    THpglReport report;
    TLines out;
    std::string error;
    ASSERT_TRUE(ConvertHPGLLines(drawing, set, out, error, {}, &report)) << error;
    EXPECT_EQ((std::map<std::string, int64_t>(report.NotConverted)),
              (std::map<std::string, int64_t>{{"CI", 12}, {"LB", 3}, {"SC", 1}}));
    EXPECT_EQ(NotConvertedText(report),
              "Not converted: CI x12, LB x3, SC x1 (the drawing may be incomplete or scaled differently)");

    ASSERT_TRUE(ConvertHPGLLines(Square, set, out, error, {}, &report)) << error;
    EXPECT_TRUE(report.NotConverted.empty());
    EXPECT_EQ(NotConvertedText(report), "");
}

TEST(HpglConvert, CoordinatesOutsideThePlotterRangeAreRefusedWithTheirLine)
{
    struct TCase
    {
        TLines drawing;
        const char* line;  // empty when the drawing is taken
    };
    const TCase cases[] = {
        {{"PU0,0;", "PA1073741824,0;"}, "Line 2:"},
        {{"PU0,0;", "", "PD0,-1073741825;"}, "Line 3:"},
        {{"PR;PU1073741823,0;", "PU1,0;"}, "Line 2:"},
        {{"PU0,0;PD1" + std::string(400, '0') + ",0;"}, "Line 1:"},
        {{"PU1073741823,-1073741824;", "PR;PU-2147483647,2147483647;"}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.drawing.back().substr(0, 40));
        TLines out = {"kept"};
        std::string error;
        const bool taken = ConvertHPGLLines(c.drawing, PlainSet(), out, error);
        if (std::string(c.line).empty()) {
            EXPECT_TRUE(taken) << error;
            continue;
        }
        EXPECT_FALSE(taken);
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << error;
        EXPECT_NE(error.find("range"), std::string::npos) << error;
        EXPECT_EQ(out, TLines{"kept"});
    }
}

TEST(HpglConvert, OutputAndPassesAreBounded)
{
    // 100 pairs: 107 lines in one pass (with the closing raise and travel).
    std::string line = "PU0,0;PD";
    for (int index = 0; index < 100; ++index)
        line += std::to_string(index) + "," + std::to_string(index % 7) + (index < 99 ? "," : ";");
    const TLines drawing = {line};
    TLines out;
    std::string error;
    ASSERT_TRUE(ConvertHPGLLines(drawing, PlainSet(), out, error)) << error;
    ASSERT_EQ(out.size(), 107u);
    // The bound is what the program takes once loaded: refused one byte
    // below it, taken at it.
    const int64_t loaded = LoadedBytes(out);
    THpglOptions options;
    options.MaxProgramBytes = loaded - 1;
    out.clear();
    EXPECT_FALSE(ConvertHPGLLines(drawing, PlainSet(), out, error, options));
    EXPECT_NE(error.find("more than " + ProgramMemoryBoundText(loaded - 1)), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
    options.MaxProgramBytes = loaded;
    ASSERT_TRUE(ConvertHPGLLines(drawing, PlainSet(), out, error, options)) << error;
    EXPECT_EQ(out.size(), 107u);

    // 500 passes of the same drawing would give about 52,000 lines: refused
    // once the first pass shows it, before the others are made.
    THPGLSet set = PlainSet();
    set.StepByStep = 1;
    set.FirstDepth = 0.47;
    set.DepthStep = 0.001;
    std::vector<double> shares;
    options.MaxProgramBytes = ProgramMemoryBytes(50'000, 0);
    options.Progress = [&shares](double share) {
        shares.push_back(share);
        return true;
    };
    out.clear();
    EXPECT_FALSE(ConvertHPGLLines(drawing, set, out, error, options));
    EXPECT_NE(error.find("more than " + ProgramMemoryBoundText(ProgramMemoryBytes(50'000, 0))), std::string::npos)
        << error;
    EXPECT_TRUE(out.empty());
    // Refused at the end of the first pass, before even that was reported.
    EXPECT_TRUE(shares.empty());

    // More passes than the dialog can ask for are refused outright.
    set.FirstDepth = 10;
    set.PenUpHeight = 10;
    set.DepthStep = 0.01;  // 1003 passes
    EXPECT_FALSE(ConvertHPGLLines(drawing, set, out, error));
    EXPECT_NE(error.find("1000 passes"), std::string::npos) << error;
    set.DepthStep = 0.0101;  // 994 passes
    options.MaxProgramBytes = DefaultProgramMemoryBudget;
    ASSERT_TRUE(ConvertHPGLLines(drawing, set, out, error, options)) << error;
    EXPECT_GT(out.size(), 994u * 100u);
}

TEST(HpglConvert, ALargeDrawingReportsProgressAndCanBeCancelled)
{
    // 400,000 instructions in 4,000 lines.
    TLines drawing;
    for (int row = 0; row < 4000; ++row) {
        std::string line;
        for (int column = 0; column < 50; ++column)
            line += "PU" + std::to_string(column) + "," + std::to_string(row) + "PD" + std::to_string(column + 1) +
                "," + std::to_string(row) + ";";
        drawing.push_back(line);
    }
    THpglOptions options;
    std::vector<double> shares;
    options.Progress = [&shares](double share) {
        shares.push_back(share);
        return true;
    };
    TLines out;
    std::string error;
    ASSERT_TRUE(ConvertHPGLLines(drawing, PlainSet(), out, error, options)) << error;
    ASSERT_GE(shares.size(), 5u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GT(shares.front(), 0.0);
    EXPECT_LT(shares.front(), 0.2);
    EXPECT_EQ(shares.back(), 1.0);
    EXPECT_EQ(out.size(), 3u + 4000u * 50u * 4u + 1u);

    // Cancelled once a third is done: nothing appended, the report says why.
    shares.clear();
    options.Progress = [&shares](double share) {
        shares.push_back(share);
        return share < 1.0 / 3;
    };
    TLines kept = {"kept"};
    THpglReport report;
    EXPECT_FALSE(ConvertHPGLLines(drawing, PlainSet(), kept, error, options, &report));
    EXPECT_TRUE(report.Cancelled);
    EXPECT_EQ(kept, TLines{"kept"});
    EXPECT_NE(error.find("cancelled"), std::string::npos);
    EXPECT_GE(shares.back(), 1.0 / 3);
    EXPECT_LT(shares.back(), 0.5);
}

// One instruction may hold a whole drawing: its pairs are bounded and its
// progress told pair by pair, so even that can be cancelled.
TEST(HpglConvert, OneHugeInstructionIsBoundedAndCancellable)
{
    std::string line = "PU0,0PD";
    for (int index = 0; index < 300'000; ++index)
        line += std::to_string(index % 1000) + " " + std::to_string(index / 1000) + " ";
    const TLines drawing = {line};
    THpglOptions options;
    options.MaxProgramBytes = ProgramMemoryBytes(1000, 0);
    TLines out;
    std::string error;
    EXPECT_FALSE(ConvertHPGLLines(drawing, PlainSet(), out, error, options));
    EXPECT_NE(error.find("more than " + ProgramMemoryBoundText(ProgramMemoryBytes(1000, 0))), std::string::npos)
        << error;

    std::vector<double> shares;
    options.MaxProgramBytes = DefaultProgramMemoryBudget;
    options.Progress = [&shares](double share) {
        shares.push_back(share);
        return shares.size() < 2;
    };
    THpglReport report;
    EXPECT_FALSE(ConvertHPGLLines(drawing, PlainSet(), out, error, options, &report));
    EXPECT_TRUE(report.Cancelled);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_GT(shares[0], 0.0);
    EXPECT_LT(shares[0], shares[1]);
    EXPECT_LT(shares[1], 1.0);
    EXPECT_TRUE(out.empty());
}

// A label is text up to its terminator, across any number of line ends, as a
// plotter reads it: the drawing cuts exactly what it cuts with the label on
// one line, or without the label at all, and reports the label alone.
TEST(HpglConvert, LabelsRunAcrossLineEndsAsPlottersReadThem)
{
    struct TCase
    {
        const char* name;
        TLines drawing;
        TLines withoutLabel;
    };
    const std::vector<TCase> cases = {
        {"a label over one line end",
         {"IN;PU40,40;PD400,40;LBLid 1", "Profile\x03PD400,400;PU0,0;"},
         {"IN;PU40,40;PD400,40;PD400,400;PU0,0;"}},
        {"the label's words would read as PR, PA and PD",
         {"IN;PU0,0;LBPre-cut", "", "PArt PDf PRofile 12,34", "\x03PD400,0;PU;"},
         {"IN;PU0,0;PD400,0;PU;"}},
        {"a terminator the drawing names, with a semicolon in the text",
         {"DT*;PU0,0;PD40,40;LBLine one;", "PU 9,9 line two*", "PD80,0;PU;"},
         {"DT*;PU0,0;PD40,40;PD80,0;PU;"}},
        {"IN sets the terminator back to ETX",
         {"DT*;PU0,0;IN;LBa star * is text", "\x03PD400,0;PU;"},
         {"DT*;PU0,0;IN;PD400,0;PU;"}},
        {"a label on the drawing's last line", {"PU0,0;PD400,0;PU;LBEnd", "of", "drawing\x03"}, {"PU0,0;PD400,0;PU;"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLines out;
        std::string error;
        THpglReport report;
        ASSERT_TRUE(ConvertHPGLLines(c.drawing, PlainSet(), out, error, {}, &report)) << error;
        EXPECT_EQ(out, Convert(c.withoutLabel, PlainSet()));
        EXPECT_EQ((std::map<std::string, int64_t>(report.NotConverted)), (std::map<std::string, int64_t>{{"LB", 1}}));
        EXPECT_EQ(report.UnendedLabelLine, 0);
        // Its line ends in one line: the same program.
        std::string oneLine;
        for (const std::string& line : c.drawing)
            oneLine += line + " ";
        EXPECT_EQ(Convert({oneLine}, PlainSet()), out);
    }
}

// The file's own line ends (CR LF here) read the same way; line numbers
// after a label count its line ends.
TEST(HpglConvert, ALabelOverLineEndsInAFileAndTheLinesAfterIt)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "millrune_hpgl_label.plt";
    std::ofstream(path, std::ios::binary) << "IN;PU0,0;PD400,0;LBLid 1\r\nProfile\r\n\x03PD400,400;\r\nPU;\r\n";
    TLines out;
    std::string error;
    ASSERT_TRUE(ConvertHPGL(path.string(), PlainSet(), out, error)) << error;
    EXPECT_EQ(out, Convert({"IN;PU0,0;PD400,0;PD400,400;PU;"}, PlainSet()));
    // A coordinate out of range after the label is named with its own line.
    std::ofstream(path, std::ios::binary) << "IN;PU0,0;LBLid 1\r\nProfile\r\n\x03PD400,0;\r\nPA4000000000,0;\r\n";
    EXPECT_FALSE(ConvertHPGL(path.string(), PlainSet(), out, error));
    EXPECT_EQ(error.rfind("Line 4:", 0), 0u) << error;
    std::filesystem::remove(path);
}

// Without its terminator a label takes the rest of the drawing, as on a
// plotter; the operator is told where it began.
TEST(HpglConvert, ALabelWithoutItsTerminatorIsTold)
{
    TLines out;
    std::string error;
    THpglReport report;
    ASSERT_TRUE(
        ConvertHPGLLines({"PU0,0;PD400,0;PU;", "LBPart 7", "PU0,0;PD0,400;PU;"}, PlainSet(), out, error, {}, &report))
        << error;
    EXPECT_EQ(out, Convert({"PU0,0;PD400,0;PU;"}, PlainSet()));
    EXPECT_EQ(report.UnendedLabelLine, 2);
    const std::string told = NotConvertedText(report);
    EXPECT_NE(told.find("line 2 has no terminator"), std::string::npos) << told;
}

// Parameters of a pen instruction that are no list of coordinate pairs
// refuse the whole drawing, named with their line: a move read wrongly or
// left out would leave its plunge in the program.
TEST(HpglConvert, PenInstructionsThatCannotBeReadAreRefusedWithTheirLine)
{
    struct TCase
    {
        const char* bad;  // on the drawing's third line
        const char* told;  // the instruction as the message shows it
        const char* reason;
    };
    const TCase cases[] = {
        {"PD1e3,0;", "PD1e3,0", "not a list of numbers"},
        {"PD100,1x00,200,300;", "PD100,1x00,200,300", "not a list of numbers"},
        {"PA 10 20 x", "PA 10 20 x", "not a list of numbers"},
        {"PD10,,20;", "PD10,,20", "not a list of numbers"},
        {"PU,10,20;", "PU,10,20", "not a list of numbers"},
        {"PD1.2.3,4;", "PD1.2.3,4", "not a list of numbers"},
        {"PR-,5;", "PR-,5", "not a list of numbers"},
        {"PD10,20,30;", "PD10,20,30", "no partner"},
        {"PD10;", "PD10", "no partner"},
        {"PD 5,\x01"
         "6;",
         "PD 5,\\x016", "not a list of numbers"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.bad);
        TLines out = {"kept"};
        std::string error;
        EXPECT_FALSE(ConvertHPGLLines({"IN;PU0,0;", "PD400,0;", c.bad, "PU;"}, PlainSet(), out, error));
        EXPECT_EQ(out, TLines{"kept"});
        EXPECT_EQ(error,
                  std::string("Line 3: ") + c.told + " cannot be read: " +
                      (std::string(c.reason) == "no partner"
                           ? "its last number has no partner (coordinates come in pairs); nothing was converted."
                           : "its parameters are not a list of numbers; nothing was converted."));
    }
    // What is read: signs, points, blanks, line ends and a closing comma;
    // instructions that are not converted are not read at all.
    const TLines readable = {"PU+0,0;PD.5 1.,", "2 -3,-4-5,;SC0,1e3,0,1x;PU;"};
    EXPECT_EQ(Convert(readable, PlainSet()),
              (TLines{"G00F300", "G01F300", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X0.0125Y0.025", "X0.05Y-0.075",
                      "X-0.1Y-0.125", "G00Z3", "G00X0Y0"}));
}

// A file that is not a drawing gives no program: files that are not text
// (a JPEG, a program, UTF-16 without its mark) say so, and a text without a
// pen instruction says there is no drawing.
TEST(HpglConvert, FilesThatAreNotDrawingsAreRefused)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("millrune_hpgl_not_drawings_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&folder](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    };
    // The start of a JPEG file: its markers, its header and compressed bytes.
    std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    for (int index = 0; index < 4000; ++index)
        jpeg += char((index * 7919) % 251);
    // This test's own program, an ELF binary.
    std::string elf(65536, '\0');
    std::ifstream("/proc/self/exe", std::ios::binary).read(elf.data(), std::streamsize(elf.size()));
    ASSERT_EQ(elf.substr(0, 4),
              "\x7F"
              "ELF");
    std::string wide;
    for (char c : std::string("IN;PU0,0;PD400,0;PU;\r\n")) {
        wide += c;
        wide += '\0';
    }
    struct TCase
    {
        const char* name;
        std::string bytes;
        std::vector<const char*> told;
    };
    const TCase cases[] = {
        {"photo.plt", jpeg, {"not a text file", "cannot be opened as an HPGL drawing"}},
        {"program.plt", elf, {"not a text file", "cannot be opened as an HPGL drawing"}},
        {"wide.plt", wide, {"not a text file", "UTF-16", "cannot be opened as an HPGL drawing"}},
        {"letter.plt", "Dear operator,\nthis file holds a letter, not a drawing.\n", {"no drawing"}},
        {"empty.plt", "", {"no drawing"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        TLines out = {"kept"};
        std::string error;
        EXPECT_FALSE(ConvertHPGL(path, PlainSet(), out, error));
        EXPECT_EQ(out, TLines{"kept"});
        for (const char* words : c.told)
            EXPECT_NE(error.find(words), std::string::npos) << error;
    }
    std::filesystem::remove_all(folder);
}

// A new page is cut on top of the page before: the report names PG and says
// so. A PG that ends the drawing (the plotter's page eject) says nothing.
TEST(HpglConvert, NewPagesAreToldAsCutOnTopOfEachOther)
{
    struct TCase
    {
        const char* name;
        TLines drawing;
        int64_t pages;
    };
    const std::vector<TCase> cases = {
        {"two pages", {"IN;PU0,0;PD400,0;PU;PG;", "PU0,0;PD0,400;PU;"}, 2},
        {"three pages, one of them empty", {"PU0,0;PD40,0;PG;PG;PD0,40;PU;PG;PU;PA0,0;PD;PA9,9;PG;"}, 3},
        {"a page eject at the end", {"IN;PU0,0;PD400,0;PU;PG;"}, 1},
        {"a page after which the pen only travels", {"IN;PU0,0;PD400,0;PU;PG;PU0,0;"}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLines out;
        std::string error;
        THpglReport report;
        THPGLSet set = PlainSet();
        set.StepByStep = 1;
        set.FirstDepth = 1;  // passes do not count pages again
        ASSERT_TRUE(ConvertHPGLLines(c.drawing, set, out, error, {}, &report)) << error;
        EXPECT_EQ(report.Pages, c.pages);
        const std::string told = NotConvertedText(report);
        if (c.pages > 1) {
            EXPECT_EQ(told,
                      "The drawing holds " + std::to_string(c.pages) +
                          " pages (PG, new page): they are cut on top of each other.");
        } else {
            EXPECT_EQ(told, "");
        }
    }
    // Both pages are in the program, the second over the first.
    EXPECT_EQ(Convert({"PU0,0;PD400,0;PU;PG;PU0,0;PD0,400;PU;"}, PlainSet()),
              (TLines{"G00F300", "G01F300", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3", "G00X0Y0",
                      "G01Z-0.03", "G01X0Y10", "G00Z3", "G00X0Y0"}));
}

// Each instruction takes what a plotter takes and no more: DT and SM one
// character, PE up to ";", a comment or a plot name its string in double
// quotes, the printer-language envelope its escape sequences and job-language
// lines. What comes next is read where a plotter reads it, so the tool cuts
// what the plotter draws, and the operator is told what is not cut.
TEST(HpglConvert, CharacterParametersTakeWhatAPlotterTakes)
{
    const std::string lost = " (the drawing may be incomplete or scaled differently)";
    struct TCase
    {
        const char* name;
        TLines drawing;
        TLines body;  // between "G00F300", "G01F300", "G00Z3" and the closing "G00X0Y0"
        std::string told;  // NotConvertedText
    };
    const std::vector<TCase> cases = {
        {"DT names a terminator and LB follows at once",
         {"IN;SP1;PU0,0;PD4000,0;PU;DT$LBXY$PU4000,4000;PD8000,4000;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X100Y0", "G00Z3", "G00X100Y100", "G01Z-0.03", "G01X200Y100", "G00Z3"},
         "Not converted: LB x1" + lost},
        {"SM names a symbol and PA follows at once",
         {"PU0,0;SM*PA200,1000;PD400,1230,600,1530;PU;SM;"},
         {"G00X0Y0", "G00X5Y25", "G01Z-0.03", "G01X10Y30.75", "X15Y38.25", "G00Z3"},
         "Not converted: SM x1" + lost +
             ". Symbol mode (SM) marks 3 points with a symbol: the moves are cut, the symbols are not."},
        {"DT with its mode, then a label holding a PD",
         {"DT#,1PU0,0;LBPD 9,9#PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         "Not converted: LB x1" + lost},
        {"DT with its mode and blanks, then a semicolon",
         {"DT# , 0;PU0,0;LBPD 9,9#PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         "Not converted: LB x1" + lost},
        {"DT; gives back ETX",
         {"DT*;DT;PU0,0;LBa * PD 9,9\x03PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         "Not converted: LB x1" + lost},
        {"DT at a line end gives back ETX",
         {"DT*;DT", "PU0,0;LBa * PD 9,9\x03PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         "Not converted: LB x1" + lost},
        {"SM followed by a blank turns symbol mode off",
         {"SM PU0,0;PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         ""},
        {"IN turns symbol mode off",
         {"SMoPU0,0;IN;PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         "Not converted: SM x1" + lost +
             ". Symbol mode (SM) marks 1 point with a symbol: the moves are cut, the symbols are not."},
        {"PE's encoded letters and line ends are no instructions",
         {"PU0,0;PE<=PD4?w", "PDAB;PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         "Not converted: PE x1" + lost},
        {"a comment holds a semicolon and a PD",
         {"CO\"step 1; PD 9,9 here\";PU0,0;PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         ""},
        {"a comment over a line end, with a doubled quote",
         {"CO \"say \"\"PD 9,9\"\";", "PD 9,9 now\"PU0,0;PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         ""},
        {"a plot name holds a PD",
         {"BP1,\"PD part; 2\",5,1;PU0,0;PD400,0;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         ""},
        {"a comment without its closing quote",
         {"PU0,0;PD400,0;PU;CO\"oops;", "PU0,0;PD0,400;PU;"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         "The text in double quotes of line 1 has no closing quote: the rest of the drawing is its text, as a "
         "plotter reads it, and was not converted."},
        {"a printer-language envelope with job-language lines and page commands",
         {"\x1B%-12345X@PJL JOB NAME=\"PD part\"", "@PJL ENTER LANGUAGE=HPGL2",
          "\x1B"
          "E\x1B&l1O\x1B*rbC\x1B%0BIN;PU0,0;PD400,0;PU;\x1B%0A\x1B"
          "E\x1B%-12345X@PJL EOJ"},
         {"G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3"},
         ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLines expected = {"G00F300", "G01F300", "G00Z3"};
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        expected.push_back("G00X0Y0");
        TLines out;
        std::string error;
        THpglReport report;
        ASSERT_TRUE(ConvertHPGLLines(c.drawing, PlainSet(), out, error, {}, &report)) << error;
        EXPECT_EQ(out, expected);
        EXPECT_EQ(NotConvertedText(report), c.told);
    }
}

// A drawing of labels alone has nothing to cut: the operator is told that its
// labels are not converted, not that the file holds no drawing.
TEST(HpglConvert, ADrawingOfLabelsAloneIsToldItsLabelsAreNotConverted)
{
    struct TCase
    {
        const char* name;
        TLines drawing;
        std::string told;
    };
    const std::vector<TCase> cases = {
        {"labels and settings",
         {"IN;SP1;SI0.2,0.3;LBABCDEFGHIJKLM\x03", "CP;LBNOPQRSTUVWXYZ\x03", "DT*;LBabc*SP0;"},
         "The drawing holds labels alone (LB x3), and labels are not converted: it has no pen instruction (PU, PD, "
         "PA or PR) to cut; nothing was converted."},
        {"no labels either",
         {"IN;SP1;SC0,100,0,100;CI40;"},
         "The file holds no drawing: it has no pen instruction (PU, PD, PA or PR); nothing was converted."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLines out = {"kept"};
        std::string error;
        EXPECT_FALSE(ConvertHPGLLines(c.drawing, PlainSet(), out, error));
        EXPECT_EQ(error, c.told);
        EXPECT_EQ(out, TLines{"kept"});
    }
}

// HPGL's own control bytes are text in a drawing, however dense: ETX ending
// labels, ESC beginning the printer-language envelope. NUL still refuses.
TEST(HpglConvert, DrawingsDenseWithLabelEndsAndEscapesAreText)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("millrune_hpgl_dense_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A square with nine one-digit labels, one at each corner and side.
    std::string labels = "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU;";
    for (int index = 1; index <= 9; ++index)
        labels += "PA" + std::to_string((index % 3) * 200) + "," + std::to_string((index / 3 % 3) * 200) + ";LB" +
            std::to_string(index) + "\x03";
    // A small plotter test: six short labels in a printer envelope.
    const std::string envelope =
        "\x1B"
        "E\x1B%0BIN;SP1;PA0,0;LBA\x03PA9,0;LBB\x03PD40,0;LBC\x03PU;LBD\x03LBE\x03LBF\x03\x1B%0A\x1B"
        "E";
    std::string nul = labels;
    nul[10] = '\0';
    struct TCase
    {
        const char* name;
        std::string bytes;
        std::size_t controls;  // ETX and ESC bytes: more than one in twenty
        bool taken;
    };
    const TCase cases[] = {
        {"labels.plt", labels, 9, true},
        {"envelope.hpg", envelope, 10, true},
        {"nul.plt", nul, 9, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t controls = std::size_t(std::count(c.bytes.begin(), c.bytes.end(), '\x03')) +
            std::size_t(std::count(c.bytes.begin(), c.bytes.end(), '\x1B'));
        ASSERT_EQ(controls, c.controls);
        ASSERT_GT(controls * 20, c.bytes.size());  // denser than any other text may be
        const std::filesystem::path path = folder / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        TLines out;
        std::string error;
        THpglReport report;
        EXPECT_EQ(ConvertHPGL(path.string(), PlainSet(), out, error, {}, &report), c.taken) << error;
        if (!c.taken) {
            EXPECT_NE(error.find("not a text file"), std::string::npos) << error;
            EXPECT_TRUE(out.empty());
            continue;
        }
        EXPECT_EQ(report.NotConverted.at("LB"), std::count(c.bytes.begin(), c.bytes.end(), '\x03'));
        EXPECT_FALSE(out.empty());
    }
    // The label-dense square cuts the square.
    TLines out;
    std::string error;
    ASSERT_TRUE(ConvertHPGL((folder / "labels.plt").string(), PlainSet(), out, error)) << error;
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 10),
              (TLines{"G00F300", "G01F300", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0", "X10Y10", "X0Y10", "X0Y0",
                      "G00Z3"}));
    std::filesystem::remove_all(folder);
}

// A list that already holds lines keeps them, the program after them; an
// empty one takes the program as it is.
TEST(HpglConvert, ConvertedLinesFollowThoseAlreadyInTheList)
{
    const TLines program = Convert(Square, PlainSet());
    TLines target = {"(before)", "G0 X0"};
    std::string error;
    ASSERT_TRUE(ConvertHPGLLines(Square, PlainSet(), target, error)) << error;
    TLines expected = {"(before)", "G0 X0"};
    expected.insert(expected.end(), program.begin(), program.end());
    EXPECT_EQ(target, expected);
}
