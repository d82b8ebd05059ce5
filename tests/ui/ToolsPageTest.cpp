// The tools page offscreen: the empty table becoming ten tools, the count
// arrows and their bounds, added frames starting from tool 1, storing a new
// table and keeping values a frame could not read.

#include <gtest/gtest.h>

#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "QtTestApp.h"
#include "Screenshots.h"
#include "ui/settings/ToolFrames.h"
#include "ui/settings/ToolsPage.h"

namespace {

// Returns the first record, or a default record when the list is empty.
TToolRecord GetToolFrom(const TSettingsCopy& copy)
{
    const TToolList* tools = &copy.ToolList;
    return tools->empty() ? TToolRecord{} : tools->front();
}

TToolRecord Tool(double height, double width)
{
    TToolRecord tool;
    tool.Height = height;
    tool.Width = width;
    return tool;
}

class ToolsPageTest : public ::testing::Test
{
protected:
    // The global count is restored after each test so any change a test makes does not leak into
    // later tests.
    void SetUp() override { FSavedCount = ToolSettings.ToolCount; }
    void TearDown() override { ToolSettings.ToolCount = FSavedCount; }

    // A copy holding `count` tools; tool n has height 10 n and width n.
    void Fill(int count)
    {
        TToolList tools;
        for (int i = 1; i <= count; ++i)
            tools.push_back(Tool(10.0 * i, i));
        FCopy.ToolList = std::move(tools);
        FCopy.Tools.ToolCount = count;
    }

    // Members initialise in declaration order, so the application exists before FPage is
    // constructed and FCopyOwner is filled before FCopy binds to it.
    QApplication& FApp = QtTestApp();
    int32_t FSavedCount = 0;
    std::unique_ptr<TSettingsCopy> FCopyOwner = std::make_unique<TSettingsCopy>();
    TSettingsCopy& FCopy = *FCopyOwner;
    TToolsPage FPage;
};

TEST_F(ToolsPageTest, EmptyTableBecomesTenToolsEvenWhenCancelled)
{
    TToolSettings settings;
    TToolTable table;
    settings.ToolCount = 0;
    // A count of 0 is expected to become ten tools with zeroed records and a count of 10.
    PrepareToolsForDialog(settings, table);
    EXPECT_EQ(settings.ToolCount, 10);
    ASSERT_EQ(table.Count(), 10);
    EXPECT_DOUBLE_EQ((*table.Snapshot())[9].Height, 0.0);

    FCopy.Tools = settings;
    FCopy.ToolList = *table.Snapshot();
    FPage.LoadPage(FCopy);
    ASSERT_EQ(FPage.FrameCount(), 10);
    EXPECT_EQ(FPage.CountLabel()->text(), QStringLiteral("10"));
    EXPECT_EQ(FPage.Frame(0)->title(), QStringLiteral("Tool T1"));
    EXPECT_EQ(FPage.Frame(9)->title(), QStringLiteral("Tool T10"));
    // Titles number tools from 1, while object names count from 0, so T10 is FrameTool9.
    EXPECT_EQ(FPage.Frame(9)->objectName(), QStringLiteral("FrameTool9"));
    EXPECT_EQ(FPage.Frame(9)->HeightEdit()->text(), QStringLiteral("0"));
    // Cancel: nothing is stored, the records keep the ten tools.
    EXPECT_EQ(table.Count(), 10);
    EXPECT_EQ(settings.ToolCount, 10);
}

TEST_F(ToolsPageTest, PrepareLeavesAFilledTableAlone)
{
    TToolSettings settings;
    TToolTable table;
    table.Replace(TToolList{Tool(5, 1), Tool(6, 2)});
    settings.ToolCount = 2;
    const auto before = table.Snapshot();
    PrepareToolsForDialog(settings, table);
    // The snapshot equals the one taken before, so a filled table is not replaced.
    EXPECT_EQ(table.Snapshot(), before);
    EXPECT_EQ(settings.ToolCount, 2);
}

TEST_F(ToolsPageTest, UpArrowAddsAToolWithToolOnesStoredValues)
{
    Fill(3);
    FPage.LoadPage(FCopy);
    ASSERT_EQ(FPage.FrameCount(), 3);
    // This edit stays in the frame only; the copy still holds 10 for tool 1.
    FPage.Frame(0)->HeightEdit()->setText(QStringLiteral("99"));  // edited, not stored
    FPage.CountUp()->click();
    ASSERT_EQ(FPage.FrameCount(), 4);
    EXPECT_EQ(FPage.CountLabel()->text(), QStringLiteral("4"));
    EXPECT_EQ(FPage.Frame(3)->title(), QStringLiteral("Tool T4"));
    // The new frame takes tool 1's values from the copy (height 10, width 1), not the 99 typed
    // into frame 0.
    EXPECT_EQ(FPage.Frame(3)->HeightEdit()->text(), QStringLiteral("10"));
    EXPECT_EQ(FPage.Frame(3)->WidthEdit()->text(), QStringLiteral("1"));

    FPage.StorePage(FCopy);
    EXPECT_EQ(FCopy.Tools.ToolCount, 4);
    const TToolList* tools = &FCopy.ToolList;
    ASSERT_EQ(tools->size(), 4u);
    // StorePage then saves the edited 99 for tool 1 and 10 for the added tool.
    EXPECT_DOUBLE_EQ((*tools)[0].Height, 99.0);
    EXPECT_DOUBLE_EQ((*tools)[2].Height, 30.0);
    EXPECT_DOUBLE_EQ((*tools)[3].Height, 10.0);
}

struct TBoundCase
{
    int Count;
    bool Up;
    int Expected;
};

class ToolsCountBoundTest : public ToolsPageTest, public ::testing::WithParamInterface<TBoundCase>
{};

TEST_P(ToolsCountBoundTest, CountStaysWithinOneToHundred)
{
    const TBoundCase c = GetParam();
    Fill(c.Count);
    FPage.LoadPage(FCopy);
    // The count stays between 1 and 100: Down from 1 stays at 1, Up from 100 stays at 100.
    FPage.ChangeCount(c.Up);
    EXPECT_EQ(FPage.FrameCount(), c.Expected);
    EXPECT_EQ(FPage.CountLabel()->text(), QString::number(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(Bounds, ToolsCountBoundTest,
                         ::testing::Values(TBoundCase{1, false, 1}, TBoundCase{100, true, 100}, TBoundCase{2, false, 1},
                                           TBoundCase{99, true, 100}));

TEST_F(ToolsPageTest, LoweringThenCancelKeepsTheStoredTools)
{
    Fill(5);
    FPage.LoadPage(FCopy);
    FPage.ChangeCount(false);
    FPage.ChangeCount(false);
    // ChangeCount alters only the frames; the copy is untouched until StorePage.
    EXPECT_EQ(FPage.FrameCount(), 3);
    // Cancel: the page is never stored.
    EXPECT_EQ(int(FCopy.ToolList.size()), 5);
    EXPECT_EQ(FCopy.Tools.ToolCount, 5);
    // The next opening shows the five again.
    FPage.LoadPage(FCopy);
    EXPECT_EQ(FPage.FrameCount(), 5);
    EXPECT_EQ(FPage.Frame(4)->HeightEdit()->text(), QStringLiteral("50"));
}

struct TClampCase
{
    int FileCount;
    int Records;
    int Frames;
};

class ToolsCountClampTest : public ToolsPageTest, public ::testing::WithParamInterface<TClampCase>
{};

TEST_P(ToolsCountClampTest, DamagedCountIsClampedAndGuarded)
{
    const TClampCase c = GetParam();
    Fill(c.Records);
    FCopy.Tools.ToolCount = c.FileCount;
    FPage.LoadPage(FCopy);
    EXPECT_EQ(FPage.FrameCount(), c.Frames);
    EXPECT_EQ(FPage.CountLabel()->text(), QString::number(c.Frames));
    // The arrow never reads past the records.
    FPage.ChangeCount(true);
    // Up adds one frame, capped at 100; with the 4-and-2 case this gives 5 frames although only 2
    // records exist.
    EXPECT_EQ(FPage.FrameCount(), std::min(c.Frames + 1, 100));
    FPage.StorePage(FCopy);
    // StorePage makes both the stored count and the list size equal to the frame count.
    EXPECT_EQ(FCopy.Tools.ToolCount, FPage.FrameCount());
    EXPECT_EQ(int(FCopy.ToolList.size()), FPage.FrameCount());
}

INSTANTIATE_TEST_SUITE_P(Counts, ToolsCountClampTest,
                         ::testing::Values(TClampCase{-3, 0, 10}, TClampCase{-1, 2, 10}, TClampCase{150, 120, 100},
                                           TClampCase{4, 2, 4}));

TEST_F(ToolsPageTest, StoreKeepsWhatAFrameCannotRead)
{
    TToolRecord tool = Tool(12.5, 3.0);
    tool.Reserved0[2] = 0x5a;
    tool.Reserved126[31] = 0xa5;
    tool.RackPosition.Axis[0].Position = 77.0;
    FCopy.ToolList = TToolList{tool};
    FCopy.Tools.ToolCount = 1;
    FPage.LoadPage(FCopy);
    // An unparsable height and a lone minus sign in a coordinate both keep the stored values.
    FPage.Frame(0)->HeightEdit()->setText(QStringLiteral("abc"));
    FPage.Frame(0)->Coords()->Edit(0)->setText(QStringLiteral("-"));
    FPage.StorePage(FCopy);
    const auto stored = GetToolFrom(FCopy);
    EXPECT_DOUBLE_EQ(stored.Height, 12.5);
    EXPECT_DOUBLE_EQ(stored.Width, 3.0);
    EXPECT_DOUBLE_EQ(stored.RackPosition.Axis[0].Position, 77.0);
    // Reserved bytes that no frame shows are expected to survive the store.
    EXPECT_EQ(stored.Reserved0[2], 0x5a);
    EXPECT_EQ(stored.Reserved126[31], 0xa5);
}

TEST_F(ToolsPageTest, StorePublishesANewTableAndTheOptions)
{
    Fill(2);
    FCopy.Tools.UseAtc = 1;
    FCopy.Tools.MoveToSafeZ = 1;
    FCopy.Tools.ChangePosition.Axis[2].Use = 1;
    FCopy.Tools.ChangePosition.Axis[2].Position = 40.0;
    FPage.LoadPage(FCopy);
    EXPECT_TRUE(FPage.UseAtcBox()->isChecked());
    EXPECT_TRUE(FPage.SafeZBox()->isChecked());
    EXPECT_FALSE(FPage.PauseBox()->isChecked());
    EXPECT_EQ(FPage.ChangePositionFrame()->Edit(2)->text(), QStringLiteral("40"));

    // A value copy taken before storing, so it still holds the old width of 2.0 afterwards.
    const TToolList before = FCopy.ToolList;  // what the records held
    FPage.Frame(1)->WidthEdit()->setText(QStringLiteral("6.35"));
    FPage.PauseBox()->setChecked(true);
    FPage.UseAtcBox()->setChecked(false);
    FPage.HeightPositionFrame()->Edit(0)->setText(QStringLiteral("-5.5"));
    FPage.StorePage(FCopy);

    EXPECT_DOUBLE_EQ(before[1].Width, 2.0);
    const TToolList* now = &FCopy.ToolList;
    EXPECT_DOUBLE_EQ((*now)[1].Width, 6.35);
    EXPECT_EQ(FCopy.Tools.PauseForChange, 1);
    EXPECT_EQ(FCopy.Tools.UseAtc, 0);
    // MoveToSafeZ was never touched on the page and stays 1, just as ChangePosition keeps 40.
    EXPECT_EQ(FCopy.Tools.MoveToSafeZ, 1);
    EXPECT_DOUBLE_EQ(FCopy.Tools.HeightPosition.Axis[0].Position, -5.5);
    EXPECT_DOUBLE_EQ(FCopy.Tools.ChangePosition.Axis[2].Position, 40.0);
}

TEST_F(ToolsPageTest, Screenshot)
{
    Fill(4);
    FCopy.Tools.UseAtc = 1;
    FCopy.Tools.ChangePosition.Axis[0].Use = 1;
    // Resizing first fixes the screenshot width that the last check expects.
    FPage.resize(900, 700);
    FPage.LoadPage(FCopy);
    const QImage image = SaveScreenshot(FPage, QStringLiteral("settings_tools_page"));
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 900);
}

}  // namespace
