// The STB4100 driver's fixed figures, its setting lists and the exact bytes
// of every report it sends, checked against the board's layouts and read back
// by the simulated board.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "STB4100Fixture.h"

namespace {

using stb4100test::SmallHistory;

using sim::TSentReport;
using sim::TSimSTB4100;
using sim::TSimWriteMode;
using TBytes = std::vector<uint8_t>;

// 26 bytes: the given head, then zeros.
TBytes Command(std::initializer_list<uint8_t> head)
{
    // The head bytes come first, then the vector is padded with zeros to the board's 26-byte
    // report.
    TBytes bytes(head);
    bytes.resize(26, 0);
    return bytes;
}

using STB4100Reports = stb4100test::TSTB4100Test;

TEST_F(STB4100Reports, FixedFigures)
{
    ASSERT_EQ(Driver.GetUsbIds().size(), 1u);
    EXPECT_EQ(Driver.GetUsbIds()[0], MakeUsbId(0xA720, 0xF803));
    EXPECT_EQ(Driver.GetName(), "USB MOTION CARD|STB4100");
    EXPECT_EQ(Driver.GetTicksPerPacket(), 1);
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 480);
    // The period is the id the board was given (at Connect, from the settings).
    DeviceSettings.PulsePeriod = 12;
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 12.0);
    DeviceSettings.PulsePeriod = 30;
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 12.0) << "a stored id alone changes nothing";
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 30.0);
    // Ids outside the offered 5..30 ms run the board at its default 5 ms, and
    // the PC paces at the same period (never 0, never the raw id).
    for (int16_t id : {int16_t(0), int16_t(-3), int16_t(4), int16_t(31), int16_t(0x010C), int16_t(1020)}) {
        DeviceSettings.PulsePeriod = id;
        ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
        EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 5.0) << id;
    }
    EXPECT_EQ(Driver.EnumDeviceModes(0, [](int16_t, std::string_view, bool) { return true; }), 0);
    EXPECT_FALSE(Driver.IsEmergencyStop());
    EXPECT_FALSE(Driver.EndOfMotion());
    EXPECT_FALSE(Driver.Disconnect());
}

// The template carries the period the PC paces at.
TEST_F(STB4100Reports, TemplatePeriodMatchesThePacing)
{
    for (int16_t id : {int16_t(12), int16_t(0x010C), int16_t(0), int16_t(1020)}) {
        DeviceSettings.PulsePeriod = id;
        ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
        // Byte 16 of the template must equal GetPacketPeriodMs, including for out-of-range ids
        // where both fall back to 5.
        EXPECT_EQ(double(Driver.ConfigurationTemplate()[16]), Driver.GetPacketPeriodMs()) << id;
    }
}

TEST_F(STB4100Reports, RegisteredAtItsIndex)
{
    CreateDeviceRegistry();
    // The dynamic_cast checks that the registry holds this driver's own type at
    // DeviceIndexSTB4100, not just some object.
    EXPECT_NE(dynamic_cast<TDevSTB4100*>(GetRegisteredDevice(DeviceIndexSTB4100)), nullptr);
    EXPECT_EQ(FindDevice(0xA720, 0xF803), GetRegisteredDevice(DeviceIndexSTB4100));
    EXPECT_EQ(FindDevice(0xA720, 0xF804), nullptr);
}

struct TOption
{
    int16_t Id;
    std::string Text;
    bool IsDefault;
    bool operator==(const TOption&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TOption& option)
{
    return out << option.Id << " \"" << option.Text << "\"" << (option.IsDefault ? " default" : "");
}

TEST_F(STB4100Reports, PulseWidthList)
{
    std::vector<TOption> offered;
    EXPECT_TRUE(Driver.EnumPulseWidths([&](int16_t id, std::string_view text, bool isDefault) {
        offered.push_back({id, std::string(text), isDefault});
        return true;
    }));
    const std::vector<TOption> expected = {
        {99, "5 us", true}, {83, "6 us", false}, {71, "7 us", false}, {62, "8 us", false}, {55, "9 us", false}};
    // These are the same five widths the shared walk produces from 500/id, and the first of them,
    // 99, is the default.
    EXPECT_EQ(offered, expected);
}

TEST_F(STB4100Reports, PulsePeriodList)
{
    std::vector<TOption> offered;
    EXPECT_EQ(Driver.EnumPulsePeriods(99,
                                      [&](int16_t id, std::string_view text, bool isDefault) {
                                          offered.push_back({id, std::string(text), isDefault});
                                          return true;
                                      }),
              0);
    // One entry for each whole millisecond from 5 to 30 makes 26, so entry 7 is 12 ms, and only
    // the first entry is the default.
    ASSERT_EQ(offered.size(), 26u);
    EXPECT_EQ(offered.front(), (TOption{5, "5 ms", true}));
    EXPECT_EQ(offered[7], (TOption{12, "12 ms", false}));
    EXPECT_EQ(offered.back(), (TOption{30, "30 ms", false}));
    for (size_t i = 1; i < offered.size(); ++i)
        EXPECT_FALSE(offered[i].IsDefault);
}

TEST_F(STB4100Reports, ConnectSendsTemplateAndStartCommands)
{
    DeviceSettings.PulseWidth = 71;
    DeviceSettings.PulsePeriod = 12;
    // Axes 0 to 3 are accepted and 4, -1 and 5 are rejected. Setting and then clearing direction
    // invert on axis 1 leaves its bit clear.
    EXPECT_TRUE(Driver.SetStepInvert(0, true));
    EXPECT_TRUE(Driver.SetDirInvert(3, true));
    EXPECT_TRUE(Driver.SetDirInvert(1, true));
    EXPECT_TRUE(Driver.SetDirInvert(1, false));
    EXPECT_FALSE(Driver.SetDirInvert(4, true));
    EXPECT_FALSE(Driver.SetStepInvert(-1, true));
    EXPECT_FALSE(Driver.SetStepInvert(5, true));

    EXPECT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Driver.ConnectionState(), stbConnected);

    // Report 3 carries the 26-byte configuration: byte 14 holds the invert bits, byte 15 the width
    // id (71) and byte 16 the period id (12). Two report-2 start commands follow it.
    TBytes configuration(26, 0);
    configuration[0] = 0x0F;
    configuration[13] = 0x20;
    configuration[14] = 0x81;  // step invert X (bit 0), direction invert A (bit 4 + 3)
    configuration[15] = 71;
    configuration[16] = 0x0C;
    const std::vector<TSentReport> expected = {
        {3, configuration, true},
        {2, Command({0x02, 0x00, 0x05, 0x00}), true},
        {2, Command({0x0A, 0x00, 0x24, 0x01}), true},
    };
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].ReportId, expected[i].ReportId) << "report " << i;
        EXPECT_EQ(sent[i].Data, expected[i].Data) << "report " << i;
    }
    EXPECT_EQ(Board.Configurations(), 1);
    EXPECT_TRUE(Board.Started());
    EXPECT_EQ(Board.InvertBits(), 0x81);
    EXPECT_EQ(Board.PulseWidthId(), 71);
    EXPECT_EQ(Board.PulsePeriodId(), 12);
}

TEST_F(STB4100Reports, TemplateStartsWithWidth100AndPeriod5)
{
    // Before any Connect, the template holds width 100, period 5 and no invert bits.
    const auto bytes = Driver.ConfigurationTemplate();
    EXPECT_EQ(bytes[15], 100);
    EXPECT_EQ(bytes[16], 5);
    EXPECT_EQ(bytes[14], 0);
}

// Every report kind with a sequence number, from a fresh driver (sequence 0),
// as the board's tables give it byte by byte.
struct TReportCase
{
    const char* Name;
    std::function<void(TDevSTB4100&)> Act;
    std::vector<TSentReport> Expected;
    std::array<int32_t, 4> Counters{};  // the board's counters afterwards
};

TEST_F(STB4100Reports, NumberedReportBytes)
{
    const std::vector<TReportCase> cases = {
        {"set position",
         [](TDevSTB4100& d) {
             d.SetPosition({1, -2, 0x12345678, -1, 77, 88});
         },
         {{3,
           {0x09, 0x00, 0x00, 0x00,  // command 9, sequence 0
            0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,  // X 1, Y -2
            0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF,  // Z, A -1 (B and C are not sent)
            0x0F, 0,    0,    0,    0,    0},
           true}},
         {1, -2, 0x12345678, -1}},
        {"motion",
         [](TDevSTB4100& d) {
             d.SetOutput(1, true);
             d.SetOutput(3, true);
             TPacketTicks ticks{};
             ticks[0].Steps = {480, -480, 1, -1, 100, -100};
             ticks[1].Steps = {7, 7, 7, 7, 7, 7};  // only tick 0 is sent
             EXPECT_TRUE(d.SendMotion(ticks, 1));
         },
         {{3,
           {0x05, 0x00, 0x00, 0x00, 0,    0,    0,    0,
            0xE0, 0x01, 0x00, 0x00, 0x20, 0xFE, 0xFF, 0xFF,  // 480, -480
            0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // 1, -1
            0x05, 0x00},
           true}},  // outputs 1 and 3
         {480, -480, 1, -1}},
        {"poll",
         [](TDevSTB4100& d) {
             d.SetOutput(2, true);
             d.SetOutput(4, true);
             d.SetSpindlePwm(25000);  // 25000 x 1023 / 50000 = 511.5, truncated
             EXPECT_TRUE(d.Poll());
         },
         {{2, {0x03, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00}, true},
          {2, {0x0E, 0x00, 0x01, 0x00, 0xFF, 0x01, 0x1A, 0x41}, true}},
         {}},
    };
    for (const TReportCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh driver, so its sequence starts at 0. It also gets its own board
        // with automatic status turned off, so only the driver's own reports are recorded. The
        // fixture's board is reattached afterwards.
        TDevSTB4100 driver(SmallHistory);
        TSimSTB4100 board;
        board.SetAutoStatus(false);
        Host.AttachBoard(&board);
        Host.ClearSent();
        c.Act(driver);
        Host.AttachBoard(&Board);
        EXPECT_TRUE(board.Errors().empty()) << ::testing::PrintToString(board.Errors());
        // After motion the board's counters hold tick 0's steps on the first four axes. After set
        // position they hold the position sent.
        EXPECT_EQ(board.Counters(), c.Counters);
        const auto sent = Host.Sent();
        ASSERT_EQ(sent.size(), c.Expected.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].ReportId, c.Expected[i].ReportId);
            EXPECT_EQ(sent[i].Data, c.Expected[i].Data);
            EXPECT_TRUE(sent[i].ZeroFill);
        }
    }
}

// One 16-bit counter numbers poll, motion and set-position reports, and each Poll uses two
// numbers. The 2 + 1 + 1 + 65532 reports take 0 to 65535, so the final Poll wraps to 0 and 1,
// making 65538 in all.
TEST_F(STB4100Reports, SequenceNumbersRunAcrossReportKindsAndWrap)
{
    TPacketTicks ticks{};
    Driver.Poll();  // 0, 1
    Driver.SendMotion(ticks, 1);  // 2
    Driver.SetPosition({});  // 3
    for (int i = 4; i < 65536; ++i)
        Driver.SendMotion(ticks, 1);
    Driver.Poll();  // 0, 1 again after the wrap
    const auto sequences = Board.Sequences();
    ASSERT_EQ(sequences.size(), 65538u);
    EXPECT_EQ(sequences[0], 0);
    EXPECT_EQ(sequences[3], 3);
    EXPECT_EQ(sequences[65535], 65535);
    EXPECT_EQ(sequences[65536], 0);
    EXPECT_EQ(sequences[65537], 1);
}

TEST_F(STB4100Reports, SpindleWordScaling)
{
    const std::vector<std::pair<int, uint16_t>> cases = {{0, 0},        {1, 0},        {49, 1},      {25000, 511},
                                                         {49999, 1022}, {50000, 1023}, {70000, 1023}};
    for (auto [value, word] : cases) {
        Driver.SetSpindlePwm(value);
        EXPECT_EQ(Driver.GetSpindlePwm(), value);
        Driver.Poll();
        EXPECT_EQ(Board.SpindleWord(), word) << "spindle value " << value;
    }
}

TEST_F(STB4100Reports, OutputPinsOneToFour)
{
    EXPECT_FALSE(Driver.SetOutput(5, true));
    EXPECT_FALSE(Driver.SetOutput(0, true));
    EXPECT_FALSE(Driver.GetOutput(5));
    EXPECT_TRUE(Driver.SetOutput(4, true));
    EXPECT_TRUE(Driver.GetOutput(4));
    EXPECT_FALSE(Driver.GetOutput(3));
    Driver.Poll();
    // Outputs 1 to 4 map to bits 0 to 3, so output 4 alone gives 0x8.
    EXPECT_EQ(Board.OutputWord(), 0x8u);
    EXPECT_TRUE(Driver.SetOutput(4, false));
    EXPECT_FALSE(Driver.GetOutput(4));
    Driver.Poll();
    EXPECT_EQ(Board.OutputWord(), 0u);
}

TEST_F(STB4100Reports, OnlyMotionPassesOnTheWriteResult)
{
    // While writes fail, SendMotion alone reports false. Poll, SetPosition and Connect still
    // report success.
    Host.SetWriteMode(TSimWriteMode::NotConnected);
    TPacketTicks ticks{};
    EXPECT_FALSE(Driver.SendMotion(ticks, 1));
    EXPECT_TRUE(Driver.Poll());
    EXPECT_TRUE(Driver.SetPosition({}));
    EXPECT_TRUE(Driver.Connect(ReadConnectSettings()));
    Host.SetWriteMode(TSimWriteMode::Failing);
    EXPECT_FALSE(Driver.SendMotion(ticks, 1));
    Host.SetWriteMode(TSimWriteMode::Connected);
    EXPECT_TRUE(Driver.SendMotion(ticks, 1));
    // The one write made in Connected mode is the only one that reaches the board.
    EXPECT_EQ(Board.ReceivedCount(), 1);
}

}  // namespace
