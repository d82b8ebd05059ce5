// The keep-awake and shut-down inhibitors: what is asked on the GUI thread is
// carried out on the inhibitor's own thread, in order, once per change, and
// asking never waits for a system service that hangs.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MainWindowTestSupport.h"
#include "platform/qt/SleepInhibit.h"

namespace {

constexpr int WaitMs = 20000;

// Records each call with the thread it came on; a call may be held until the
// test lets it go (a D-Bus service that does not answer).
class TRecordingBackend final : public TSleepInhibitor::IBackend
{
public:
    struct TShared
    {
        std::mutex Lock;
        std::condition_variable Released;
        bool Hang = false;
        std::vector<std::string> Calls;
        std::vector<std::thread::id> Threads;
    };
    explicit TRecordingBackend(TShared& shared) : FShared(shared) {}

    void TakeAwake() override { Record("take awake"); }
    void ReleaseAwake() override { Record("release awake"); }
    void TakeShutdown() override { Record("take shutdown"); }
    void ReleaseShutdown() override { Record("release shutdown"); }

private:
    void Record(const char* call)
    {
        std::unique_lock lock(FShared.Lock);
        FShared.Released.wait(lock, [this] { return !FShared.Hang; });
        FShared.Calls.push_back(call);
        FShared.Threads.push_back(std::this_thread::get_id());
    }
    TShared& FShared;
};

TEST(SleepInhibitor, ChangesAreCarriedOutOnItsOwnThreadOncePerChange)
{
    TRecordingBackend::TShared shared;
    {
        TSleepInhibitor inhibitor(std::make_unique<TRecordingBackend>(shared));
        EXPECT_FALSE(inhibitor.Held());
        // The status timer: awake from the first tick, the shut-down held
        // during a run; repeated ticks change nothing.
        for (int tick = 0; tick < 5; ++tick)
            inhibitor.Hold(true, false);
        ASSERT_TRUE(inhibitor.WaitSettled(WaitMs));
        for (int tick = 0; tick < 5; ++tick)
            inhibitor.Hold(true, true);
        ASSERT_TRUE(inhibitor.WaitSettled(WaitMs));
        EXPECT_TRUE(inhibitor.Held());
        EXPECT_TRUE(inhibitor.ShutdownHeld());
        inhibitor.Hold(true, false);
        ASSERT_TRUE(inhibitor.WaitSettled(WaitMs));
        EXPECT_FALSE(inhibitor.ShutdownHeld());
        inhibitor.Hold(true, true);
        ASSERT_TRUE(inhibitor.WaitSettled(WaitMs));
        // The end lets go of whatever is held.
    }
    const std::vector<std::string> expected = {"take awake",    "take shutdown", "release shutdown",
                                               "take shutdown", "release awake", "release shutdown"};
    EXPECT_EQ(shared.Calls, expected);
    for (const std::thread::id id : shared.Threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SleepInhibitor, AskingNeverWaitsForAHangingService)
{
    TRecordingBackend::TShared shared;
    shared.Hang = true;
    TSleepInhibitor inhibitor(std::make_unique<TRecordingBackend>(shared));
    // The first call hangs in the service; every later Hold returns at once
    // and only the last wish counts.
    inhibitor.Hold(true, false);
    inhibitor.Hold(true, true);
    inhibitor.Hold(false, false);
    inhibitor.Hold(true, true);
    EXPECT_FALSE(inhibitor.WaitSettled(50));
    {
        std::lock_guard lock(shared.Lock);
        EXPECT_TRUE(shared.Calls.empty());
        shared.Hang = false;
    }
    shared.Released.notify_all();
    ASSERT_TRUE(inhibitor.WaitSettled(WaitMs));
    std::lock_guard lock(shared.Lock);
    // Awake was taken by the hanging call; the shut-down inhibitor follows.
    EXPECT_EQ(shared.Calls, (std::vector<std::string>{"take awake", "take shutdown"}));
}

using mainwintest::TMainWindowTest;

// A session that ends while a job runs asks the operator first; without a
// run it ends without a question.
TEST_F(TMainWindowTest, LogoutWhileAJobRunsAsksFirst)
{
    ASSERT_TRUE(CreateConnectedWindow());
    LoadProgram(ShortMoves(400));
    EXPECT_TRUE(Window->SessionMayEnd(true));
    EXPECT_TRUE(Prompter.Asked.empty());

    Window->ActionStartExecute();
    ASSERT_TRUE(Loaded());
    ASSERT_EQ(GetRunState(), 1);
    EXPECT_FALSE(Window->SessionMayEnd(false));  // no one to ask: the session waits
    Prompter.Answers = {pbNo, pbYes};
    EXPECT_FALSE(Window->SessionMayEnd(true));
    EXPECT_TRUE(Window->SessionMayEnd(true));
    ASSERT_EQ(Prompter.Asked.size(), 2u);
    EXPECT_EQ(Prompter.Asked[0].Buttons, unsigned(pbYes | pbNo));
    StopAllRuns("");
    ASSERT_TRUE(mainwintest::WaitWithEvents([] { return GetRunStackCount() == 0; }));
}

}  // namespace
