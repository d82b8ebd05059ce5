#pragma once
// A driver on its own: the recording host in the machine layer's place and a
// simulated board behind it, which reads every report and answers only when
// asked (SendStatus). Every test ends with the board having found nothing to
// reject. The family's fixture adds its driver.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/Settings.h"
#include "sim/SimHost.h"

namespace drivertest {

// Plenty for the few reports a test sends; the program's 200,000 would cost
// every test a large allocation.
constexpr int SmallHistory = 64;

template <class TSim>
class TDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        Host.AttachBoard(&Board);
        Board.SetAutoStatus(false);
    }

    void TearDown() override
    {
        EXPECT_TRUE(Board.Errors().empty()) << ::testing::PrintToString(Board.Errors());
        RestoreDefaultSettings();
    }

    sim::TRecordingHost Host;
    TSim Board;
};

// The one line a refused connection posts: an error with attention that
// names the board and says the connection was refused.
inline void ExpectRefusal(const std::vector<sim::TLogLine>& lines, std::string_view board)
{
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Kind, lkError);
    EXPECT_TRUE(lines[0].Attention);
    EXPECT_NE(lines[0].Text.find(board), std::string::npos) << lines[0].Text;
    EXPECT_NE(lines[0].Text.find("The connection was refused."), std::string::npos) << lines[0].Text;
}

}  // namespace drivertest
