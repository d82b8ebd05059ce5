// The NVxMxV2 pendant: NV MPG keys and the display record, the standard
// pendant's selector fields and emergency-stop edges, and the callbacks
// running with no lock of the driver held, so that a GUI thread sending to
// the board while the pendant waits for it cannot deadlock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "NVxMxV2Fixture.h"

namespace {

using namespace nvxtest;
using sim::THostCall;
using sim::TSimItem;

using NVxMxV2Pendant = TNVxMxV2Test;

TSimItem C9(uint8_t tag, TBytes value) { return {0xC9, tag, std::move(value)}; }
TBytes Code(uint32_t code) { return {0, 0, 0, 0, uint8_t(code), uint8_t(code >> 8), 0, 0}; }

const THostCall Stop = {"EmergencyStop", {1}, "MPG Emergency stop button activated."};

int Count(const std::vector<uint8_t>& commands, uint8_t command)
{
    return int(std::count(commands.begin(), commands.end(), command));
}

// Key sequences from the start (no axis, step 0): the selection they leave
// and the actions they call.
TEST_F(NVxMxV2Pendant, KeySequences)
{
    struct TCase
    {
        std::vector<uint8_t> Keys;
        uint8_t Axis;
        uint8_t Step;
        std::vector<THostCall> Calls;
    };
    const std::vector<TCase> cases = {
        {{3}, 0, 0, {}},
        {{3, 2}, 0xFF, 0, {}},
        {{3, 2, 2}, 5, 0, {}},
        {{2}, 5, 0, {}},
        {{3, 3, 3, 3, 3, 3}, 5, 0, {}},
        {{3, 3, 3, 3, 3, 3, 3}, 0xFF, 0, {}},
        {{5}, 0xFF, 1, {}},
        {{5, 5}, 0xFF, 2, {}},
        {{5, 5, 5}, 0xFF, 0, {}},
        {{8}, 0xFF, 0, {}},
        {{9}, 0xFF, 0, {}},
        {{7}, 0xFF, 0, {}},
        {{3, 3, 9}, 1, 0, {{"DivideAxisCoordinate", {1, 2}, ""}}},
        {{3, 8}, 0, 0, {{"ZeroAxisCoordinate", {0}, ""}}},
        {{2, 7}, 5, 0, {{"GotoAxisZero", {5}, ""}}},
        {{1}, 0xFF, 0, {{"RequestStart", {}, ""}}},
        {{4}, 0xFF, 0, {{"ToggleSpindle", {}, ""}}},
        {{10}, 0xFF, 0, {Stop}},
        {{0, 6, 11, 255}, 0xFF, 0, {}},
    };
    Host.AttachBoard(nullptr);  // each case has a driver of its own
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Keys));
        TDevNVxMxV2 driver(SmallHistory);
        driver.Pendant().SetMode(NVModeNVMpg);
        Host.ClearCalls();
        for (uint8_t key : c.Keys) {
            bool positions = false;
            bool inputs = false;
            driver.ProcessReport(StatusReport(KeyItem(key)), positions, inputs);
        }
        EXPECT_EQ(driver.Pendant().SelectedAxis(), c.Axis);
        EXPECT_EQ(driver.Pendant().SelectedStep(), c.Step);
        EXPECT_EQ(driver.Pendant().LastDisplay()[42], c.Axis);
        EXPECT_EQ(driver.Pendant().LastDisplay()[43], c.Step);
        EXPECT_EQ(Host.Calls(), c.Calls);
    }
}

// Keys act only in NV MPG mode.
TEST_F(NVxMxV2Pendant, KeysAreIgnoredInTheStandardModes)
{
    for (int mode : {0, 2, 3, 10}) {
        Driver.Pendant().SetMode(mode);
        Process(StatusReport(Join({KeyItem(1), KeyItem(3), KeyItem(10)})));
        EXPECT_EQ(Driver.Pendant().SelectedAxis(), 0xFF);
    }
    EXPECT_TRUE(Host.Calls().empty());
    EXPECT_EQ(Host.SentCount(), 0);
}

TEST_F(NVxMxV2Pendant, DisplayIsSentOnlyWhenItChanges)
{
    Driver.Pendant().SetMode(NVModeNVMpg);
    SpindleSettings.MaxSpeed = 20000;
    Host.SetPanelCoords({1.5, -2.25, 0.0004, 0, 0, 1e9});
    Host.SetSpindleValue(25000);
    Host.SetOutputFunction(ofSpindleCW, true);
    Host.SetInputPin(TNVxMxV2Pendant::DisplayInputPin, true);

    Driver.Poll();
    Driver.Poll();
    EXPECT_EQ(Board.Displays(), 1);
    EXPECT_EQ(Count(Board.Commands(), 0xDC), 2);
    auto display = Board.LastDisplay();
    EXPECT_EQ(Board.DisplayCoords(), (std::array<int32_t, 6>{1500, -2250, 0, 0, 0, INT32_MAX}));
    EXPECT_EQ(TBytes(display.begin(), display.begin() + 5), (TBytes{0xAC, 0x36, 0x00, 0x5A, 0x5A}));
    EXPECT_EQ(display[30], 1);
    EXPECT_EQ(display[32] | (display[33] << 8), 10000);
    EXPECT_EQ(display[36], 1);
    EXPECT_EQ(TBytes(display.begin() + 37, display.begin() + 42), (TBytes{0x64, 0x64, 0x64, 0x00, 0x00}));
    EXPECT_EQ(display[42], 0xFF);
    EXPECT_EQ(display[43], 0);
    EXPECT_EQ(TBytes(display.begin() + 44, display.end()),
              (TBytes{0x00, 0x00, 0x00, 0xCC, 0xCC, 0xCC, 0xCC, 0x0F, 0x00, 0x00, 0x00, 0xCC}));
    // The display frame: 60 bytes, 3A, sequence, 39, CA, the record.
    const auto sent = Host.Sent();
    EXPECT_EQ(sent[1].Data.size(), 60u);
    EXPECT_EQ(sent[1].Data[0], 0x3A);
    EXPECT_EQ(sent[1].Data[2], 0x39);

    Host.SetPanelCoords({1.5015, -2.25, 0.0004, 0, 0, 1e9});
    Driver.Poll();
    EXPECT_EQ(Board.Displays(), 2);
    EXPECT_EQ(Board.DisplayCoords()[0], 1501);
    EXPECT_TRUE(Board.ItemFrames().empty());  // no selection changed
}

// Each key that changes the selection sends the selection items, then the display.
TEST_F(NVxMxV2Pendant, SelectionFramesFollowTheKeys)
{
    Driver.Pendant().SetMode(NVModeNVMpg);
    struct TStepCase
    {
        uint8_t Key;
        std::vector<TSimItem> Items;
    };
    const std::vector<TStepCase> cases = {
        {3, {C9(0x27, {1}), C9(0x25, {0})}},  // X, from none
        {3, {C9(0x25, {1})}},  // Y
        {5, {C9(0x26, Code(6))}},  // step 1
        {5, {C9(0x26, Code(64))}},  // step 2
        {5, {C9(0x26, Code(1))}},  // step 0
        {2, {C9(0x25, {0})}},  // X
        {2, {C9(0x27, {0})}},  // none
        {2, {C9(0x27, {1}), C9(0x25, {5})}},  // C, from none
    };
    int displays = 0;
    for (const TStepCase& c : cases) {
        SCOPED_TRACE(int(c.Key));
        const size_t before = Board.ItemFrames().size();
        Process(StatusReport(KeyItem(c.Key)));
        const auto frames = Board.ItemFrames();
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back(), c.Items);
        EXPECT_EQ(Board.Displays(), ++displays);
        EXPECT_EQ(Board.LastDisplay()[42], Driver.Pendant().SelectedAxis());
        EXPECT_EQ(Board.LastDisplay()[43], Driver.Pendant().SelectedStep());
    }
    // A key that leaves the selection and the display as they were sends neither.
    Process(StatusReport(KeyItem(8)));
    EXPECT_EQ(Board.Displays(), displays);
}

// Standard pendant on board type 4: the axis field from input 17 (six bits),
// the step field above it from input 23.
TEST_F(NVxMxV2Pendant, StandardSelectorSendsSelectionFrames)
{
    Driver.Pendant().SetMode(NVModeStdEStopOpen);
    struct TCase
    {
        uint32_t Inputs;
        std::vector<TSimItem> Items;
    };
    const std::vector<TCase> cases = {
        {1u << 17, {C9(0x27, {1}), C9(0x25, {0})}},
        {(1u << 17) | (1u << 23), {C9(0x26, Code(6))}},
        {(1u << 18) | (1u << 24), {C9(0x25, {1}), C9(0x26, Code(64))}},
        {(1u << 18) | (1u << 20) | (1u << 24), {C9(0x25, {1})}},  // the lowest set bit wins
        {0, {C9(0x27, {0}), C9(0x26, Code(1))}},
        {(1u << 20) | (3u << 23), {C9(0x27, {1}), C9(0x25, {3}), C9(0x26, Code(6))}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Inputs);
        const size_t before = Board.ItemFrames().size();
        Process(StatusReport(InputsItem(c.Inputs)));
        const auto frames = Board.ItemFrames();
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back(), c.Items);
    }
    // Another input changing leaves the selection alone.
    const size_t before = Board.ItemFrames().size();
    Process(StatusReport(InputsItem((1u << 20) | (3u << 23) | (1u << 5))));
    EXPECT_EQ(Board.ItemFrames().size(), before);
    EXPECT_TRUE(Host.Calls().empty());
}

TEST_F(NVxMxV2Pendant, OtherBoardTypesMoveTheFields)
{
    Driver.Pendant().SetMode(NVModeStdNoEStop);
    Process(StatusReport(InfoItem(9, 0, 848)));  // axis field from input 7, four bits
    Process(StatusReport(InputsItem(1u << 9)));
    EXPECT_EQ(Board.ItemFrames().back(), (std::vector<TSimItem>{C9(0x27, {1}), C9(0x25, {2})}));
    Process(StatusReport(InputsItem((1u << 9) | (1u << 12))));
    EXPECT_EQ(Board.ItemFrames().back(), (std::vector<TSimItem>{C9(0x26, Code(64))}));
}

// Emergency stop once on the rising edge of input 0, one CE on the falling edge.
TEST_F(NVxMxV2Pendant, EmergencyStopEdges)
{
    struct TCase
    {
        int Mode;
        bool Acts;
    };
    for (const TCase& c : {TCase{2, true}, TCase{3, true}, TCase{10, true}, TCase{0, false}}) {
        SCOPED_TRACE(c.Mode);
        TDevNVxMxV2 driver(SmallHistory);
        driver.Pendant().SetMode(c.Mode);
        Host.AttachBoard(nullptr);
        Host.ClearCalls();
        Host.ClearSent();
        for (uint32_t inputs : {0u, 1u, 1u, 3u, 1u, 0u, 0u}) {
            bool positions = false;
            bool changed = false;
            driver.ProcessReport(StatusReport(InputsItem(inputs)), positions, changed);
        }
        EXPECT_EQ(Host.Calls(), c.Acts ? std::vector<THostCall>{Stop} : std::vector<THostCall>{});
        int released = 0;
        for (const sim::TSentReport& report : Host.Sent())
            released += report.Data == TBytes{0x02, report.Data[1], 0x01, 0xCE};
        EXPECT_EQ(released, c.Acts ? 1 : 0);
    }
}

// ---- the callbacks hold no lock of the driver ------------------------------

// How long a callback waits for the GUI thread before it calls the wait a
// deadlock. Only a failing test waits this long.
constexpr auto DeadlockGuard = std::chrono::seconds(10);

// A host whose Start waits until the GUI thread has handled it (as the
// synchronous window message does) and whose emergency stop takes the run
// lock (as the runner's stop does); both give up after the deadlock guard
// and remember it.
class TWaitingHost final : public IDeviceHost
{
public:
    TWaitingHost() : FPrevious(GetDeviceHost()) { SetDeviceHost(this); }
    ~TWaitingHost() override { SetDeviceHost(FPrevious); }

    void RequestStart() override
    {
        std::unique_lock lock(FLock);
        ++FEntered;
        ++FStartsWaiting;
        FChanged.notify_all();
        if (!FChanged.wait_for(lock, DeadlockGuard, [this] { return FServed >= FEntered; }))
            FTimedOut = true;
    }
    // The run lock, as a flag under the host's own lock.
    void EmergencyStop(std::string_view, bool) override
    {
        std::unique_lock lock(FLock);
        ++FEntered;
        FChanged.notify_all();
        if (!FChanged.wait_for(lock, DeadlockGuard, [this] { return !FRunLockHeld; }))
            FTimedOut = true;
        ++FServed;
    }

    // The GUI thread takes and releases the run lock.
    void HoldRunLock()
    {
        std::lock_guard lock(FLock);
        FRunLockHeld = true;
    }
    void ReleaseRunLock()
    {
        std::lock_guard lock(FLock);
        FRunLockHeld = false;
        FChanged.notify_all();
    }

    // The GUI thread handles every Start waiting now.
    void Serve()
    {
        std::lock_guard lock(FLock);
        FServed += FStartsWaiting;
        FStartsWaiting = 0;
        FChanged.notify_all();
    }
    bool WaitEntered(int count)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, DeadlockGuard, [&] { return FEntered >= count; });
    }
    bool TimedOut()
    {
        std::lock_guard lock(FLock);
        return FTimedOut;
    }
    int Entered()
    {
        std::lock_guard lock(FLock);
        return FEntered;
    }

    void StepJogAxis(int, int, int) override {}
    bool GetMainPanelCoords(std::array<double, 6>& coords) override
    {
        coords = {double(Entered()), 0, 0, 0, 0, 0};
        return true;
    }
    bool GetOutputFunction(int) override { return false; }
    int GetSpindleValue() override { return 0; }
    bool GetInputPin(int) override { return false; }
    void ZeroAxisCoordinate(int) override {}
    void ToggleSpindle() override {}
    void DivideAxisCoordinate(int, int) override {}
    void GotoAxisZero(int) override {}

private:
    IDeviceHost* FPrevious;
    std::mutex FLock;
    std::condition_variable FChanged;
    int FEntered = 0;
    int FServed = 0;
    int FStartsWaiting = 0;
    bool FTimedOut = false;
    bool FRunLockHeld = false;
};

// Start on the reader thread waits for the GUI thread, which first sends to
// the board (spindle, a whole Connect, a poll): the send lock is free, so the
// GUI gets through and then handles the Start.
TEST_F(NVxMxV2Pendant, StartKeyWaitingForTheGuiDoesNotBlockItsSends)
{
    DeviceSettings.DeviceMode = NVModeNVMpg;  // for the GUI's Connect
    Driver.Pendant().SetMode(NVModeNVMpg);
    Board.SetSilent(true);
    TWaitingHost gui;
    std::thread reader([this] { Process(StatusReport(KeyItem(TNVxMxV2Pendant::keyStart))); });
    ASSERT_TRUE(gui.WaitEntered(1));
    Driver.SetSpindlePwm(25000);
    Driver.Connect(ReadConnectSettings());
    Driver.Poll();
    gui.Serve();
    reader.join();
    EXPECT_FALSE(gui.TimedOut()) << "the reader held a lock the GUI thread needed";
}

// The emergency stop takes the run lock; a GUI thread holding it while it
// sends must not find the send lock held by the stop.
TEST_F(NVxMxV2Pendant, EmergencyStopWaitingForTheRunLockDoesNotBlockSends)
{
    struct TCase
    {
        int Mode;
        TBytes Report;
    };
    const std::vector<TCase> cases = {
        {NVModeNVMpg, StatusReport(KeyItem(TNVxMxV2Pendant::keyEmergencyStop))},
        {NVModeStdEStopOpen, StatusReport(InputsItem(1))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        Driver.Pendant().SetMode(c.Mode);
        TWaitingHost gui;
        gui.HoldRunLock();
        std::thread reader([this, &c] { Process(c.Report); });
        ASSERT_TRUE(gui.WaitEntered(1));
        Driver.SetSpindlePwm(1000);
        Driver.Poll();
        gui.ReleaseRunLock();
        reader.join();
        EXPECT_FALSE(gui.TimedOut()) << "the stop held a lock the GUI thread needed";
    }
}

// Keys on the reader thread, polls on the status-poll thread and sends on the
// GUI thread, all at once: no deadlock, every frame whole (the board checks
// the sequence), and no selection change lost. Run under ThreadSanitizer too.
TEST_F(NVxMxV2Pendant, KeysPollsAndGuiSendsRace)
{
    Driver.Pendant().SetMode(NVModeNVMpg);
    Host.SetPanelCoords({1, 2, 3, 0, 0, 0});
    TWaitingHost gui;
    constexpr int Rounds = 150;
    std::atomic<bool> readerDone{false};
    std::atomic<bool> pollerDone{false};

    int nextAxisKeys = 0;
    int nextStepKeys = 0;
    int starts = 0;
    std::vector<uint8_t> keys;
    for (int round = 0; round < Rounds; ++round) {
        const uint8_t key = round % 5 == 4 ? TNVxMxV2Pendant::keyStart
            : round % 2 == 0               ? TNVxMxV2Pendant::keyNextAxis
                                           : TNVxMxV2Pendant::keyNextStep;
        keys.push_back(key);
        nextAxisKeys += key == TNVxMxV2Pendant::keyNextAxis;
        nextStepKeys += key == TNVxMxV2Pendant::keyNextStep;
        starts += key == TNVxMxV2Pendant::keyStart;
    }

    std::thread reader([&] {
        for (uint8_t key : keys)
            Process(StatusReport(Join({KeyItem(key), InputsItem(key)})));
        readerDone = true;
    });
    std::thread poller([&] {
        while (!readerDone)
            Driver.Poll();
        pollerDone = true;
    });
    for (int value = 0; !readerDone || !pollerDone; value = (value + 997) % 50000) {
        Driver.SetSpindlePwm(value);
        Driver.SetOutput(1 + value % 32, value % 2 == 0);
        gui.Serve();
    }
    reader.join();
    poller.join();

    EXPECT_FALSE(gui.TimedOut());
    EXPECT_EQ(gui.Entered(), starts);
    // Next axis runs none, X..C, none: a cycle of seven; next step a cycle of three.
    const int axisPlace = nextAxisKeys % 7;
    const uint8_t axis = axisPlace == 0 ? 0xFF : uint8_t(axisPlace - 1);
    const uint8_t step = uint8_t(nextStepKeys % 3);
    EXPECT_EQ(Driver.Pendant().SelectedAxis(), axis);
    EXPECT_EQ(Driver.Pendant().SelectedStep(), step);
    Driver.Poll();
    EXPECT_EQ(Board.LastDisplay()[42], axis);
    EXPECT_EQ(Board.LastDisplay()[43], step);
}

}  // namespace
