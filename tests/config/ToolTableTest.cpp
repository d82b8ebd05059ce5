// The tool table: 1-based lookup with its bounds, the current tool, and
// replacement while a reader holds a tool.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/Settings.h"

namespace {
class ToolTableTest : public ::testing::Test
{
protected:
    void SetUp() override { RestoreDefaultSettings(); }
    void TearDown() override { RestoreDefaultSettings(); }

    // n tools whose width is 10 × their tool number.
    static TToolList NumberedTools(int n)
    {
        TToolList tools(n);
        for (int i = 0; i < n; ++i)
            tools[i].Width = 10.0 * (i + 1);
        return tools;
    }
};

TEST_F(ToolTableTest, EmptyTableHasNoTools)
{
    EXPECT_EQ(ToolTable.Count(), 0);
    for (int n : {-1, 0, 1, 2, 100})
        EXPECT_EQ(GetTool(n), nullptr) << n;
}

TEST_F(ToolTableTest, GetToolBounds)
{
    ToolTable.Replace(NumberedTools(5));
    EXPECT_EQ(ToolSettings.ToolCount, 5);
    struct TCase
    {
        int Number;
        double Width;  // 0: no tool
    };
    const TCase cases[] = {{INT32_MIN, 0}, {-1, 0}, {0, 0}, {1, 10.0}, {3, 30.0}, {5, 50.0}, {6, 0}, {INT32_MAX, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Number);
        const std::shared_ptr<const TToolRecord> tool = GetTool(c.Number);
        if (c.Width == 0)
            EXPECT_EQ(tool, nullptr);
        else {
            ASSERT_NE(tool, nullptr);
            EXPECT_EQ(tool->Width, c.Width);
        }
    }
}

TEST_F(ToolTableTest, HeldToolOutlivesAReplacement)
{
    ToolTable.Replace(NumberedTools(3));
    const std::shared_ptr<const TToolRecord> held = GetTool(3);
    ToolTable.Replace(NumberedTools(1));

    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->Width, 30.0);  // the old table is still alive for its reader
    EXPECT_EQ(GetTool(3), nullptr);  // new lookups see the new table
    EXPECT_EQ(ToolTable.Count(), 1);
}

TEST_F(ToolTableTest, ReadersNeverSeeAHalfReplacedTable)
{
    // A run reads tools while the settings dialog replaces the table: every
    // table published has tools whose widths are 10, 20, ... in order, so a
    // reader seeing any other width saw a half-written or freed table.
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::shared_ptr<const TToolList> tools = ToolTable.Snapshot();
            for (std::size_t i = 0; i < tools->size(); ++i)
                if ((*tools)[i].Width != 10.0 * static_cast<double>(i + 1))
                    bad.fetch_add(1);
            if (const auto tool = GetTool(2); tool && tool->Width != 20.0)
                bad.fetch_add(1);
        }
    });
    for (int round = 0; round < 2000; ++round)
        ToolTable.Replace(NumberedTools(round % 7));
    done.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(ToolTableTest, CurrentToolSurvivesAShorterTable)
{
    ToolTable.Replace(NumberedTools(4));
    SetCurrentTool(4);
    EXPECT_EQ(GetCurrentTool(), 4);
    EXPECT_EQ(WorkState.CurrentTool, 4);

    ToolTable.Replace(NumberedTools(2));
    EXPECT_EQ(GetCurrentTool(), 4);
    EXPECT_EQ(GetTool(GetCurrentTool()), nullptr);
}
}  // namespace
