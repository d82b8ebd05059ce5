// The engraving program from a mask, the sizes and their clamps, the grid,
// and the gray interval.

#include <gtest/gtest.h>

#include "tools/ImageEngrave.h"

namespace {

using TLines = std::vector<std::string>;

// Fails the test with the generator's error if it refuses, and returns the lines either way.
TLines Generate(const std::vector<uint8_t>& mask, int columns, int rows, TEngraveParams params = {})
{
    TLines out;
    std::string error;
    EXPECT_TRUE(GenerateImageGCode(mask, columns, rows, params, out, error)) << error;
    return out;
}

}  // namespace

TEST(ImageEngrave, Programs)
{
    struct TCase
    {
        const char* name;
        std::vector<uint8_t> mask;  // row 0 at the top
        int columns, rows;
        double travelZ;
        TLines expected;
    };
    // Row 0 of a mask is the top row, but the first pass is along the bottom row at Y0. Passes run
    // left to right, then right to left, and so on. A run's feed ends on the first pixel after it
    // that is not engraved. For example, the bottom row 1 1 0 engraves from X0 and feeds to X0.2.
    const std::vector<TCase> cases = {
        {"3 x 2",
         {0, 1, 1, /* bottom */ 1, 1, 0},
         3,
         2,
         0,
         {"G00F800", "G01F600", "G00Z0", "G00X0Y0", "M04S1000", "G01X0.2Y0", "M05", "G00X0.2Y0.1", "M04S1000",
          "G01X0Y0.1", "M05", "G00Z0", "G00X0Y0"}},
        {"3 x 2 framed by a travel height",
         {0, 1, 1, 1, 1, 0},
         3,
         2,
         5,
         {"G00F800", "G01F600", "G00Z5", "G00X0Y0", "M04S1000", "G01Z0", "G01X0.2Y0", "M05", "G00Z5", "G00X0.2Y0.1",
          "M04S1000", "G01Z0", "G01X0Y0.1", "M05", "G00Z5", "G00X0Y0"}},
        {"a run reaching the end of its pass",
         {0, 1, 1},
         3,
         1,
         0,
         {"G00F800", "G01F600", "G00Z0", "G00X0.1Y0", "M04S1000", "G01X0.2Y0", "M05", "G00Z0", "G00X0Y0"}},
        {"a run beginning on a pass's last pixel carries into the next pass",
         {0, 0, /* bottom */ 0, 1},
         2,
         2,
         0,
         {"G00F800", "G01F600", "G00Z0", "G00X0.1Y0", "M04S1000", "G01X0.1Y0.1", "M05", "G00Z0", "G00X0Y0"}},
        {"a run beginning on the very last pixel is switched off before the closing moves",
         {1, 0, /* bottom */ 0, 0},
         2,
         2,
         0,
         {"G00F800", "G01F600", "G00Z0", "G00X0Y0.1", "M04S1000", "M05", "G00Z0", "G00X0Y0"}},
        {"four rows at 0.1 mm",
         {1, 0, 0, 0},
         1,
         4,
         0,
         {"G00F800", "G01F600", "G00Z0", "G00X0Y0.3", "M04S1000", "M05", "G00Z0", "G00X0Y0"}},
        {"no pixels", {}, 0, 0, 0, {"G00F800", "G01F600", "G00Z0", "G00Z0", "G00X0Y0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TEngraveParams params;
        // Only the travel height varies. With a height of 0 no Z moves are written around runs;
        // with 5 each run is framed by G01Z0 and G00Z5.
        params.TravelZ = c.travelZ;
        EXPECT_EQ(Generate(c.mask, c.columns, c.rows, params), c.expected);
    }
}

TEST(ImageEngrave, SizesClampsAndGrid)
{
    // 400 x 300 pixels open as 105.44 x 79.08 mm; at 0.1 mm the grid is 1054 x 790.
    const TImageSize opened{400 * ImagePixelMm, 300 * ImagePixelMm, 0.1};
    EXPECT_NEAR(opened.Width, 105.44, 1e-9);
    EXPECT_NEAR(opened.Height, 79.08, 1e-9);
    const TEngraveGrid grid = EngraveGrid(FitImageSize(opened, 400.0 / 300.0, true, true));
    EXPECT_EQ(grid.Columns, 1054);
    EXPECT_EQ(grid.Rows, 790);

    struct TCase
    {
        const char* name;
        TImageSize typed;
        double ratio;
        bool lock, widthChanged;
        TImageSize expected;
    };
    // The ratio is width over height. Sizes are kept within 0.1 to 2000 mm and the spot within
    // 0.01 to 10 mm. With the lock on, the side not typed follows the ratio. If that side is
    // clamped, the typed side is derived back from it: width 1500 at 0.5 gives height 3000,
    // clamped to 2000, which gives width 1000.
    const TCase cases[] = {
        {"width over the limit, lock on", {3000, 10, 0.1}, 2.0, true, true, {2000, 1000, 0.1}},
        {"width over the limit, lock off", {3000, 10, 0.1}, 2.0, false, true, {2000, 10, 0.1}},
        {"height drives the width", {10, 50, 0.1}, 2.0, true, false, {100, 50, 0.1}},
        {"derived height clamped, width follows back", {1500, 10, 0.1}, 0.5, true, true, {1000, 2000, 0.1}},
        {"derived width clamped at the bottom", {10, 1, 0.1}, 0.01, true, false, {0.1, 10, 0.1}},
        {"spot and sizes below their limits", {0, 0, 0}, 1.0, false, true, {0.1, 0.1, 0.01}},
        {"spot above its limit", {10, 10, 50}, 1.0, false, true, {10, 10, 10}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TImageSize fitted = FitImageSize(c.typed, c.ratio, c.lock, c.widthChanged);
        EXPECT_NEAR(fitted.Width, c.expected.Width, 1e-9);
        EXPECT_NEAR(fitted.Height, c.expected.Height, 1e-9);
        EXPECT_NEAR(fitted.Spot, c.expected.Spot, 1e-12);
    }

    // The grid is bounded: 2000 mm square at 0.01 mm would be 4e10 spots.
    const TEngraveGrid huge = EngraveGrid({2000, 2000, 0.01});
    EXPECT_FALSE(huge.Usable());
    EXPECT_EQ(huge.Columns, 0);
    EXPECT_TRUE(EngraveGrid({2000, 2000, 0.5}).Usable());
    // Smaller than one spot: no pixels, not an error.
    const TEngraveGrid empty = EngraveGrid({0.1, 0.1, 0.5});
    EXPECT_TRUE(empty.Usable());
    EXPECT_EQ(empty.Columns * empty.Rows, 0);
}

TEST(ImageEngrave, GridSidesCountWholeSpots)
{
    struct TCase
    {
        double side, spot;
        int spots;
    };
    // Several of these divisions fall a hair short of the whole number in doubles.
    const TCase cases[] = {{60, 0.1, 600},    {0.3, 0.1, 3},     {0.7, 0.1, 7},   {2000, 0.7, 2857},
                           {59.99, 0.1, 599}, {0.35, 0.1, 3},    {100, 0.3, 333}, {4.2, 0.03, 140},
                           {0.1, 0.1, 1},     {0.09999, 0.1, 0}, {1.1, 0.11, 10}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " / " + std::to_string(c.spot));
        const TEngraveGrid grid = EngraveGrid({c.side, 10, c.spot});
        EXPECT_EQ(grid.Columns, c.spots);
        // The same side is checked as a height, so rows are counted in the same way as columns.
        EXPECT_EQ(EngraveGrid({10, c.side, c.spot}).Rows, c.spots);
    }
}

TEST(ImageEngrave, ProgramsAreBoundedAndCanBeCancelled)
{
    // A checkerboard of 40 x 40: every engraved pixel a run of its own.
    std::vector<uint8_t> mask(40 * 40);
    // Neighbours in a row differ, and the pixel ending one pass differs from the one starting the
    // next, so no two engraved pixels ever join into one run.
    for (int row = 0; row < 40; ++row)
        for (int column = 0; column < 40; ++column)
            mask[std::size_t(row * 40 + column)] = static_cast<uint8_t>((row + column) % 2);
    TLines whole;
    std::string error;
    ASSERT_TRUE(GenerateImageGCode(mask, 40, 40, {}, whole, error)) << error;
    // 800 runs of four lines (travel, on, closing feed, off) and the frame of five.
    ASSERT_EQ(whole.size(), 800u * 4u + 5u);

    // The bound is what the program takes once loaded: refused one byte
    // below it, taken at it.
    int64_t text = 0;
    for (const std::string& line : whole)
        text += int64_t(line.size());
    // The bound compares this estimate from the line count and the text length, not the text
    // alone.
    const int64_t loaded = ProgramMemoryBytes(int64_t(whole.size()), text);
    TConvertOptions options;
    options.MaxProgramBytes = loaded - 1;
    // Output filled beforehand shows that a refusal leaves the caller's lines untouched.
    TLines out = {"kept"};
    EXPECT_FALSE(GenerateImageGCode(mask, 40, 40, {}, out, error, options));
    EXPECT_NE(error.find("more than " + ProgramMemoryBoundText(loaded - 1)), std::string::npos) << error;
    EXPECT_EQ(out, TLines{"kept"});
    options.MaxProgramBytes = loaded;
    out.clear();
    ASSERT_TRUE(GenerateImageGCode(mask, 40, 40, {}, out, error, options)) << error;
    EXPECT_EQ(out, whole);

    // 512 rows report progress as they go; stopping at a half leaves nothing behind.
    std::vector<uint8_t> tall(4 * 512, 1);
    std::vector<double> shares;
    // Returns to the default budget, so that only the cancellation can stop this run.
    options.MaxProgramBytes = DefaultProgramMemoryBudget;
    // Returning false stops the conversion. Here it returns false at the share 0.5, which arrives
    // after 256 of the 512 rows, since progress comes every 64 rows (0.125).
    options.Progress = [&shares](double share) {
        shares.push_back(share);
        return share < 0.5;
    };
    out = {"kept"};
    EXPECT_FALSE(GenerateImageGCode(tall, 4, 512, {}, out, error, options));
    EXPECT_EQ(error, ConversionCancelledText);
    EXPECT_EQ(out, TLines{"kept"});
    EXPECT_EQ(shares, (std::vector<double>{0, 0.125, 0.25, 0.375, 0.5}));
}

TEST(ImageEngrave, GrayAndInterval)
{
    EXPECT_EQ(GrayOf(255, 255, 255), 255);
    // The gray is the truncated mean of the three channels: (1 + 1 + 0) / 3 gives 0.
    EXPECT_EQ(GrayOf(10, 20, 32), 20);  // 62 / 3
    EXPECT_EQ(GrayOf(1, 1, 0), 0);
    const TGrayPicture picture{5, 1, {29, 30, 50, 70, 71}};
    // Grays within the interval, both ends included, are engraved: 30 and 70 are, 29 and 71 are
    // not.
    EXPECT_EQ(EngraveMask(picture, 30, 70), (std::vector<uint8_t>{0, 1, 1, 1, 0}));
    EXPECT_EQ(EngraveMask(picture, 50, 50), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
}
