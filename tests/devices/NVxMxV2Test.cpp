// The NVxMxV2 driver: frames and their sequence, the Connect order with and
// without the board's device information, the configuration stream from the
// settings, the packet period table, and status decoding bounded to the
// report.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "NVxMxV2Fixture.h"

namespace {

using namespace nvxtest;
using sim::TSimItem;

using NVxMxV2 = TNVxMxV2Test;

TSimItem C9(uint8_t tag, TBytes value) { return {0xC9, tag, std::move(value)}; }
TSimItem DE(uint8_t tag, TBytes value) { return {0xDE, tag, std::move(value)}; }

TBytes U32s(std::initializer_list<uint32_t> values)
{
    TBytes bytes;
    for (uint32_t value : values)
        AppendU32(bytes, value);
    return bytes;
}

TBytes Six(uint32_t value) { return U32s({value, value, value, value, value, value}); }

TEST_F(NVxMxV2, FixedFiguresModesAndRegistration)
{
    ASSERT_EQ(Driver.GetUsbIds().size(), 2u);
    EXPECT_EQ(Driver.GetUsbIds()[0], MakeUsbId(0xC251, 0));
    EXPECT_EQ(Driver.GetUsbIds()[1], MakeUsbId(0xC252, 0));
    EXPECT_EQ(Driver.GetName(), "NOVUSUN|NVxMxV2");
    EXPECT_EQ(Driver.GetTicksPerPacket(), 20);
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 32766);
    EXPECT_TRUE(Driver.EndOfMotion());

    std::vector<std::pair<int, std::string>> modes;
    std::vector<int> defaults;
    EXPECT_EQ(Driver.EnumDeviceModes(10,
                                     [&](int16_t id, std::string_view text, bool isDefault) {
                                         modes.emplace_back(id, std::string(text));
                                         if (isDefault)
                                             defaults.push_back(id);
                                         return true;
                                     }),
              4);
    EXPECT_EQ(modes,
              (std::vector<std::pair<int, std::string>>{{0, "Std MPG, without EStop"},
                                                        {1, "NV MPG"},
                                                        {2, "Std MPG, EStop Normally open"},
                                                        {3, "Std MPG, EStop Normally closed"}}));
    EXPECT_EQ(defaults, std::vector<int>{0});

    CreateDeviceRegistry();
    TBaseDevice* registered = GetRegisteredDevice(DeviceIndexNVxMxV2);
    EXPECT_NE(dynamic_cast<TDevNVxMxV2*>(registered), nullptr);
    EXPECT_EQ(FindDevice(0xC251, 0x1111), registered);
    EXPECT_EQ(FindDevice(0xC252, 0x0001), registered);
    EXPECT_EQ(FindDevice(0xC252, 0x3302), GetRegisteredDevice(DeviceIndexNVUMSKV1));
}

// Word B picks the period; any other word B gives 30.12 ms for word A 2 and
// 60.24 ms otherwise, also before any answer. Every period is positive.
TEST_F(NVxMxV2, PacketPeriodFromTheDeviceInformation)
{
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 60.24);
    struct TCase
    {
        uint16_t WordA;
        uint16_t WordB;
        double PeriodMs;
    };
    for (const TCase& c : {TCase{0, 562, 30.12}, TCase{2, 587, 45.18}, TCase{0, 848, 60.24}, TCase{0, 1049, 29.0},
                           TCase{2, 0, 30.12}, TCase{3, 0, 60.24}, TCase{0, 0xFFFF, 60.24}}) {
        SCOPED_TRACE(c.WordB);
        Process(StatusReport(InfoItem(4, c.WordA, c.WordB)));
        EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), c.PeriodMs);
        EXPECT_GT(Driver.GetPacketPeriodMs(), 0.0);
    }
}

TEST_F(NVxMxV2, TwentyTicksGoOutAsFourReports)
{
    TPacketTicks ticks{};
    for (int tick = 0; tick < 20; ++tick)
        ticks[size_t(tick)].Steps = {int16_t(tick), -1, 300, 0, int16_t(-tick), 32766};
    ASSERT_TRUE(Driver.SendMotion(ticks, 20));
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].Data.size(), 64u);
    EXPECT_EQ(sent[1].Data.size(), 64u);
    EXPECT_EQ(sent[2].Data.size(), 64u);
    EXPECT_EQ(sent[3].Data.size(), 60u);
    EXPECT_EQ(sent[0].Data[0], 62);
    EXPECT_EQ(sent[0].Data[2], 0xF3);
    EXPECT_EQ(TBytes(sent[0].Data.begin() + 3, sent[0].Data.begin() + 6), (TBytes{0xCA, 0xAB, 0x14}));
    EXPECT_EQ(sent[1].Data[0], 0x3E);
    EXPECT_EQ(sent[3].Data[0], 58);
    for (size_t k = 1; k < sent.size(); ++k)
        EXPECT_EQ(sent[k].Data[1], uint8_t(sent[k - 1].Data[1] + 1));
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 6>{190, -20, 6000, 0, -190, 655320}));

    // Ticks past the count go out as zeros (the board checks), and a failed
    // write is reported by motion only.
    TPacketTicks full{};
    for (TStepTick& tick : full)
        tick.Steps = {5, 5, 5, 5, 5, 5};
    EXPECT_TRUE(Driver.SendMotion(full, 3));
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 6>{205, -5, 6015, 15, -175, 655335}));
    Host.SetWriteMode(sim::TSimWriteMode::Failing);
    EXPECT_FALSE(Driver.SendMotion(full, 20));
    EXPECT_TRUE(Driver.Poll());
    EXPECT_TRUE(Driver.SetSpindlePwm(100));
}

// The sequence runs on over every report of every frame and wraps at 8 bits.
TEST_F(NVxMxV2, SequenceRunsOverEveryReportAndWraps)
{
    TPacketTicks ticks{};
    for (int packet = 0; packet < 70; ++packet)
        Driver.SendMotion(ticks, 20);
    Driver.Poll();
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 281u);
    for (size_t k = 0; k < sent.size(); ++k)
        ASSERT_EQ(sent[k].Data[1], uint8_t(k)) << "report " << k;
}

TEST_F(NVxMxV2, PollSendsDCOrTheOutputs)
{
    Driver.Poll();
    ASSERT_EQ(Host.SentCount(), 1);
    EXPECT_EQ(Host.Sent()[0].Data, (TBytes{0x02, 0x00, 0x01, 0xDC}));

    EXPECT_TRUE(Driver.SetOutput(1, true));
    EXPECT_TRUE(Driver.SetOutput(32, true));
    EXPECT_FALSE(Driver.SetOutput(0, true));
    EXPECT_FALSE(Driver.SetOutput(33, true));
    EXPECT_TRUE(Driver.GetOutput(32));
    EXPECT_FALSE(Driver.GetOutput(0));
    Driver.Poll();
    Driver.Poll();
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].Data, (TBytes{0x07, 0x01, 0x06, 0xC9, 0x23, 0x01, 0x00, 0x00, 0x80}));
    EXPECT_EQ(sent[2].Data, (TBytes{0x02, 0x02, 0x01, 0xDC}));
    EXPECT_EQ(Board.Outputs(), 0x80000001u);
}

TEST_F(NVxMxV2, SpindleCodeIsSentAtOnce)
{
    struct TCase
    {
        int Value;
        uint32_t Code;
    };
    for (const TCase& c : {TCase{25000, 50}, TCase{0, 100}, TCase{50000, 0}, TCase{49999, 1}, TCase{-1, 100}}) {
        SCOPED_TRACE(c.Value);
        Host.ClearSent();
        Driver.SetSpindlePwm(c.Value);
        ASSERT_EQ(Host.SentCount(), 1);
        EXPECT_EQ(Host.Sent()[0].Data.size(), 9u);
        EXPECT_EQ(Board.SpindleCode(), c.Code);
        EXPECT_EQ(Driver.GetSpindlePwm(), c.Value);
    }
}

// The configuration stream with the built-in settings.
std::vector<TSimItem> DefaultConfiguration(uint16_t mask, uint32_t spindleCode)
{
    return {
        C9(0x22, U32s({900})),
        C9(0x21, TBytes(6, 0)),
        C9(0x17, U32s({1, 0})),  // device mode 10: 2 or more
        DE(0x05, U32s({0xFFFFFFFF, 0})),
        DE(0x45, U32s({0})),
        C9(0x16, U32s({spindleCode})),
        C9(0x1A, Six(1048785)),  // 320 pulses/mm × 3277.453125
        C9(0x1B, Six(1887)),  // 20 × 320 × 0.29490625 = 1887.4
        C9(0x2E, Six(37748)),  // 320 × 117.9625
        C9(0x25, {6}),
        C9(0x26, U32s({0, 1})),
        DE(0x65, U32s({mask})),
        C9(0x15, U32s({2})),
    };
}

const std::vector<uint8_t> ConnectOrder = {0xD0, 0xCD, 0xDD, 0xDE, 0xD0, 0xC9, 0xCE, 0xC9};

TEST_F(NVxMxV2, ConnectWithTheBoardsAnswer)
{
    Board.SetDeviceInfo(4, 0, 587);
    Driver.SetStepInvert(0, true);
    Driver.SetDirInvert(2, true);
    EXPECT_FALSE(Driver.SetDirInvert(8, true));
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));

    EXPECT_EQ(Board.Commands(), ConnectOrder);
    EXPECT_EQ(WaitClock.Sleeps(), 1);  // the answer came in during the first sleep
    EXPECT_DOUBLE_EQ(WaitClock.ElapsedMs(), 100.0);
    EXPECT_TRUE(Driver.DeviceInfo().Received);
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 45.18);
    EXPECT_EQ(Driver.InversionMask(), 0x3021);
    const auto items = Board.ItemFrames();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], DefaultConfiguration(0x3021, 100));
    EXPECT_EQ(items[1], (std::vector<TSimItem>{C9(0x16, U32s({100}))}));
    EXPECT_EQ(Driver.ConnectionState(), nvxConnected);
}

// Without an answer Connect gives up after 50 sleeps of 100 ms, taking no
// real time, and goes on with the default period.
TEST_F(NVxMxV2, ConnectWithoutAnAnswerGivesUpAfterFiftySleeps)
{
    Board.SetSilent(true);
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(WaitClock.Sleeps(), 50);
    EXPECT_DOUBLE_EQ(WaitClock.ElapsedMs(), 5000.0);
    EXPECT_FALSE(Driver.DeviceInfo().Received);
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 60.24);
    EXPECT_EQ(Board.Commands(), ConnectOrder);
}

// Connect forgets the previous board's information: a reconnection that gets
// no answer falls back to the default period.
TEST_F(NVxMxV2, ConnectClearsTheDeviceInformation)
{
    Board.SetDeviceInfo(9, 2, 0);
    Driver.Connect(ReadConnectSettings());
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 30.12);
    EXPECT_EQ(Driver.Pendant().Layout(), (TPendantLayout{4, 2, 7}));
    Board.SetSilent(true);
    Driver.Connect(ReadConnectSettings());
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 60.24);
    EXPECT_EQ(Driver.Pendant().Layout(), (TPendantLayout{4, 2, 7}));  // the layout stays
}

TEST_F(NVxMxV2, ConfigurationFollowsModeBoardTypeAndSettings)
{
    DeviceSettings.DeviceMode = 3;
    AxisSettings[0].PulsesPerMm = 1e12;  // beyond 32 bits: the largest value
    AxisSettings[1].PulsesPerMm = -5.0;  // below 0: 0
    AxisSettings[2].PulsesPerMm = std::numeric_limits<double>::quiet_NaN();
    AxisSettings[3].Acceleration = 2.5;
    Board.SetDeviceInfo(11, 0, 848);
    Driver.Connect(ReadConnectSettings());
    const auto config = Board.ItemFrames().at(0);
    ASSERT_EQ(config.size(), 17u);
    EXPECT_EQ(config[2], C9(0x17, U32s({1, 0})));
    EXPECT_EQ(config[3], DE(0x05, U32s({0xFFFFFFFE, 0})));
    EXPECT_EQ(config[6], C9(0x1A, U32s({0xFFFFFFFF, 0, 0, 1048785, 1048785, 1048785})));
    EXPECT_EQ(config[7], C9(0x1B, U32s({0xFFFFFFFF, 0, 0, 235, 1887, 1887})));
    EXPECT_EQ(config[12], C9(0x2F, {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0, 0, 0, 0}));
    EXPECT_EQ(config[13], C9(0x30, {1}));
    EXPECT_EQ(config[14], C9(0x31, U32s({0})));
    EXPECT_EQ(config[15], C9(0x32, U32s({0xBC00})));
    EXPECT_EQ(config[16], C9(0x15, U32s({2})));

    struct TModeCase
    {
        int Mode;
        uint32_t Item17;
        uint32_t DE05;
    };
    for (const TModeCase& c : {TModeCase{0, 0, 0xFFFFFFFF}, TModeCase{1, 0, 0xFFFFFFFF}, TModeCase{2, 1, 0xFFFFFFFF}}) {
        DeviceSettings.DeviceMode = int16_t(c.Mode);
        const auto items = Board.Items(Driver.ConfigurationItems(ReadConnectSettings()));
        EXPECT_EQ(items.at(2), C9(0x17, U32s({c.Item17, 0}))) << c.Mode;
        EXPECT_EQ(items.at(3), DE(0x05, U32s({c.DE05, 0}))) << c.Mode;
    }
}

// Slave map: one byte per motor channel, the master's motor number from 1.
TEST_F(NVxMxV2, SlaveMap)
{
    using TMap = std::array<uint8_t, 6>;
    EXPECT_EQ(TDevNVxMxV2::SlaveMap(ReadConnectSettings()), TMap{});
    SlaveAxisSettings[0].Enabled = 1;
    SlaveAxisSettings[0].SlaveIndex = 3;
    EXPECT_EQ(TDevNVxMxV2::SlaveMap(ReadConnectSettings()), (TMap{0, 0, 0, 1, 0, 0}));

    // The slave axis carried by channel 5, the master by channel 2.
    AxisSettings[3].RemapMotor = 1;
    AxisSettings[3].MotorChannel = 5;
    AxisSettings[0].RemapMotor = 1;
    AxisSettings[0].MotorChannel = 2;
    EXPECT_EQ(TDevNVxMxV2::SlaveMap(ReadConnectSettings()), (TMap{0, 0, 0, 0, 0, 3}));

    // A channel outside 0..5, an index outside 0..5 and a disabled master write nothing.
    AxisSettings[3].MotorChannel = 9;
    EXPECT_EQ(TDevNVxMxV2::SlaveMap(ReadConnectSettings()), TMap{});
    AxisSettings[3].RemapMotor = 0;
    SlaveAxisSettings[0].SlaveIndex = 6;
    EXPECT_EQ(TDevNVxMxV2::SlaveMap(ReadConnectSettings()), TMap{});
    SlaveAxisSettings[0].SlaveIndex = 1;
    AxisSettings[0].Enabled = 0;
    EXPECT_EQ(TDevNVxMxV2::SlaveMap(ReadConnectSettings()), TMap{});
}

// The first connection with the 0-10 V signal inverted starts the spindle
// value at full scale (code 0).
TEST_F(NVxMxV2, InvertedSpindleSignalAtTheFirstConnection)
{
    SpindleSettings.InvertSignal = 1;
    Driver.Connect(ReadConnectSettings());
    EXPECT_EQ(Driver.GetSpindlePwm(), 50000);
    EXPECT_EQ(Board.SpindleCode(), 0u);
    EXPECT_EQ(Board.ItemFrames().at(0).at(5), C9(0x16, U32s({0})));

    // Once the board has answered, a later connection keeps the value set.
    Driver.SetSpindlePwm(10000);
    Driver.Connect(ReadConnectSettings());
    EXPECT_EQ(Driver.GetSpindlePwm(), 10000);
    EXPECT_EQ(Board.SpindleCode(), 80u);
}

TEST_F(NVxMxV2, StatusItemsGiveInputsPositionsAndStatus)
{
    TMotorPosition position{};
    EXPECT_FALSE(Driver.GetPosition(position));
    const TMotorPosition reported = {1, -2, 3, -4, 5, -6};
    EXPECT_EQ(Process(StatusReport(Join({InputsItem(0x5), {0xCF, 0x1F, 0x00}, PositionsItem(reported)}))),
              (TStatusChange{true, true}));
    EXPECT_TRUE(Driver.GetInput(0));
    EXPECT_TRUE(Driver.GetInput(2));
    EXPECT_FALSE(Driver.GetInput(1));
    EXPECT_FALSE(Driver.GetInput(32));
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, reported);

    // The second word and the status byte count as inputs.
    EXPECT_EQ(Process(StatusReport(InputsItem(0x5, 7))), (TStatusChange{false, true}));
    EXPECT_EQ(Process(StatusReport({0xCF, 0x1F, 0x01})), (TStatusChange{false, true}));
    EXPECT_EQ(Process(StatusReport({0xCF, 0x1F, 0x01})), (TStatusChange{false, false}));
    // Skipped items are stepped over by their lengths.
    TBytes skipped(30, 0x20);
    skipped[0] = 0x7F;
    EXPECT_EQ(Process(StatusReport(Join({skipped, PositionsItem({9, 9, 9, 9, 9, 9})}))), (TStatusChange{true, false}));
    EXPECT_EQ(Driver.History().Count(), 4);
}

// A report without a status item stores nothing but its device information.
TEST_F(NVxMxV2, ReportWithoutStatusItemStillSetsTheDeviceInformation)
{
    EXPECT_EQ(Process(StatusReport(InfoItem(8, 0, 848))), (TStatusChange{false, false}));
    EXPECT_TRUE(Driver.History().IsEmpty());
    EXPECT_TRUE(Driver.DeviceInfo().Received);
    EXPECT_EQ(Driver.DeviceInfo().BoardType, 8);
    EXPECT_EQ(Driver.Pendant().Layout(), (TPendantLayout{4, 2, 11}));
    Process(StatusReport(InfoItem(5, 0, 848)));  // a type with no layout of its own
    EXPECT_EQ(Driver.Pendant().Layout(), (TPendantLayout{4, 2, 11}));
}

// Every read stays inside the report: the item area must fit behind its
// three header bytes, an item running past the report ends the walk, and a
// key item's own length cannot carry the walk outside.
TEST_F(NVxMxV2, ItemAreaAndItemsAreBoundedByTheReport)
{
    Driver.Pendant().SetMode(NVModeStdNoEStop);
    const TBytes items = InputsItem(1);
    TBytes report = StatusReport(items);
    report.resize(3 + items.size() - 1);  // the area's last byte is missing
    EXPECT_EQ(Process(report), (TStatusChange{false, false}));
    report = StatusReport(items);
    report.resize(3 + items.size());  // exactly the area
    EXPECT_EQ(Process(report), (TStatusChange{true, true}));

    EXPECT_EQ(Process(TBytes{0x00, 0x00}), (TStatusChange{false, false}));
    EXPECT_EQ(Process({}), (TStatusChange{false, false}));
    EXPECT_EQ(Process(StatusReport({})), (TStatusChange{false, false}));

    // Positions starting at byte 50 would run to byte 75: not read.
    TBytes late = Join({InputsItem(3), TBytes(37, 0x01)});
    late[10] = 0xCF;
    late[11] = 0x1F;  // status byte 0x01, then 36 × "01 01" items
    late.resize(47);
    late = Join({late, {0xCF, 0x20, 0x11, 0x11}});
    report = StatusReport(late);
    report[2] = 61;
    EXPECT_EQ(Process(report), (TStatusChange{false, true}));
    TMotorPosition position{};
    Driver.GetPosition(position);
    EXPECT_EQ(position, TMotorPosition{});

    // A key item claiming 250 bytes, and an area longer than the report.
    Driver.Pendant().SetMode(NVModeNVMpg);
    report = StatusReport(Join({InputsItem(3), {0xCA, 0xAC, 0xFA, 0x00, 0x01}}));
    EXPECT_EQ(Process(report), (TStatusChange{false, false}));
    report[2] = 0xFF;
    report.resize(300, 0xCA);
    EXPECT_EQ(Process(report), (TStatusChange{false, false}));
    EXPECT_TRUE(Host.Calls().empty());
}

// The pendant is the one the connection was made with: a mode stored
// afterwards changes nothing until the next Connect.
TEST_F(NVxMxV2, DeviceModeIsTheConnections)
{
    DeviceSettings.DeviceMode = NVModeStdEStopOpen;
    Driver.Connect(ReadConnectSettings());
    DeviceSettings.DeviceMode = NVModeNVMpg;
    Process(StatusReport(InputsItem(1)));
    EXPECT_TRUE(Driver.IsEmergencyStop());
    EXPECT_EQ(Host.Calls(),
              (std::vector<sim::THostCall>{{"EmergencyStop", {1}, "MPG Emergency stop button activated."}}));

    Driver.Connect(ReadConnectSettings());
    Process(StatusReport(InputsItem(1)));
    EXPECT_FALSE(Driver.IsEmergencyStop());
    EXPECT_EQ(Driver.Pendant().Mode(), NVModeNVMpg);
}

TEST_F(NVxMxV2, EmergencyStopInputInTheEStopModes)
{
    Process(StatusReport(InputsItem(1)));
    for (int mode : {0, 1, 2, 3, 10}) {
        Driver.Pendant().SetMode(mode);
        EXPECT_EQ(Driver.IsEmergencyStop(), mode == 2 || mode == 3) << mode;
    }
}

// The first status report after Connect restores the saved position as an
// offset, whether or not it was stored.
TEST_F(NVxMxV2, FirstStatusReportAfterConnectRestoresTheSavedPosition)
{
    SavedDevicePosition = {10, 0, 0, 0, 0, 0};
    Process(StatusReport(PositionsItem({500, 0, 0, 0, 0, 0})));
    Driver.Connect(ReadConnectSettings());
    Host.ClearSent();
    Process(StatusReport(InfoItem(4, 0, 848)));
    EXPECT_EQ(Driver.ConnectionState(), nvxConnected);  // no status item
    Process(StatusReport(PositionsItem({500, 0, 0, 0, 0, 0})));
    EXPECT_EQ(Driver.ConnectionState(), nvxReady);
    TMotorPosition position{};
    Driver.GetPosition(position);
    EXPECT_EQ(position, (TMotorPosition{10, 0, 0, 0, 0, 0}));
    Process(StatusReport(PositionsItem({600, 0, 0, 0, 0, 0})));
    Driver.GetPosition(position);
    EXPECT_EQ(position, (TMotorPosition{110, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Host.SentCount(), 0);
}

}  // namespace
