// The driver test harness at work: a minimal test-double driver built from the
// shared plumbing, its board simulator on TBoardSimulator, and the recording
// host in place of the machine layer. Each family's driver tests follow the
// same pattern with the family's own simulator.
//
// The test double's protocol (report id 0):
//   to the board   byte 0 command, byte 1 sequence (uint8, one per report)
//     01 poll          bytes 2-5 outputs (uint32)
//     02 motion        byte 2 tick count (at most 4), bytes 3.. per tick X, Y (int16)
//     03 set position  bytes 2-25 six int32 positions
//   from the board (status, 31 bytes)
//     byte 0 A5, bytes 1-2 inputs (pin n = bit n - 1, pins 1..16),
//     bytes 3-26 six int32 positions, bytes 27-28 handwheel counter (int16),
//     byte 29 axis selected for the handwheel, byte 30 not used

#include <gtest/gtest.h>

#include <thread>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "sim/SimBoard.h"
#include "sim/SimHost.h"

namespace {

constexpr uint8_t CmdPoll = 0x01;
constexpr uint8_t CmdMotion = 0x02;
constexpr uint8_t CmdSetPosition = 0x03;
constexpr uint8_t StatusMark = 0xA5;
constexpr int StatusLength = 31;
constexpr int DoubleTicksPerPacket = 4;
constexpr TInputPins DoublePins = {1, 16};
constexpr int RawHandwheel = 27;  // the handwheel counter and axis are kept in Raw at their report offsets

class TDevTestDouble final : public TBaseDevice
{
public:
    // A status is one report of StatusLength bytes or more; a change of the
    // handwheel bytes is stored as a new record.
    static constexpr TDeviceCapabilities Family{
        .Status = {.Length = StatusLength, .Placed = false, .InputBytes = {{{RawHandwheel, 3}}}}};

    TDevTestDouble() : TBaseDevice(Family, 1000) {}

    TPacketFigures PacketFigures() override { return {.TicksPerPacket = DoubleTicksPerPacket}; }

    bool Poll() override
    {
        TLockGuard lock(FSendLock);
        TReportBuilder<MaxReportPayload> report;
        report.U8(CmdPoll).U8(FSequence.Next()).U32(FOutputs.load());
        DeviceSendReport(report.Report());
        return true;
    }

    bool SetOutput(int pin, bool on) override
    {
        if (pin < 1 || pin > 32)
            return false;
        uint32_t bit = 1u << (pin - 1);
        if (on)
            FOutputs |= bit;
        else
            FOutputs &= ~bit;
        return true;
    }

    bool SetPosition(const TMotorPosition& position) override
    {
        TLockGuard lock(FSendLock);
        TReportBuilder<MaxReportPayload> report;
        report.U8(CmdSetPosition).U8(FSequence.Next());
        for (int32_t steps : position)
            report.I32(steps);
        DeviceSendReport(report.Report());
        return true;
    }

    bool SendMotion(const TPacketTicks& ticks, int count) override
    {
        TLockGuard lock(FSendLock);
        int used = std::clamp(count, 0, DoubleTicksPerPacket);
        TReportBuilder<MaxReportPayload> report;
        report.U8(CmdMotion).U8(FSequence.Next()).U8(uint8_t(used));
        for (int i = 0; i < used; ++i)
            report.I16(ticks[size_t(i)].Steps[0]).I16(ticks[size_t(i)].Steps[1]);
        return DeviceSendReport(report.Report());
    }

    bool GetPosition(TMotorPosition& position) override { return FHistory.GetPosition(position); }
    bool GetInput(int pin) override { return FHistory.GetInput(DoublePins, pin); }
    bool FindInputState(int pin, bool state, TMotorPosition& position) override
    {
        return FHistory.FindInputState(DoublePins, pin, state, position);
    }

protected:
    bool ReadStatus(TStatusReport& status) override
    {
        const TReportReader& report = status.Bytes;
        if (report.U8(0) != StatusMark)
            return false;
        TDeviceStatus candidate;
        candidate.Inputs = report.U16(1);
        for (int axis = 0; axis < MotorAxisCount; ++axis)
            candidate.Position[size_t(axis)] = report.I32(3 + 4 * axis);
        report.CopyTo(RawHandwheel, std::span(candidate.Raw).subspan(RawHandwheel, 3));
        status.Record = candidate;
        return true;
    }

    TStatusChange StatusRules(const TStatusReport& status) override
    {
        if (status.HasPrevious) {
            TReportReader now(status.Record.Raw);
            TReportReader before(status.Previous.Raw);
            int steps = now.I16(RawHandwheel) - before.I16(RawHandwheel);
            if (steps != 0)
                DeviceStepJog(now.U8(RawHandwheel + 2), steps, 1);
        }
        return status.Change;
    }

private:
    TReentrantLock FSendLock;  // keeps sequence numbers in send order
    TSequenceCounter<uint8_t> FSequence;
    std::atomic<uint32_t> FOutputs{0};
};

// The board: counts steps, keeps outputs, answers every poll with a status
// report, and rejects what the real board would not take.
class TTestBoard final : public sim::TBoardSimulator
{
public:
    TMotorPosition Position()
    {
        auto state = LockState();
        return FPosition;
    }
    uint32_t Outputs()
    {
        auto state = LockState();
        return FOutputs;
    }

    void SetInputs(uint16_t inputs)
    {
        auto state = LockState();
        FInputs = inputs;
    }

    // The operator turns the handwheel; the board reports it at once.
    void TurnHandwheel(int axis, int16_t clicks)
    {
        auto state = LockState();
        FHandwheelAxis = uint8_t(axis);
        FHandwheel = int16_t(FHandwheel + clicks);
        AnswerStatus();
    }

protected:
    void Decode(uint8_t reportId, const TReportReader& report) override
    {
        if (reportId != 0)
            return Fail("report id " + std::to_string(reportId));
        if (report.Size() != OutputReportLength())
            return Fail("not padded to the report length");
        uint8_t sequence = report.U8(1);
        if (FSeenAny && sequence != uint8_t(FLastSequence + 1))
            Fail("sequence " + std::to_string(sequence) + " after " + std::to_string(FLastSequence));
        FSeenAny = true;
        FLastSequence = sequence;
        switch (report.U8(0)) {
        case CmdPoll:
            FOutputs = report.U32(2);
            AnswerStatus();
            break;
        case CmdMotion: {
            int count = report.U8(2);
            if (count > DoubleTicksPerPacket)
                return Fail("motion with " + std::to_string(count) + " ticks");
            for (int i = 0; i < count; ++i) {
                FPosition[0] += report.I16(3 + 4 * i);
                FPosition[1] += report.I16(5 + 4 * i);
            }
            break;
        }
        case CmdSetPosition:
            for (int axis = 0; axis < MotorAxisCount; ++axis)
                FPosition[size_t(axis)] = report.I32(2 + 4 * axis);
            break;
        default: Fail("unknown command " + std::to_string(report.U8(0)));
        }
    }

private:
    void AnswerStatus()
    {
        TReportBuilder<StatusLength> status(StatusLength);
        status.U8(StatusMark).U16(FInputs);
        for (int32_t steps : FPosition)
            status.I32(steps);
        status.I16(FHandwheel).U8(FHandwheelAxis);
        auto bytes = status.Report();
        Answer(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    TMotorPosition FPosition{};
    uint32_t FOutputs = 0;
    uint16_t FInputs = 0;
    int16_t FHandwheel = 0;
    uint8_t FHandwheelAxis = 0;
    bool FSeenAny = false;
    uint8_t FLastSequence = 0;
};

class Harness : public testing::Test
{
protected:
    Harness() { host.AttachBoard(&board); }

    sim::TRecordingHost host;
    TTestBoard board;
    TDevTestDouble driver;
};

TEST_F(Harness, PollAndStatusRoundTrip)
{
    board.SetInputs(0x0005);
    driver.SetOutput(2, true);
    ASSERT_TRUE(driver.Poll());

    auto sent = host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Data, (std::vector<uint8_t>{CmdPoll, 0, 0x02, 0, 0, 0}));
    EXPECT_EQ(board.Outputs(), 0x2u);

    // The answer waits until the test hands it over, as a reader would.
    EXPECT_EQ(board.PendingAnswers(), 1);
    sim::TSimDelivery delivery = board.Deliver(driver);
    EXPECT_EQ(delivery.Reports, 1);
    EXPECT_TRUE(delivery.PositionsChanged);
    EXPECT_TRUE(delivery.InputsChanged);
    EXPECT_TRUE(driver.GetInput(1));
    EXPECT_FALSE(driver.GetInput(2));
    EXPECT_TRUE(driver.GetInput(3));

    // The same status again changes nothing.
    driver.Poll();
    delivery = board.Deliver(driver);
    EXPECT_EQ(delivery.Reports, 1);
    EXPECT_FALSE(delivery.PositionsChanged || delivery.InputsChanged);
    EXPECT_TRUE(board.Errors().empty()) << testing::PrintToString(board.Errors());
}

TEST_F(Harness, MotionMovesTheBoardAndThePositionComesBack)
{
    TPacketTicks ticks{};
    ticks[0].Steps = {3, -1, 0, 0, 0, 0};
    ticks[1].Steps = {-300, 2, 0, 0, 0, 0};
    ticks[4].Steps = {999, 999, 0, 0, 0, 0};  // beyond the count: not sent
    ASSERT_TRUE(driver.SendMotion(ticks, 2));
    EXPECT_EQ(host.Sent().back().Data,
              (std::vector<uint8_t>{CmdMotion, 0, 2, 0x03, 0x00, 0xFF, 0xFF, 0xD4, 0xFE, 0x02, 0x00}));
    EXPECT_EQ(board.Position(), (TMotorPosition{-297, 1, 0, 0, 0, 0}));

    board.SetAutoDeliver(&driver);
    driver.Poll();
    TMotorPosition position{};
    ASSERT_TRUE(driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{-297, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(board.Errors().empty()) << testing::PrintToString(board.Errors());
}

TEST_F(Harness, SetPositionAndProbeHistory)
{
    board.SetAutoDeliver(&driver);
    driver.SetPosition({100, 200, 0, 0, 0, 0});
    driver.Poll();
    board.SetInputs(0x0001);  // the probe touches at X 100
    driver.Poll();
    TPacketTicks ticks{};
    ticks[0].Steps = {5, 0, 0, 0, 0, 0};
    driver.SendMotion(ticks, 1);
    driver.Poll();
    TMotorPosition position{};
    ASSERT_TRUE(driver.FindInputState(1, false, position));
    EXPECT_EQ(position[0], 100);
    ASSERT_TRUE(driver.GetPosition(position));
    EXPECT_EQ(position[0], 105);
    EXPECT_TRUE(board.Errors().empty()) << testing::PrintToString(board.Errors());
}

TEST_F(Harness, HandwheelReachesTheHostAsJogSteps)
{
    board.SetAutoDeliver(&driver);
    driver.Poll();  // first status: no previous counter, no steps
    board.TurnHandwheel(2, 5);
    board.TurnHandwheel(2, -2);
    EXPECT_EQ(host.Calls(),
              (std::vector<sim::THostCall>{{"StepJogAxis", {2, 5, 1}, ""}, {"StepJogAxis", {2, -2, 1}, ""}}));
}

TEST_F(Harness, SimulatorCatchesProtocolFaults)
{
    const uint8_t poll[] = {CmdPoll, 7, 0, 0, 0, 0};
    board.Receive(0, poll);
    const uint8_t gap[] = {CmdPoll, 9, 0, 0, 0, 0};
    board.Receive(0, gap);
    const uint8_t unknown[] = {0x7F, 10};
    board.Receive(0, unknown);
    board.Receive(0, unknown, false);  // no zero fill: too short for the board
    EXPECT_EQ(board.Errors(),
              (std::vector<std::string>{"report 1: sequence 9 after 7", "report 2: unknown command 127",
                                        "report 3: not padded to the report length"}));
}

TEST_F(Harness, DriverIgnoresMalformedReports)
{
    board.QueueAnswer({});  // empty read
    board.QueueAnswer({StatusMark, 1, 0, 5});  // cut short
    board.QueueAnswer(std::vector<uint8_t>(255, 0xA5));  // longest read: positions of A5 bytes
    board.QueueAnswer({0x00, 0xFF, 0xFF});  // not a status report
    sim::TSimDelivery delivery = board.Deliver(driver);
    EXPECT_EQ(delivery.Reports, 4);
    TMotorPosition position{};
    ASSERT_TRUE(driver.GetPosition(position));
    EXPECT_EQ(position[0], int32_t(0xA5A5A5A5));
}

TEST_F(Harness, NoDeviceOpenMeansNothingReachesTheBoard)
{
    host.SetWriteMode(sim::TSimWriteMode::NotConnected);
    TPacketTicks ticks{};
    EXPECT_FALSE(driver.SendMotion(ticks, 1));
    driver.Poll();
    EXPECT_EQ(board.ReceivedCount(), 0);
    EXPECT_EQ(host.FailedWrites(), 2);
}

TEST_F(Harness, BaseObjectThroughTheHarness)
{
    TBaseDevice base;
    board.SetAutoDeliver(&base);
    EXPECT_FALSE(base.Poll());
    EXPECT_FALSE(base.SetPosition({1, 1, 1, 1, 1, 1}));
    EXPECT_FALSE(base.SendMotion(TPacketTicks{}, 1));
    EXPECT_EQ(host.SentCount(), 0);
    board.SetAutoDeliver(nullptr);

    board.TurnHandwheel(0, 3);
    sim::TSimDelivery delivery = board.Deliver(base);
    EXPECT_EQ(delivery.Reports, 1);
    EXPECT_FALSE(delivery.PositionsChanged || delivery.InputsChanged);
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(Harness, ThreadsSendingAtOnceKeepTheSequence)
{
    board.SetAutoDeliver(&driver);
    auto polls = [this] {
        for (int i = 0; i < 300; ++i)
            driver.Poll();
    };
    std::thread statusPoll(polls);
    TPacketTicks ticks{};
    ticks[0].Steps = {1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 300; ++i)
        driver.SendMotion(ticks, 1);
    statusPoll.join();
    EXPECT_EQ(board.ReceivedCount(), 600);
    EXPECT_EQ(board.Position()[0], 300);
    EXPECT_TRUE(board.Errors().empty()) << testing::PrintToString(board.Errors());
}

TEST(BoardSimulator, PlugsIntoAHidBackendThroughIdPrefixedReportsAndASink)
{
    TTestBoard board;
    std::vector<std::vector<uint8_t>> reads;
    board.SetAnswerSink([&reads](std::vector<uint8_t> report) { reads.push_back(std::move(report)); });
    std::vector<uint8_t> written(65, 0);  // report id 0, then 64 bytes as the backend writes them
    written[1] = CmdPoll;
    board.ReceiveWithId(written);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].size(), size_t(StatusLength));
    EXPECT_EQ(reads[0][0], StatusMark);
    EXPECT_EQ(board.PendingAnswers(), 0);
    board.ReceiveWithId({});
    EXPECT_EQ(board.Errors(), (std::vector<std::string>{"empty write (no report id)"}));
}

}  // namespace
