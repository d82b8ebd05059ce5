// The STB5100 driver against the simulated board of both variants, with a
// manual clock: the plain and masked handshake byte for byte, a board that
// never answers, the refusal of the masked variant without the board's table,
// the device modes, motion with the carried direction bits, the
// configuration resend after a motion stream, and status decoding.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "devices/Stb5100Driver.h"
#include "platform/Clock.h"
#include "sim/SimSTB5100.h"

namespace {

using sim::TSimSTB5100;
using TBytes = std::vector<uint8_t>;

using drivertest::SmallHistory;

// A manual clock that can run a step at a given sleep (an answer arriving
// while Connect waits).
class TSteppedClock final : public TClock
{
public:
    int64_t Now() override { return FClock.Now(); }
    int64_t Frequency() override { return FClock.Frequency(); }
    // Each sleep first advances the manual clock and then counts itself. The count is 1-based, so
    // At(3, …) runs its step during the third sleep.
    void SleepMs(double ms) override
    {
        FClock.SleepMs(ms);
        ++FSleeps;
        // FStepAt starts at -1, which no count reaches, so nothing runs until At is called.
        if (FSleeps == FStepAt && FStep)
            FStep();
    }
    void AdvanceMs(double ms) { FClock.AdvanceMs(ms); }
    void At(int sleep, std::function<void()> step)
    {
        FStepAt = sleep;
        FStep = std::move(step);
    }
    int Sleeps() const { return FSleeps; }

private:
    TManualClock FClock;
    int FSleeps = 0;
    int FStepAt = -1;
    std::function<void()> FStep;
};

// Builds a 64-byte zero report with the listed offsets set. A repeated offset keeps its last
// value.
TBytes Layout(std::initializer_list<std::pair<int, uint8_t>> bytes)
{
    TBytes report(64, 0);
    for (const auto& [offset, value] : bytes)
        report[size_t(offset)] = value;
    return report;
}

// Byte 63 holds the report kind in every layout here. ConfigurationResendAfterMotion reads it back
// to tell reports apart.
const TBytes PlainOpening = Layout({{22, 0x16},
                                    {41, 0xB6},
                                    {51, 0xBD},
                                    {54, 0x1F},
                                    {55, 0x00},
                                    {56, 0x00},
                                    {57, 0x7F},
                                    {58, 0x1E},
                                    {59, 0x08},
                                    {60, 0xC0},
                                    {61, 0x1F},
                                    {62, 0xBA},
                                    {63, 0x62}});
const TBytes FixedSetup = Layout({{1, 0x02},
                                  {2, 0x04},
                                  {3, 0x06},
                                  {4, 0x08},
                                  {5, 0x01},
                                  {6, 0x03},
                                  {7, 0x05},
                                  {8, 0x07},
                                  {9, 0x09},
                                  {11, 0x0E},
                                  {17, 0x0A},
                                  {18, 0x0B},
                                  {19, 0x0C},
                                  {20, 0x0D},
                                  {40, 0x80},
                                  {63, 0x0F}});

// Bytes 0..3 take flags little-endian, so 0x00400080 becomes 80 00 40 00. Byte 4 takes the spindle
// value and byte 63 the kind. These bytes replace whatever Layout put there.
TBytes Control(uint8_t kind, uint32_t flags = 0, uint8_t spindle = 0)
{
    TBytes report =
        Layout({{5, 0x01}, {6, 0x40}, {7, 0x01}, {15, 0x6F}, {16, 0x12}, {17, 0x83}, {18, 0x3A}, {63, kind}});
    for (int i = 0; i < 4; ++i)
        report[size_t(i)] = uint8_t(flags >> (8 * i));
    report[4] = spindle;
    return report;
}

// Five axes each get the same pulse count as a little-endian 16-bit value at 2·axis. The 32-bit
// 8000 goes at 10+4·axis and 64000 at 30+4·axis, ending at byte 49, below the fixed bytes from 52.
TBytes Scale(uint16_t pulses)
{
    TBytes report = Layout(
        {{52, 0x54}, {53, 0xFA}, {54, 0x19}, {56, 0x43}, {57, 0x54}, {58, 0x88}, {59, 0x71}, {60, 0x41}, {63, 0x0E}});
    for (int axis = 0; axis < 5; ++axis) {
        report[size_t(2 * axis)] = uint8_t(pulses);
        report[size_t(2 * axis + 1)] = uint8_t(pulses >> 8);
        for (int i = 0; i < 4; ++i) {
            report[size_t(10 + 4 * axis + i)] = uint8_t(8000u >> (8 * i));
            report[size_t(30 + 4 * axis + i)] = uint8_t(64000u >> (8 * i));
        }
    }
    return report;
}

// The board answers at once: its answers go straight to the driver, as a
// reader thread without delay would hand them over.
class STB5100Driver : public drivertest::TDriverTest<TSimSTB5100>
{
protected:
    void SetUp() override
    {
        TDriverTest::SetUp();
        // Mode 10 is "Original" in the list FixedFigures checks. Connect needs a valid mode to
        // avoid the settings message that DeviceModes shows.
        DeviceSettings.DeviceMode = 10;
        Board.SetAutoStatus(true);
        // Board answers are handed to Driver as soon as they are sent, so Connect finds its answer
        // without sleeping.
        Board.SetAutoDeliver(&Driver);
    }

    void TearDown() override
    {
        // Unhooking first stops the board from delivering to Driver while the base fixture tears
        // down.
        Board.SetAutoDeliver(nullptr);
        TDriverTest::TearDown();
    }

    std::vector<TBytes> SentData() const
    {
        std::vector<TBytes> data;
        for (const auto& report : Host.Sent()) {
            // Every report the driver sends goes out with report id 0. Only the payloads are
            // returned for comparison.
            EXPECT_EQ(report.ReportId, 0);
            data.push_back(report.Data);
        }
        return data;
    }

    static TBytes Mask(TBytes plain)
    {
        // XOR with the test protocol's table. Applying it twice gives the input back, so the same
        // function builds the expected masked reports.
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = uint8_t(plain[i] ^ TSimSTB5100::TestProtocol().MaskingTable[i]);
        return plain;
    }

    TSteppedClock Clock;
    // The driver gets the test protocol, which has a masking table, and the stepped clock so that
    // its waits can be counted.
    TDevSTB5100 Driver{&TSimSTB5100::TestProtocol(), &Clock, SmallHistory};
};

TEST_F(STB5100Driver, FixedFigures)
{
    ASSERT_EQ(Driver.GetUsbIds().size(), 2u);
    EXPECT_EQ(Driver.GetUsbIds()[0], MakeUsbId(0x3698, 0x0107));
    EXPECT_EQ(Driver.GetUsbIds()[1], MakeUsbId(0x3698, 0x0000));
    EXPECT_EQ(Driver.GetName(), "USB MOTION CARD|STB5100");
    // 6 ticks in a 24 ms packet make 4 ms per tick.
    EXPECT_EQ(Driver.GetTicksPerPacket(), 6);
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 200);
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 24.0);
    EXPECT_FALSE(Driver.IsEmergencyStop());
    std::vector<std::tuple<int, std::string, bool>> modes;
    EXPECT_EQ(Driver.EnumDeviceModes(12,
                                     [&](int16_t id, std::string_view text, bool isDefault) {
                                         modes.emplace_back(id, std::string(text), isDefault);
                                         return true;
                                     }),
              7);
    EXPECT_EQ(modes,
              (std::vector<std::tuple<int, std::string, bool>>{{0, "Please choose", true},
                                                               {10, "Original", false},
                                                               {11, "Other", false},
                                                               {12, "MX3, MC3D3-v1.3", false},
                                                               {13, "PROVer, MC3D3-v3.3", false},
                                                               {14, "Other V2", false},
                                                               {15, "Other V3", false}}));
    int widths = 0;
    // The callback always returns true, so enumeration runs through all five pulse widths.
    EXPECT_TRUE(Driver.EnumPulseWidths([&](int16_t, std::string_view, bool) { return ++widths > 0; }));
    EXPECT_EQ(widths, 5);
    CreateDeviceRegistry();
    EXPECT_NE(dynamic_cast<TDevSTB5100*>(GetRegisteredDevice(DeviceIndexSTB5100)), nullptr);
    // Product id 0200h is found as the STB5100 even though GetUsbIds lists only 0107h and 0000h.
    EXPECT_EQ(FindDevice(0x3698, 0x0200), GetRegisteredDevice(DeviceIndexSTB5100));
}

// A plain board: the opening report, its answer 62h, then control 63h, the
// axis set-up (kind 62h), the fixed set-up and the scale report, all plain.
TEST_F(STB5100Driver, PlainHandshake)
{
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Driver.ConnectionState(), stb5Connected);
    EXPECT_EQ(Driver.Coding(), TSTB5100Coding::Plain);
    // Auto-delivery answered while the opening report was being sent, so Connect never slept.
    EXPECT_EQ(Clock.Sleeps(), 0);  // the answer came at once
    const TBytes axisSetup =
        Layout({{18, 0x02}, {25, 0x40}, {54, 0x1F}, {57, 0x7F}, {58, 0x1E}, {61, 0x1F}, {62, 0xBA}, {63, 0x62}});
    // The order is opening, control 63h, axis set-up, fixed set-up, and scale at 320 pulses for
    // each of the five axes.
    EXPECT_EQ(SentData(), (std::vector<TBytes>{PlainOpening, Control(0x63), axisSetup, FixedSetup, Scale(320)}));
}

// A masked board with the test table: the opening report goes plain, every
// later report masked, and the axis set-up is the opening report with kind
// 9Ch. A second answer changes nothing.
TEST_F(STB5100Driver, MaskedHandshakeWithATestTable)
{
    Board.SetVariant(TSimSTB5100::TVariant::Masked);
    // Axis 1's direction and axis 0's step inversion show up in opening bytes 55 and 56 as 0x02
    // and 0x01, and on the board afterwards.
    Driver.SetDirInvert(1, true);
    Driver.SetStepInvert(0, true);
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Driver.Coding(), TSTB5100Coding::Masked);
    TBytes opening = PlainOpening;
    opening[55] = 0x02;
    opening[56] = 0x01;
    TBytes masked = opening;
    masked[63] = 0x9C;
    EXPECT_EQ(SentData(),
              (std::vector<TBytes>{opening, Mask(Control(0x63)), Mask(masked), Mask(FixedSetup), Mask(Scale(320))}));
    EXPECT_EQ(Board.DirectionInvert(), 0x02);
    EXPECT_EQ(Board.StepInvert(), 0x01);

    bool positions = false;
    bool inputs = false;
    TBytes plainAnswer(64, 0);
    plainAnswer[63] = 0x62;
    // A plain 62h answer that arrives after masking was chosen does not switch the coding back.
    Driver.ProcessReport(plainAnswer, positions, inputs);
    EXPECT_EQ(Driver.Coding(), TSTB5100Coding::Masked);

    Board.SetCounters({5, -6, 7, -8, 9});
    Host.ClearSent();
    Driver.Poll();
    // A poll sends one masked status request of kind 03h. Its answer supplies five axis positions,
    // and the sixth stays 0.
    EXPECT_EQ(SentData(), (std::vector<TBytes>{Mask(Control(0x03))}));
    TMotorPosition position{};
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{5, -6, 7, -8, 9, 0}));
}

TEST_F(STB5100Driver, MaskedBoardWithoutTheTableIsRefused)
{
    sim::TLogCapture log;
    // The board is unhooked from the fixture's Driver before the second driver exists, so its
    // answers reach only the new one.
    Board.SetAutoDeliver(nullptr);
    TDevSTB5100 real{TDevSTB5100::BoardProtocol(), &Clock, SmallHistory};
    // Without a board protocol there is no masking table, so the masked variant must be refused.
    ASSERT_EQ(TDevSTB5100::BoardProtocol(), nullptr);
    Board.SetVariant(TSimSTB5100::TVariant::Masked);
    Board.SetAutoDeliver(&real);
    EXPECT_FALSE(real.Connect(ReadConnectSettings()));
    Board.SetAutoDeliver(nullptr);
    EXPECT_EQ(real.Coding(), TSTB5100Coding::Refused);
    EXPECT_EQ(real.ConnectionState(), stb5Connecting);
    drivertest::ExpectRefusal(log.Take(), "masking table");
    // Only the plain opening went out, and the connection stays at stb5Connecting.
    EXPECT_EQ(SentData(), (std::vector<TBytes>{PlainOpening}));

    // Nothing more goes out, and masked reports are not read.
    real.Poll();
    real.SetPosition({});
    // Once refused, the driver sends nothing more: no poll, set-position or motion report follows.
    // Host.SentCount stays at the single opening.
    EXPECT_FALSE(real.SendMotion(TPacketTicks{}, 6));
    EXPECT_EQ(Host.SentCount(), 1);
    bool positions = false;
    bool inputs = false;
    // A status report is not decoded either, so the history stays empty.
    real.ProcessReport(Board.StatusReport(), positions, inputs);
    EXPECT_TRUE(real.History().IsEmpty());
}

// No answer within 50 waits of 100 ms: the message, false, nothing more sent.
TEST_F(STB5100Driver, BoardThatNeverAnswers)
{
    sim::TLogCapture log;
    Board.SetAnswerOpening(false);
    const int64_t start = Clock.Now();
    EXPECT_FALSE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Clock.Sleeps(), 50);
    // 50 sleeps of 100 ms each make 5 s on the manual clock, which is five times the clock
    // frequency in ticks.
    EXPECT_EQ(Clock.Now() - start, Clock.Frequency() * 5);
    EXPECT_EQ(log.Take(), (std::vector<sim::TLogLine>{{"The controller is not responding!", lkError, true}}));
    EXPECT_EQ(SentData(), (std::vector<TBytes>{PlainOpening}));
    EXPECT_EQ(Driver.ConnectionState(), stb5Connecting);
}

// An answer the reader sees during the third wait ends the wait there.
TEST_F(STB5100Driver, AnswerDuringTheWait)
{
    Board.SetAnswerOpening(false);
    // The answer is queued from inside the third sleep, the way a reader thread would hand it over
    // during the wait.
    Clock.At(3, [this] { Board.QueueAnswer(Board.OpeningAnswer()); });
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Clock.Sleeps(), 3);
    // After the answer the handshake goes on as in PlainHandshake: the opening plus four reports
    // make 5.
    EXPECT_EQ(Host.SentCount(), 5);
}

TEST_F(STB5100Driver, DeviceModes)
{
    struct TCase
    {
        int Mode;
        double PeriodMs;
        uint32_t ModeFlags;
        bool Message;
    };
    const std::vector<TCase> cases = {{10, 24.0, 0, false}, {11, 25.0, 0, false}, {12, 24.0, 0x3F, false},
                                      {13, 24.0, 0, false}, {14, 26.0, 0, false}, {15, 27.0, 0, false},
                                      {0, 24.0, 0, true},   {16, 24.0, 0, true},  {-1, 24.0, 0, true}};
    AxisSettings[axX].InvertStep = 1;
    Driver.SetStepInvert(0, true);
    for (const TCase& test : cases) {
        sim::TLogCapture log;
        DeviceSettings.DeviceMode = int16_t(test.Mode);
        // The same Driver connects again for each mode. Each Connect uses only that mode's
        // settings.
        ASSERT_TRUE(Driver.Connect(ReadConnectSettings())) << test.Mode;
        EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), test.PeriodMs) << test.Mode;
        EXPECT_EQ(Board.ControlFlags() & 0x3F, test.ModeFlags) << test.Mode;
        const auto lines = log.Take();
        EXPECT_EQ(lines.size(), test.Message ? 1u : 0u) << test.Mode;
        if (test.Message) {
            EXPECT_EQ(lines[0],
                      (sim::TLogLine{"Please go to \"Settings\"-\"Device controller\" and set \"Device "
                                     "Mode\" (Original, Other, MX3, MC3D3, PROVer)!",
                                     lkError, true}));
        }
        // Without a mode the board runs without step inversion; the settings keep theirs.
        EXPECT_EQ(Board.StepInvert(), test.Message ? 0 : 1) << test.Mode;
        // The refusal to invert steps applies only to the board. The axis settings keep InvertStep
        // = 1.
        EXPECT_EQ(AxisSettings[axX].InvertStep, 1);
    }
}

// The direction bit of an axis with no steps is the tick before's, also
// across packets; magnitudes go as their low byte.
TEST_F(STB5100Driver, DirectionBitsCarriedAcrossTicksAndPackets)
{
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    TPacketTicks first{};
    // Index 5 has no counter on the board: its 9 steps appear neither in the direction bits nor in
    // the counters.
    first[0].Steps = {5, -3, 0, 0, 200, 9};
    first[1].Steps = {0, 0, 2, 0, 0, 0};
    first[2].Steps = {-1, 0, 0, 0, 0, 0};
    TPacketTicks second{};
    second[0].Steps = {0, 4, 0, -7, 0, 0};
    EXPECT_TRUE(Driver.SendMotion(first, 6));
    EXPECT_TRUE(Driver.SendMotion(second, 6));
    // Bit n is set while axis n last moved forward. Tick 1 (X+, Y-, axis 4+) gives 0x11, and Z+
    // gives 0x15. X- gives 0x14, which carries through the first packet. Y+ in the second packet
    // gives 0x16, and A- leaves bit 3 clear.
    EXPECT_EQ(Board.TickDirections(),
              (std::vector<uint8_t>{0x11, 0x15, 0x14, 0x14, 0x14, 0x14, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16}));
    // The sums are X 5-1 = 4, Y -3+4 = 1, Z 2, A -7, and 200 on axis 4.
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 5>{4, 1, 2, -7, 200}));
    const TBytes motion = Board.LastOfKind(0x04);
    EXPECT_EQ(motion[62], 0x06);
    EXPECT_EQ(motion[6], 1);
}

// EndOfMotion arms the resend; a poll 200 ms after the last packet sends only
// the status request, one 400 ms after it the configuration first.
TEST_F(STB5100Driver, ConfigurationResendAfterMotion)
{
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    // Without this first status report the connection is not complete, and a poll would not reach
    // the resend logic.
    Driver.Poll();  // the first status report completes the connection
    Driver.SendMotion(TPacketTicks{}, 6);
    Driver.EndOfMotion();
    Host.ClearSent();

    struct TCase
    {
        double AfterMs;
        std::vector<uint8_t> Kinds;
    };
    // The times add up: at 200 ms only a status request goes out. At 400 ms the configuration
    // (63h, 62h, 0Eh) goes first. At 401 ms only a request goes out again, because the resend
    // happens once per EndOfMotion.
    const std::vector<TCase> cases = {{200, {0x03}}, {200, {0x63, 0x62, 0x0E, 0x03}}, {1, {0x03}}};
    for (const TCase& test : cases) {
        Clock.AdvanceMs(test.AfterMs);
        Host.ClearSent();
        Driver.Poll();
        std::vector<uint8_t> kinds;
        for (const TBytes& report : SentData())
            kinds.push_back(report[63]);
        EXPECT_EQ(kinds, test.Kinds) << "after " << test.AfterMs << " ms more";
    }
}

TEST_F(STB5100Driver, ResendNeedsMoreThan300Ms)
{
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    Driver.Poll();  // the first status report completes the connection
    Driver.SendMotion(TPacketTicks{}, 6);
    Driver.EndOfMotion();
    Clock.AdvanceMs(300.0);
    Host.ClearSent();
    Driver.Poll();
    // At exactly 300 ms only the status request goes out.
    EXPECT_EQ(Host.SentCount(), 1);
    Clock.AdvanceMs(0.001);
    Host.ClearSent();
    Driver.Poll();
    // 0.001 ms later the three configuration reports come first, making four reports.
    EXPECT_EQ(Host.SentCount(), 4);
}

TEST_F(STB5100Driver, InputPinsWithFiveAndSixSwapped)
{
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    TBytes status(64, 0);
    status[63] = 0x03;
    // Bits 4 and 5 of byte 0 are swapped: bit 5 reads as pin 5 and bit 4 as pin 6.
    status[0] = 0x20;  // bit 5: pin 5
    // Bit 7 of byte 41 is pin 24, the last one. Pin 25 reads false.
    status[41] = 0x80;  // pin 24
    bool positions = false;
    bool inputs = false;
    Driver.ProcessReport(status, positions, inputs);
    EXPECT_TRUE(inputs);
    EXPECT_TRUE(Driver.GetInput(5));
    EXPECT_FALSE(Driver.GetInput(6));
    EXPECT_TRUE(Driver.GetInput(24));
    EXPECT_FALSE(Driver.GetInput(25));
    status[0] = 0x10;  // bit 4: pin 6
    Driver.ProcessReport(status, positions, inputs);
    EXPECT_FALSE(Driver.GetInput(5));
    EXPECT_TRUE(Driver.GetInput(6));

    // And the simulated board's pins read back one to one.
    for (int pin = 1; pin <= 24; ++pin) {
        Board.SetInput(pin, true);
        Driver.Poll();
        EXPECT_TRUE(Driver.GetInput(pin)) << pin;
        Board.SetInput(pin, false);
    }
}

TEST_F(STB5100Driver, StatusLengthAndKind)
{
    TBytes status(64, 0);
    status[63] = 0x03;
    status[4] = 9;
    bool positions = false;
    bool inputs = false;
    // The 63-byte report and the one of kind 04h are both dropped before decoding, so the history
    // stays empty.
    TBytes shortStatus(status.begin(), status.begin() + 63);
    Driver.ProcessReport(shortStatus, positions, inputs);
    EXPECT_TRUE(Driver.History().IsEmpty());
    TBytes otherKind = status;
    otherKind[63] = 0x04;
    Driver.ProcessReport(otherKind, positions, inputs);
    EXPECT_TRUE(Driver.History().IsEmpty());
    TBytes longStatus = status;
    // A report longer than 64 bytes is accepted, and its extra 0xFF bytes are ignored. Byte 4 = 9
    // reads as X = 9.
    longStatus.resize(100, 0xFF);
    Driver.ProcessReport(longStatus, positions, inputs);
    TMotorPosition position{};
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position[0], 9);
}

TEST_F(STB5100Driver, SavedPositionLoadedIntoAFreshBoard)
{
    SavedDevicePosition = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    // This poll's status report shows a zero board and completes the connection. The saved
    // position is then loaded into the board.
    Driver.Poll();
    EXPECT_EQ(Driver.ConnectionState(), stb5Ready);
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
    const TBytes setPosition = Board.LastOfKind(0x02);
    ASSERT_FALSE(setPosition.empty());
    // The board keeps only five counters, but C's saved 6 still goes out in the set-position
    // report at byte 24.
    EXPECT_EQ(setPosition[24], 6);  // C goes with the set-position report
    Driver.Poll();
    TMotorPosition position{};
    EXPECT_TRUE(Driver.GetPosition(position));
    // The readback after the second poll covers the board's five axes, so C reads 0.
    EXPECT_EQ(position, (TMotorPosition{1, 2, 3, 4, 5, 0}));
}

TEST_F(STB5100Driver, SpindleOutputsAndScale)
{
    AxisSettings[axX].PulsesPerMm = 400.7;
    AxisSettings[axY].PulsesPerMm = 1e6;
    AxisSettings[axZ].PulsesPerMm = -5.0;
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    // The pulse count is cut to 16 bits: 400.7 truncates to 400, 1e6 caps at 65535 and -5 becomes
    // 0. Axes left at their settings get 320.
    EXPECT_EQ(Board.Scale(), (std::array<uint16_t, 5>{400, 65535, 0, 320, 320}));
    struct TCase
    {
        int Value;
        uint8_t Byte;
    };
    for (const TCase& test : {TCase{50000, 103}, TCase{25000, 51}, TCase{0, 0}}) {
        Driver.SetSpindlePwm(test.Value);
        Driver.Poll();
        EXPECT_EQ(Board.SpindleByte(), test.Byte) << test.Value;
    }
    // Outputs 1..16 are accepted and output 17 is refused.
    EXPECT_TRUE(Driver.SetOutput(1, true));
    EXPECT_TRUE(Driver.SetOutput(16, true));
    EXPECT_FALSE(Driver.SetOutput(17, true));
    EXPECT_TRUE(Driver.GetOutput(16));
    Driver.Poll();
    // Output n appears as control flag bit n+6: output 1 is bit 7 and output 16 is bit 22.
    EXPECT_EQ(Board.ControlFlags(), (1u << 7) | (1u << 22));
    EXPECT_FALSE(Driver.SetDirInvert(8, true));
    // Direction inversion accepts axis 7 but refuses axis 8.
    EXPECT_TRUE(Driver.SetDirInvert(7, true));
}

}  // namespace
