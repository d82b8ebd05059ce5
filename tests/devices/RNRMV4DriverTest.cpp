// The RNRMV4 driver against the simulated board with a test configuration
// value: the exact coded bytes of its frames, the connection's sequence,
// motion and set-up frames read back by the board, status decoding with the
// report id in byte 0, the restore of the saved position, the handwheel and
// its emergency stop, and the refusal of a real board whose value is unknown.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverFixture.h"
#include "devices/Rnrmv4Driver.h"
#include "sim/SimRNRMV4.h"

namespace {

using sim::THostCall;
using sim::TSimRNRMV4;
using TBytes = std::vector<uint8_t>;

using drivertest::SmallHistory;

// Fixture for the RNRMV4 driver against the simulated board. Its Driver is built on the
// simulator's test protocol, so its Connect succeeds, unlike a driver built on BoardProtocol(),
// which is null.
class RNRMV4Driver : public drivertest::TDriverTest<TSimRNRMV4>
{
protected:
    // Has the board queue one status report and hands it to Driver. The returned delivery carries
    // the PositionsChanged and InputsChanged flags of that report.
    sim::TSimDelivery Report()
    {
        Board.SendStatus();
        return Board.Deliver(Driver);
    }

    // The frame as the driver should send it: plain bytes 0..64 coded, 1..63 sent.
    static TBytes Coded(TBytes plain)
    {
        // Pads (or cuts) the frame to 65 bytes and forces byte 0 to the report id 02h, so a
        // caller's byte 0 never matters.
        plain.resize(65, 0);
        plain[0] = 0x02;
        // Running XOR: each byte is combined with the already coded byte before it. For plain 02
        // 02 01 04 this gives 00, then 01, then 05, and the zeros that follow keep 05.
        for (size_t i = 1; i < plain.size(); ++i)
            plain[i] = uint8_t(plain[i] ^ plain[i - 1]);
        // Drops the report id and byte 64, leaving the 63 bytes the host write receives.
        return TBytes(plain.begin() + 1, plain.begin() + 64);
    }

    // Every test in this fixture drives this one instance, so sequence numbers and handwheel
    // baselines carry across calls within a test.
    TDevRNRMV4 Driver{&TSimRNRMV4::TestProtocol(), SmallHistory};
};

TEST_F(RNRMV4Driver, FixedFigures)
{
    ASSERT_EQ(Driver.GetUsbIds().size(), 1u);
    EXPECT_EQ(Driver.GetUsbIds()[0], MakeUsbId(0xA720, 0xF805));
    EXPECT_EQ(Driver.GetName(), "RNR MOTION CARD|RNRMV4");
    EXPECT_EQ(Driver.GetTicksPerPacket(), 5);
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 254);
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 25.0);
    int offered = 0;
    // The counter returns true, so an enumeration would keep going. Offered staying 0 shows that
    // neither enumeration calls it at all, although EnumPulseWidths still reports true.
    auto count = [&](int16_t, std::string_view, bool) { return ++offered > 0; };
    EXPECT_TRUE(Driver.EnumPulseWidths(count));
    EXPECT_EQ(Driver.EnumPulsePeriods(5, count), 0);
    EXPECT_EQ(offered, 0);
    std::vector<std::tuple<int, std::string, bool>> modes;
    EXPECT_EQ(Driver.EnumDeviceModes(10,
                                     [&](int16_t id, std::string_view text, bool isDefault) {
                                         modes.emplace_back(id, std::string(text), isDefault);
                                         return true;
                                     }),
              3);
    // Mode 1 is not offered, and only mode 0 is flagged as the default.
    EXPECT_EQ(modes,
              (std::vector<std::tuple<int, std::string, bool>>{{0, "Std MPG, without EStop", true},
                                                               {2, "Std MPG, EStop Normally open", false},
                                                               {3, "Std MPG, EStop Normally closed", false}}));
    CreateDeviceRegistry();
    EXPECT_NE(dynamic_cast<TDevRNRMV4*>(GetRegisteredDevice(DeviceIndexRNRMV4)), nullptr);
}

// Poll with sequence 05h: 02 02 05 03 and zeros code to 00 05 06 06 ... 06
// behind report id 02h, and the write path's pad byte ends it.
TEST_F(RNRMV4Driver, PollWithSequenceFive)
{
    // Five polls take the sequence from 0 to 5, so the sixth poll carries sequence 05h and the
    // board counts six polls.
    for (int i = 0; i < 5; ++i)
        Driver.Poll();
    Host.ClearSent();
    EXPECT_TRUE(Driver.Poll());
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Coded plain 02 02 05 03: 02^02 gives 00, 05^00 gives 05, and 03^05 gives 06. Every zero
    // after that repeats 06.
    TBytes expected(63, 0x06);
    expected[0] = 0x00;
    expected[1] = 0x05;
    EXPECT_EQ(sent[0].ReportId, 0x02);
    EXPECT_EQ(sent[0].Data, expected);
    // The 63 data bytes are padded with zero to the 64-byte report, so the last byte on the wire
    // is 00.
    EXPECT_TRUE(sent[0].ZeroFill);
    EXPECT_EQ(sent[0].Padded(64).back(), 0x00);
    EXPECT_EQ(Board.Polls(), 6);
}

TEST_F(RNRMV4Driver, ConnectSendsConfigurationThenStartCommands)
{
    // Connect writes three frames: the configuration with sequence 0 in byte 2, then two start
    // commands with sequences 1 and 2.
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Driver.ConnectionState(), rnrConnected);
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 3u);
    // The plain configuration frame. Bytes left unset are zero, and byte 0 is overwritten by
    // Coded.
    TBytes configuration(65, 0);
    configuration[1] = 0x01;
    configuration[2] = 0x00;
    configuration[4] = 0x5A;
    configuration[5] = 0xC3;
    configuration[6] = 0x3C;
    configuration[7] = 0xA5;
    configuration[24] = 0x13;
    configuration[25] = 0x01;
    configuration[30] = 0xA9;
    configuration[31] = 0x02;
    configuration[36] = 0x0A;
    configuration[38] = 0x01;
    configuration[39] = 0x0B;
    configuration[48] = 0xC8;
    configuration[49] = 0x11;
    configuration[50] = 0xC1;
    configuration[56] = 0x10;
    configuration[57] = 0x60;
    configuration[59] = 0x80;
    EXPECT_EQ(sent[0].Data, Coded(configuration));
    // The two start frames differ in their sequence byte and in byte 3.
    EXPECT_EQ(sent[1].Data, Coded({0x02, 0x02, 0x01, 0x04}));
    EXPECT_EQ(sent[2].Data, Coded({0x02, 0x02, 0x02, 0x0C}));
    EXPECT_TRUE(Board.Configured());
    EXPECT_EQ(Board.Sequences(), (std::vector<uint8_t>{0, 1, 2}));
}

TEST_F(RNRMV4Driver, BoardWithUnknownValueIsRefused)
{
    sim::TLogCapture log;
    // BoardProtocol() is null, so this driver has no configuration value. Connect must fail with a
    // logged refusal and leave the state at rnrConnecting. The later Poll, SetPosition and
    // SendMotion write nothing to the host.
    TDevRNRMV4 real{TDevRNRMV4::BoardProtocol(), SmallHistory};
    ASSERT_EQ(TDevRNRMV4::BoardProtocol(), nullptr);
    EXPECT_FALSE(real.Connect(ReadConnectSettings()));
    EXPECT_EQ(real.ConnectionState(), rnrConnecting);
    drivertest::ExpectRefusal(log.Take(), "RNRMV4");
    real.Poll();
    real.SetPosition({1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(real.SendMotion(TPacketTicks{}, 5));
    EXPECT_EQ(Host.SentCount(), 0);
}

// 25 step values per packet, C dropped; the board's counters move by them.
TEST_F(RNRMV4Driver, MotionCarriesFiveTicksOfFiveAxes)
{
    TPacketTicks ticks{};
    std::array<int32_t, 5> sums{};
    for (int tick = 0; tick < 6; ++tick)
        for (int axis = 0; axis < 6; ++axis) {
            // Step of tick t on axis a is (t+1)·(10+a), negated on odd axes, so axis 0 gets 10,
            // 20, 30…
            ticks[size_t(tick)].Steps[size_t(axis)] = int16_t((tick + 1) * (axis % 2 ? -1 : 1) * (10 + axis));
            // Only ticks 0..4 and axes 0..4 count: the sixth tick lies beyond the count of 5, and
            // axis C is never sent. The sum for X is 10·(1+2+3+4+5) = 150.
            if (tick < 5 && axis < 5)
                sums[size_t(axis)] += ticks[size_t(tick)].Steps[size_t(axis)];
        }
    Driver.SetOutput(3, true);
    Driver.SetSpindlePwm(50000);
    EXPECT_TRUE(Driver.SendMotion(ticks, 5));
    EXPECT_EQ(Board.MotionFrames(), 1);
    EXPECT_EQ(Board.Counters(), sums);
    // Output n is bit n−1 of the output byte, so output 3 gives 0x04.
    EXPECT_EQ(Board.OutputByte(), 0x04);
    EXPECT_EQ(Board.SpindleWord(), 1023);
    const TBytes frame = Board.LastFrame();
    EXPECT_EQ(frame[13], 10);  // tick 0 X
    // Step values take two bytes each from byte 13. Value 24, the last of the 25, lies 48 bytes on
    // and holds 5·14 = 70.
    EXPECT_EQ(frame[13 + 2 * 24], uint8_t(5 * 14));  // tick 4 B
    Host.SetWriteMode(sim::TSimWriteMode::Failing);
    // A failed write shows up in SendMotion's result.
    EXPECT_FALSE(Driver.SendMotion(ticks, 5));
}

TEST_F(RNRMV4Driver, SetPositionSendsAxisSetupThenStart)
{
    Driver.SetDirInvert(1, true);
    Driver.SetDirInvert(4, true);
    Driver.SetStepInvert(0, true);
    Driver.SetStepInvert(2, true);
    // Inversions on C are accepted but never reach the board. Axis 6 is refused.
    Driver.SetStepInvert(5, true);  // C is never sent
    EXPECT_FALSE(Driver.SetDirInvert(6, true));
    EXPECT_TRUE(Driver.SetPosition({100, -200, 300, -400, 500, 600}));
    // The C position 600 is dropped and the other five counters are set as given.
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 5>{100, -200, 300, -400, 500}));
    EXPECT_EQ(Board.DirectionWords(), (std::array<uint16_t, 5>{0, 0x8000, 0, 0, 0x8000}));
    // Step inversion of axis n lands on bit 4−n: X gives 0x10, Z gives 0x04, together 0x14.
    EXPECT_EQ(Board.StepInvertBits(), 0x14);  // X bit 4, Z bit 2
    const TBytes last = Board.LastFrame();
    // The set-up ends with the same start frame as Connect's first start command, whose byte 3 is
    // 04h.
    EXPECT_EQ(last[3], 0x04);
    EXPECT_EQ(Board.AxisSetups(), 1);
}

TEST_F(RNRMV4Driver, StatusDecodedWithTheReportIdInByteZero)
{
    // The largest 32-bit counter comes through unchanged, and C is reported as 0.
    Board.SetCounters({1, -2, 3, -4, 0x7FFFFFFF});
    // Bit n−1 of the input word holds input n, so 0x8001 sets inputs 1 and 16.
    Board.SetInputs(0x8001);
    const auto delivery = Report();
    EXPECT_TRUE(delivery.PositionsChanged);
    TMotorPosition position{};
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{1, -2, 3, -4, 0x7FFFFFFF, 0}));
    EXPECT_TRUE(Driver.GetInput(1));
    EXPECT_TRUE(Driver.GetInput(16));
    EXPECT_FALSE(Driver.GetInput(2));
    EXPECT_FALSE(Driver.GetInput(17));

    // The same report again stores nothing and reports no change.
    const auto again = Report();
    EXPECT_FALSE(again.PositionsChanged);
    EXPECT_FALSE(again.InputsChanged);
    // The history only grew for the first report, because the repeat changed nothing.
    EXPECT_EQ(Driver.History().Count(), 1);
}

TEST_F(RNRMV4Driver, ReportsThatAreNotStatusAreIgnored)
{
    Board.SetCounters({7, 0, 0, 0, 0});
    TBytes plain = Board.PlainStatus();
    auto process = [&](const TBytes& report) {
        bool positions = false;
        bool inputs = false;
        Driver.ProcessReport(report, positions, inputs);
        return positions || inputs;
    };
    TBytes otherKind = plain;
    // Each variant is refused without touching the history. The variants are: a different byte 1,
    // bytes 6–7 set, and a coded report one byte short or one byte long.
    otherKind[1] = 0x04;
    TBytes marked = plain;
    marked[6] = 0x01;
    marked[7] = 0x11;
    TBytes shortReport = TSimRNRMV4::Code(plain);
    shortReport.pop_back();
    TBytes longReport = TSimRNRMV4::Code(plain);
    longReport.push_back(0);
    EXPECT_FALSE(process(TSimRNRMV4::Code(otherKind)));
    EXPECT_FALSE(process(TSimRNRMV4::Code(marked)));
    EXPECT_FALSE(process(shortReport));
    EXPECT_FALSE(process(longReport));
    EXPECT_TRUE(Driver.History().IsEmpty());
    // The unaltered report is accepted, which shows the refusals came from the alterations.
    EXPECT_TRUE(process(TSimRNRMV4::Code(plain)));
}

// The first status report after Connect loads the saved position only when
// the board reports all five positions 0; no later report does.
TEST_F(RNRMV4Driver, SavedPositionLoadedIntoAFreshBoard)
{
    SavedDevicePosition = {11, 22, 33, 44, 55, 66};
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    // The first report after Connect finds all five counters 0, so the driver sends one axis
    // set-up with the saved X..B values; C's 66 is dropped.
    Report();
    EXPECT_EQ(Driver.ConnectionState(), rnrReady);
    EXPECT_EQ(Board.AxisSetups(), 1);
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 5>{11, 22, 33, 44, 55}));
    Board.SetCounters({0, 0, 0, 0, 0});
    // Zero counters in a later report do not trigger another load.
    Report();
    EXPECT_EQ(Board.AxisSetups(), 1);

    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    // A single nonzero counter in the first report keeps the board's position, yet the connection
    // still becomes ready.
    Board.SetCounters({0, 0, 0, 0, 1});
    Report();
    EXPECT_EQ(Board.AxisSetups(), 1);
    EXPECT_EQ(Driver.ConnectionState(), rnrReady);
}

TEST_F(RNRMV4Driver, SpindleAndOutputs)
{
    struct TCase
    {
        int Value;
        uint16_t Word;
    };
    // The words fit value × 1023 / 50000 rounded down, with negatives giving 0. For example, 25000
    // gives 511 and 49999 gives 1022. GetSpindlePwm returns the value as set, even −5.
    for (const TCase& test : {TCase{50000, 1023}, TCase{25000, 511}, TCase{49999, 1022}, TCase{0, 0}, TCase{-5, 0}}) {
        Driver.SetSpindlePwm(test.Value);
        Driver.Poll();
        EXPECT_EQ(Board.SpindleWord(), test.Word) << test.Value;
        EXPECT_EQ(Driver.GetSpindlePwm(), test.Value);
    }
    // Outputs run 1..8, so 0 and 9 are refused. Output 8 is the top bit, 0x80.
    EXPECT_FALSE(Driver.SetOutput(9, true));
    EXPECT_FALSE(Driver.SetOutput(0, true));
    EXPECT_TRUE(Driver.SetOutput(8, true));
    EXPECT_TRUE(Driver.GetOutput(8));
    EXPECT_FALSE(Driver.GetOutput(9));
    Driver.Poll();
    EXPECT_EQ(Board.OutputByte(), 0x80);
}

// The handwheel: selector byte (inputs 9..16) and count of each report after
// a Connect, in one device mode, and what reaches the host.
TEST_F(RNRMV4Driver, HandwheelTable)
{
    // Each report sets a selector byte and a handwheel count. Bits 0..3 pick X..A, lowest first.
    // Bit 4 doubles and bit 5 quadruples, bit 4 winning over bit 5. Bit 7 is the stop contact.
    struct TStep
    {
        uint8_t Selector;
        int16_t Count;
    };
    struct TCase
    {
        const char* Name;
        int Mode;
        std::vector<TStep> Reports;
        std::vector<THostCall> Calls;
    };
    const THostCall stop{"EmergencyStop", {1}, "MPG Emergency stop button activated."};
    // StepJogAxis receives the axis, the count change times the multiplier, and the multiplier.
    // For bit 5 with a change of 3 that is {2, 12, 4}.
    const std::vector<TCase> cases = {
        {"first report never jogs", 0, {{0x01, 5}}, {}},
        {"count change jogs X x1", 0, {{0x01, 0}, {0x01, 3}}, {{"StepJogAxis", {0, 3, 1}, {}}}},
        {"lowest axis bit wins", 0, {{0x0E, 0}, {0x0E, -2}}, {{"StepJogAxis", {1, -2, 1}, {}}}},
        {"A alone", 0, {{0x08, 0}, {0x08, 4}}, {{"StepJogAxis", {3, 4, 1}, {}}}},
        {"bit 4 doubles", 0, {{0x11, 0}, {0x11, 3}}, {{"StepJogAxis", {0, 6, 2}, {}}}},
        {"bit 5 quadruples", 0, {{0x24, 0}, {0x24, 3}}, {{"StepJogAxis", {2, 12, 4}, {}}}},
        {"bit 4 wins over bit 5", 0, {{0x31, 0}, {0x31, 1}}, {{"StepJogAxis", {0, 2, 2}, {}}}},
        {"no axis selected", 0, {{0x00, 0}, {0x00, 9}}, {}},
        {"selector change alone", 0, {{0x01, 4}, {0x02, 4}, {0x12, 4}}, {}},
        {"count back to 0", 0, {{0x01, 4}, {0x01, 0}}, {}},
        {"mode 0 ignores the stop contact", 0, {{0x81, 0}, {0x81, 1}}, {{"StepJogAxis", {0, 1, 1}, {}}}},
        {"mode 2 stop pressed", 2, {{0x01, 0}, {0x81, 1}}, {stop}},
        {"mode 2 stop pressed at the first report", 2, {{0x80, 0}}, {stop}},
        {"mode 2 stop held", 2, {{0x80, 0}, {0x81, 3}}, {stop}},
        {"mode 2 stop released", 2, {{0x81, 0}, {0x01, 2}}, {stop, {"StepJogAxis", {0, 2, 1}, {}}}},
        {"mode 3 contact open at the first report", 3, {{0x01, 0}, {0x01, 5}}, {}},
        {"mode 3 contact closes", 3, {{0x01, 0}, {0x81, 5}}, {{"StepJogAxis", {0, 5, 1}, {}}}},
        {"mode 3 contact opens", 3, {{0x81, 0}, {0x01, 5}}, {stop}},
        {"other modes act as 0", 10, {{0x81, 0}, {0x81, 2}}, {{"StepJogAxis", {0, 2, 1}, {}}}},
    };
    for (const TCase& test : cases) {
        // A new driver per case keeps the baseline and the stop state from carrying over. The host
        // is shared, so its calls are cleared after Connect.
        TDevRNRMV4 driver{&TSimRNRMV4::TestProtocol(), SmallHistory};
        DeviceSettings.DeviceMode = int16_t(test.Mode);
        driver.Connect(ReadConnectSettings());
        Host.ClearCalls();
        for (const TStep& step : test.Reports) {
            Board.SetHandwheel(step.Selector, step.Count);
            Board.SendStatus();
            Board.Deliver(driver);
        }
        EXPECT_EQ(Host.Calls(), test.Calls) << test.Name;
    }
}

// A reconnection starts the handwheel afresh: the count the board reports
// then is a baseline, not a turn.
TEST_F(RNRMV4Driver, ConnectClearsTheHandwheelBaseline)
{
    Driver.Connect(ReadConnectSettings());
    Board.SetHandwheel(0x01, 1);
    Report();
    Board.SetHandwheel(0x01, 2);
    Report();
    ASSERT_EQ(Host.Calls().size(), 1u);
    // Reconnecting drops the previous count of 2, so the reported 7 becomes the new baseline and
    // produces no jog.
    Driver.Connect(ReadConnectSettings());
    Board.SetHandwheel(0x01, 7);
    Report();
    EXPECT_EQ(Host.Calls().size(), 1u);
}

TEST_F(RNRMV4Driver, EmergencyStopByMode)
{
    struct TCase
    {
        int Mode;
        bool Input16;
        bool Stop;
    };
    // Mode 2 stops while input 16 is set, and mode 3 stops while it is clear. Modes 0 and 10 never
    // stop. The same driver reconnects for each case.
    for (const TCase& test : {TCase{0, true, false}, TCase{2, true, true}, TCase{2, false, false},
                              TCase{3, true, false}, TCase{3, false, true}, TCase{10, false, false}}) {
        DeviceSettings.DeviceMode = int16_t(test.Mode);
        Driver.Connect(ReadConnectSettings());
        Board.SetInput(16, test.Input16);
        Report();
        EXPECT_EQ(Driver.IsEmergencyStop(), test.Stop) << test.Mode << " " << test.Input16;
    }
}

// The device mode is the one the connection was made with: a mode stored
// afterwards changes neither the stop contact read on the reader thread nor
// IsEmergencyStop until the next Connect.
TEST_F(RNRMV4Driver, DeviceModeIsTheConnections)
{
    const THostCall stop{"EmergencyStop", {1}, "MPG Emergency stop button activated."};
    DeviceSettings.DeviceMode = TDevRNRMV4::ModeEStopNormallyOpen;
    Driver.Connect(ReadConnectSettings());
    // Changing the stored mode after Connect must not affect this connection, which keeps the
    // normally-open reading.
    DeviceSettings.DeviceMode = TDevRNRMV4::ModeWithoutEStop;
    Host.ClearCalls();
    Board.SetInput(16, true);
    Report();
    EXPECT_TRUE(Driver.IsEmergencyStop());
    EXPECT_EQ(Host.Calls(), std::vector<THostCall>{stop});

    // The reconnection picks up mode 0, so the still-set input 16 no longer stops and the host
    // gets no call.
    Driver.Connect(ReadConnectSettings());
    Host.ClearCalls();
    Report();
    EXPECT_FALSE(Driver.IsEmergencyStop());
    EXPECT_TRUE(Host.Calls().empty());
}

}  // namespace
