// The reader thread never waits for the main window: while the window is
// busy with a Start request (loading a big program takes seconds), an
// emergency-stop input that follows is handled at once. The window stand-in
// answers a blocking request only when the test lets it, so a reaction that
// waited for it would never finish.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "JogTestSupport.h"
#include "machine/io/MachineIO.h"

namespace {

using namespace jogtest;

constexpr int StartPin = 2;
constexpr int EmergencyPin = 3;
constexpr int SpindlePin = 1;
constexpr int ActionStart = 21;

// A main window whose GUI thread is busy until Release.
class TBusyWindow
{
public:
    bool Post(int code)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FPosted.push_back(code);
        return true;
    }

    // A blocking request: returns only once the window is free again.
    bool Send(int code)
    {
        std::unique_lock<std::mutex> lock(FLock);
        FFree.wait(lock, [this] { return FReleased; });
        FPosted.push_back(code);
        return true;
    }

    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FReleased = true;
        }
        FFree.notify_all();
    }

    std::vector<int> Posted() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FPosted;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FFree;
    bool FReleased = false;
    std::vector<int> FPosted;
};

class BusyWindow : public TJogTest
{
protected:
    void SetUp() override
    {
        TJogTest::SetUp();
        TMachineWindow links = GetMachineWindow();
        links.SendCncAction = [this](int code) { return Window.Send(code); };
        links.PostCncAction = [this](int code) { return Window.Post(code); };
        SetMachineWindow(std::move(links));
    }

    void TearDown() override
    {
        Window.Release();
        if (Reader.joinable())
            Reader.join();
        TJogTest::TearDown();
    }

    TBusyWindow Window;
    std::thread Reader;
};

TEST_F(BusyWindow, AnEmergencyStopAfterStartIsHandledWhileTheWindowIsBusy)
{
    AssignInputPin(ifStart, StartPin);
    AssignInputPin(ifEmergencyStop, EmergencyPin);
    AssignOutput(ofSpindle, SpindlePin);
    SetOutputFunction(ofSpindle, true);
    SetJogSpeed(1500);
    JogAxis(axX, 1);
    ASSERT_NE(Axis(axX).TargetVelocity, 0.0);

    // The reader thread: the Start button, then the emergency stop. A reader
    // that waits for the window runs on until TearDown frees it, after this
    // body: it holds its progress itself.
    auto handled = std::make_shared<std::atomic<int>>(0);
    Reader = std::thread([this, handled] {
        Driver.SetInput(StartPin, true);
        HandleInputChanges();
        *handled = 1;
        Driver.SetInput(EmergencyPin, true);
        HandleInputChanges();
        *handled = 2;
    });
    // The window never got free meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return handled->load() == 2; }, 5000)) << "the reader waited for the window";
    EXPECT_EQ(Window.Posted(), std::vector<int>{ActionStart}) << "Start was posted, not dropped";
    EXPECT_FALSE(Driver.GetOutput(SpindlePin));
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
    EXPECT_EQ(Axis(axX).CurrentVelocity, 0.0);
}

}  // namespace
