// HPGL drawings to G-code: one table of drawings and parameter sets with the
// exact lines they give, the refusals, the file encodings, and a converted
// drawing whose tool path follows the drawing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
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
