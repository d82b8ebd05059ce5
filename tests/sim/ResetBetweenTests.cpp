// Resets the machine layer's process-wide state before every test, so that
// a test passes whatever ran before it in the same process (whole binaries
// run shuffled and repeated). Fixtures still set up what they use; this only
// forgets what an earlier test left behind: the time by which the last run's
// motion drains (a test on a manual clock leaves a time far ahead of the
// next test's clock, which would hold every jog), the jog, hot-key and
// input-reaction state, and a board refused by an earlier case.
//
// Compiled into each test program itself (not into the simulation library),
// so that the linker keeps the listener's registration.

#include <gtest/gtest.h>

#include "machine/connection/HidConnection.h"
#include "machine/reactions/HotKeys.h"
#include "machine/reactions/InputReactions.h"
#include "machine/jog/JogState.h"
#include "machine/run/RunStack.h"

namespace {

class TResetBetweenTests final : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        ResetRunMotionDrainedAt();
        ResetJogState();
        ResetHotKeyState();
        ResetInputReactions();
        ForgetBoardRefusal();
    }
};

const bool Registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TResetBetweenTests);
    return true;
}();

}  // namespace
