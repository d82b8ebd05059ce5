// The WiXHC driver: its 50-byte frames byte by byte (sequence, checksum,
// every command), read back by the simulated controller, and the decoding of
// its status reports: big-endian fields, power messages, re-initialisation
// (rate-limited, never while motion is queued, the position given back), and
// the saved position sent while the controller reports zeros.

#include <gtest/gtest.h>

#include "FamilyFixture.h"
#include "devices/WixhcDriver.h"
#include "sim/SimWiXHC.h"

namespace {

using namespace familytest;
using sim::TLogLine;
using sim::TSimWiXHC;

const TLogLine PowerConnected{"Power supply connected to the controller!", lkInformation, true};
const TLogLine PowerMissing{"Please connect the power supply to the controller!", lkError, true};

// A 50-byte frame: sequence, then the given bytes at their offsets, then the
// checksum.
TBytes Frame(uint8_t sequence, std::initializer_list<std::pair<int, uint8_t>> bytes)
{
    TBytes frame(50, 0);
    frame[0] = sequence;
    for (const auto& [offset, value] : bytes)
        frame[size_t(offset)] = value;
    uint8_t sum = 0;
    for (int i = 0; i < 49; ++i)
        sum = uint8_t(sum + frame[size_t(i)]);
    frame[49] = sum;
    return frame;
}

using WiXHC = TFamilyTest<TDevWiXHC, TSimWiXHC>;

TEST_F(WiXHC, FixedFigures)
{
    EXPECT_EQ(Driver.GetTicksPerPacket(), 3);
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 32766);
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 12.0);
    std::vector<TOption> offered;
    EXPECT_TRUE(Driver.EnumPulseWidths(Collect(offered)));
    EXPECT_EQ(Driver.EnumPulsePeriods(0, Collect(offered)), 0);
    EXPECT_EQ(Driver.EnumDeviceModes(0, Collect(offered)), 0);
    EXPECT_TRUE(offered.empty());
    EXPECT_TRUE(Driver.SetPulseWidth(3));
    EXPECT_TRUE(Driver.SetPulsePeriod(7));
    EXPECT_TRUE(Driver.EndOfMotion());
    EXPECT_TRUE(Driver.Poll());
    EXPECT_EQ(Host.SentCount(), 0);
}

TEST_F(WiXHC, ConnectSendsTheFiveInitialisationFrames)
{
    Driver.SetStepInvert(0, true);
    Driver.SetDirInvert(2, true);
    Driver.SetDirInvert(5, true);
    EXPECT_FALSE(Driver.SetDirInvert(6, true));
    EXPECT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Driver.ConnectionState(), wixConnected);
    const std::vector<TBytes> expected = {
        Frame(1, {{1, 0x04}}),
        Frame(2, {{1, 0xA0}}),
        Frame(3, {{1, 0xCA}, {6, 3}, {10, 3}, {14, 3}, {18, 3}, {22, 3}, {26, 3}}),
        Frame(4, {{1, 0xC8}, {6, 0xDF}, {18, 0x10}, {19, 0x32}, {26, 0x07}, {27, 0x80}}),
        Frame(5, {{1, 0xB1}, {6, 0x21}, {7, 0x08}}),  // X step (bit 0), Z dir (bit 5), C dir (bit 11)
    };
    EXPECT_EQ(TakeSent(), expected);
    EXPECT_EQ(expected[0][49], 0x05);  // 01h + 04h
    EXPECT_TRUE(Board.Initialised());
    EXPECT_EQ(Board.InvertBits(), 0x0821);
}

TEST_F(WiXHC, SequenceSkipsA5AndWraps)
{
    std::vector<uint8_t> sequences;
    for (int i = 0; i < 300; ++i) {
        Driver.SetOutput(1, i % 2 == 0);
        sequences.push_back(TakeSent().at(0)[0]);
    }
    EXPECT_EQ(sequences[0], 1);
    for (size_t i = 1; i < sequences.size(); ++i) {
        EXPECT_NE(sequences[i], 0xA5);
        if (sequences[i - 1] == 0xA4)
            EXPECT_EQ(sequences[i], 0xA6);
        else if (sequences[i - 1] == 0xFF)
            EXPECT_EQ(sequences[i], 0x00);
        else
            EXPECT_EQ(sequences[i], uint8_t(sequences[i - 1] + 1));
    }
    EXPECT_EQ(Board.Sequences().size(), 300u);
}

TEST_F(WiXHC, OutputsSpindleAndPositionFrames)
{
    EXPECT_TRUE(Driver.SetOutput(1, true));
    EXPECT_TRUE(Driver.SetOutput(16, true));
    EXPECT_FALSE(Driver.SetOutput(0, true));
    EXPECT_FALSE(Driver.SetOutput(17, true));
    EXPECT_TRUE(Driver.SetSpindlePwm(25000));
    EXPECT_TRUE(Driver.SetSpindlePwm(40000));  // 40000 × 65535 passes 2^31
    EXPECT_TRUE(Driver.SetPosition({1, -1, 0x01020304, 0, 0, -2}));
    const std::vector<TBytes> expected = {
        Frame(1, {{1, 0xAF}, {6, 0xFE}, {7, 0xFF}}),
        Frame(2, {{1, 0xAF}, {6, 0xFE}, {7, 0x7F}}),
        Frame(3, {{1, 0xB0}, {6, 50}, {10, 0xFF}, {11, 0x7F}}),  // 32767
        Frame(4, {{1, 0xB0}, {6, 80}, {10, 0xCC}, {11, 0xCC}}),  // 52428
        Frame(5,
              {{1, 0xA0},
               {6, 1},
               {10, 0xFF},
               {11, 0xFF},
               {12, 0xFF},
               {13, 0xFF},
               {14, 0x04},
               {15, 0x03},
               {16, 0x02},
               {17, 0x01},
               {26, 0xFE},
               {27, 0xFF},
               {28, 0xFF},
               {29, 0xFF}}),
    };
    EXPECT_EQ(TakeSent(), expected);
    EXPECT_EQ(Board.OutputWord(), 0x8001);
    EXPECT_EQ(Board.SpindlePercent(), 80);
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{1, -1, 0x01020304, 0, 0, -2}));

    Host.SetWriteMode(sim::TSimWriteMode::Failing);
    EXPECT_FALSE(Driver.SetOutput(2, true));
    EXPECT_FALSE(Driver.SetSpindlePwm(1));
    EXPECT_TRUE(Driver.SetPosition({}));
}

TEST_F(WiXHC, MotionFrameCarriesThreeTickBlocks)
{
    TPacketTicks ticks{};
    ticks[0].Steps = {1, -1, 32766, -32766, 0, 2};
    ticks[1].Steps = {3, 0, 0, 0, 0, 0};
    ticks[2].Steps = {7, 7, 7, 7, 7, 7};  // past the count: not sent
    EXPECT_TRUE(Driver.SendMotion(ticks, 2));
    const TBytes expected = Frame(1,
                                  {{1, 0x69},
                                   {5, 1},
                                   {7, 0xFF},
                                   {8, 0xFF},
                                   {9, 0xFE},
                                   {10, 0x7F},
                                   {11, 0x02},
                                   {12, 0x80},
                                   {15, 2},
                                   {17, 0x69},
                                   {21, 3},
                                   {33, 0x69}});
    EXPECT_EQ(TakeSent(), std::vector<TBytes>{expected});
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{4, -1, 32766, -32766, 0, 2}));
    Host.SetWriteMode(sim::TSimWriteMode::NotConnected);
    EXPECT_FALSE(Driver.SendMotion(ticks, 3));
}

TEST_F(WiXHC, StatusFieldsAreBigEndianAndLengthsOutsideAStatusAreIgnored)
{
    Driver.Connect(ReadConnectSettings());
    Board.SetAxisCounters({0x01020304, -2, 3, -4, 5, -6});
    Board.SetInputPin(0, true);
    Board.SetInputPin(15, true);
    const auto first = Report();
    EXPECT_TRUE(first.PositionsChanged && first.InputsChanged);
    TMotorPosition position;
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{0x01020304, -2, 3, -4, 5, -6}));
    EXPECT_TRUE(Driver.GetInput(0));
    EXPECT_TRUE(Driver.GetInput(15));
    EXPECT_FALSE(Driver.GetInput(1));
    EXPECT_FALSE(Driver.GetInput(16));
    EXPECT_EQ(Driver.ConnectionState(), wixReady);

    Board.SetAxisCounters({1, 1, 1, 1, 1, 1});
    TBytes report = Board.StatusReport();
    report.push_back(0);  // 40 bytes
    EXPECT_FALSE(Digest(report).PositionsChanged);
    report.resize(35);
    EXPECT_FALSE(Digest(report).PositionsChanged);
    report.resize(36);
    EXPECT_TRUE(Digest(report).PositionsChanged);

    // Bytes the driver keeps without interpreting them change nothing.
    report = Board.StatusReport();
    report[0] ^= 0xFF;
    report[31] ^= 0xFF;
    report[34] ^= 0xFF;
    const auto same = Digest(report);
    EXPECT_FALSE(same.PositionsChanged || same.InputsChanged);
}

TEST_F(WiXHC, PowerMessagesOnEveryChangeOfThePowerFlag)
{
    Driver.Connect(ReadConnectSettings());
    Board.SetAxisCounters({1, 0, 0, 0, 0, 0});
    Report();
    EXPECT_EQ(Log.Take(), std::vector<TLogLine>{PowerConnected});
    Report();
    EXPECT_TRUE(Log.Take().empty());
    Board.SetPowerMissing(true);
    const auto lost = Report();
    EXPECT_TRUE(lost.InputsChanged);
    EXPECT_EQ(Log.Take(), std::vector<TLogLine>{PowerMissing});
    EXPECT_TRUE(Driver.IsEmergencyStop());
    Board.SetPowerMissing(false);
    Report();
    EXPECT_EQ(Log.Take(), std::vector<TLogLine>{PowerConnected});
    EXPECT_FALSE(Driver.IsEmergencyStop());

    // Disconnect forgets the history: the next report counts as new.
    EXPECT_TRUE(Driver.Disconnect());
    TMotorPosition position;
    EXPECT_FALSE(Driver.GetPosition(position));
    const auto again = Report();
    EXPECT_TRUE(again.PositionsChanged && again.InputsChanged);
    EXPECT_EQ(Log.Take(), std::vector<TLogLine>{PowerConnected});
}

// With a saved position of zeros the controller keeps reporting zeros: every
// report sends the saved position again, and the changes it brings (the
// emergency stop among them) are still reported.
TEST_F(WiXHC, ZeroPositionsRepeatTheRestoreAndStillReportChanges)
{
    SavedDevicePosition = {};
    Driver.Connect(ReadConnectSettings());
    const int before = Board.SetPositionFrames();
    auto delivery = Report();
    EXPECT_TRUE(delivery.PositionsChanged && delivery.InputsChanged);
    Board.SetInputPin(3, true);
    delivery = Report();
    EXPECT_TRUE(delivery.InputsChanged);
    Board.SetPowerMissing(true);
    delivery = Report();
    EXPECT_TRUE(delivery.InputsChanged);
    EXPECT_TRUE(Driver.IsEmergencyStop());
    EXPECT_EQ(Board.SetPositionFrames(), before + 3);
    EXPECT_EQ(Driver.ConnectionState(), wixConnected);

    Board.SetAxisCounters({0, 0, 5, 0, 0, 0});
    Report();
    EXPECT_EQ(Driver.ConnectionState(), wixReady);
    Board.SetAxisCounters({});
    Report();
    EXPECT_EQ(Board.SetPositionFrames(), before + 3);
}

TEST_F(WiXHC, SavedPositionIsSentWhileTheControllerReportsZeros)
{
    SavedDevicePosition = {100, -200, 300, -400, 500, -600};
    Driver.Connect(ReadConnectSettings());
    Report();
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{100, -200, 300, -400, 500, -600}));
    Report();
    TMotorPosition position;
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{100, -200, 300, -400, 500, -600}));
    EXPECT_EQ(Driver.ConnectionState(), wixReady);
}

// A controller that reports itself not initialised is initialised again on
// every such report, but at most once per 200 ms: a controller that stays
// uninitialised (power back, reset held) is not left alone after the first
// try, nor flooded. The gap is counted from the start of the last
// initialisation, and each initialisation itself takes 4 ms (1 ms before each
// of its first four frames).
TEST_F(WiXHC, ReinitialisesOnEveryUninitialisedReportAtMostOncePer200Ms)
{
    struct TCase
    {
        double GapMs;  // between the five reports
        int Reinitialisations;
    };
    for (const TCase& c : std::vector<TCase>{{0, 1}, {50, 2}, {100, 3}, {195, 3}, {196, 5}, {250, 5}}) {
        SCOPED_TRACE(::testing::Message() << "gap " << c.GapMs);
        Driver.Connect(ReadConnectSettings());
        Board.SetAxisCounters({1, 0, 0, 0, 0, 0});
        Report();
        const int connected = Board.Initialisations();
        Clock.AdvanceMs(200);
        for (int report = 0; report < 5; ++report) {
            if (report > 0)
                Clock.AdvanceMs(c.GapMs);
            Board.LoseInitialisation();  // it does not keep its initialisation
            Report();
        }
        EXPECT_EQ(Board.Initialisations() - connected, c.Reinitialisations);
        // Later reports: one more initialisation when the last report's was
        // refused for the gap, then none once the controller is initialised.
        const bool initialised = Board.Initialised();
        Clock.AdvanceMs(300);
        const int before = Board.Initialisations();
        Report();
        Report();
        EXPECT_EQ(Board.Initialisations(), before + (initialised ? 0 : 1));
        TakeSent();
    }
}

// Bit 4 asks for an initialisation: answered once per time it comes on,
// also when the answer had to wait for the gap.
TEST_F(WiXHC, ReinitialisesOnceWhenAsked)
{
    Driver.Connect(ReadConnectSettings());
    Board.SetAxisCounters({1, 0, 0, 0, 0, 0});
    Report();
    EXPECT_EQ(Board.Initialisations(), 1);
    Board.SetReinitialiseRequest(true);
    Report();  // within 200 ms of Connect: waits
    EXPECT_EQ(Board.Initialisations(), 1);
    Clock.AdvanceMs(200);
    Report();
    Report();
    Clock.AdvanceMs(500);
    Report();
    EXPECT_EQ(Board.Initialisations(), 2);
    Board.SetReinitialiseRequest(false);
    Report();
    Clock.AdvanceMs(500);
    Board.SetReinitialiseRequest(true);
    Report();
    EXPECT_EQ(Board.Initialisations(), 3);
}

// Motion sent to the controller waits in its queue, one 12 ms packet after
// another. An initialisation zeroes its counters, so a report of "not
// initialised" while packets are queued (a late report, or a controller that
// is still running them) must not initialise it: the steps would be lost.
// Once the queue has run out it is initialised again and given back the last
// position known from an initialised controller. Repeated with packets of
// every length from one to many, the counters end exactly where the steps
// put them.
TEST_F(WiXHC, KeepsThePositionWhenReportedUninitialisedDuringMotion)
{
    SavedDevicePosition = {-1000, 2000, -3000, 4000, -5000, 6000};
    Driver.Connect(ReadConnectSettings());
    Report();
    ASSERT_EQ(Board.AxisCounters(), SavedDevicePosition);
    Report();
    ASSERT_EQ(Driver.ConnectionState(), wixReady);
    TMotorPosition expected = SavedDevicePosition;
    int reinitialisations = 0;
    for (int repetition = 0; repetition < 1000; ++repetition) {
        SCOPED_TRACE(::testing::Message() << "repetition " << repetition);
        const int packets = 1 + repetition % 40;
        for (int k = 0; k < packets; ++k) {
            TPacketTicks ticks{};
            for (int t = 0; t < 3; ++t) {
                ticks[size_t(t)].Steps = {int16_t(1 + (repetition + k + t) % 7),
                                          int16_t(-(k % 3)),
                                          int16_t(t),
                                          int16_t(repetition % 2 ? 300 : -300),
                                          0,
                                          int16_t(k == 0 ? -1 : 1)};
                for (size_t axis = 0; axis < expected.size(); ++axis)
                    expected[axis] += ticks[size_t(t)].Steps[axis];
            }
            ASSERT_TRUE(Driver.SendMotion(ticks, 3));
        }
        // Mid-queue (the queue is packets × 12 ms long), long after the last
        // initialisation: the controller says it is not initialised.
        Clock.AdvanceMs(packets * 12.0 - 6.0 + (repetition % 3) * 2.0);
        Board.LoseInitialisation();
        Report();
        ASSERT_EQ(Board.AxisCounters(), expected) << "initialised while motion was queued";
        // The queue runs out; the controller, still not initialised, is
        // initialised now and given back its position.
        Clock.AdvanceMs(250);
        Report();
        ++reinitialisations;
        ASSERT_TRUE(Board.Initialised());
        ASSERT_EQ(Board.AxisCounters(), expected);
        Report();
        TMotorPosition position;
        ASSERT_TRUE(Driver.GetPosition(position));
        ASSERT_EQ(position, expected);
        TakeSent();
    }
    EXPECT_EQ(Board.Initialisations(), 1 + reinitialisations);
}

}  // namespace
