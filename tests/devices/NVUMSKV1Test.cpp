// The NVUMSKV1 driver: its figures, the exact bytes of its transfers (the
// overlap bytes, the end words, the closing word in place or in one extra
// report), the Connect stream as the simulated board decodes it, motion in
// six reports, and the status commands CC 08 and CC 0C.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "FamilyFixture.h"
#include "devices/Nvumskv1Driver.h"
#include "sim/SimBytes.h"
#include "sim/SimNVUMSKV1.h"

namespace {

using sim::TSimCommand;
using sim::TSimNVUMSKV1;
using TBytes = std::vector<uint8_t>;

// Builds on the family fixture, which supplies the Driver, the Host it sends through and the
// simulated Board used below, and adds helpers that hand status reports straight to the driver.
class NVUMSKV1 : public familytest::TFamilyTest<TDevNVUMSKV1, TSimNVUMSKV1>
{
protected:
    // Calls ProcessReport directly, as the reader thread would, and packs its two out-flags into
    // one TStatusChange, positions first and inputs second, so a test compares both in one
    // EXPECT_EQ.
    TStatusChange Process(std::span<const uint8_t> report)
    {
        TStatusChange change;
        Driver.ProcessReport(report, change.Positions, change.Inputs);
        return change;
    }

    // A 64-byte status report holding the given commands from byte 0.
    static TBytes Status(TBytes commands)
    {
        // Pads with zeros up to ReportLength; a longer list would be cut to it.
        commands.resize(TDevNVUMSKV1::ReportLength, 0);
        return commands;
    }

    // Builds CC 08 with the 32-bit inputs word, then CC 0C with six 32-bit axis words: 2 + 4 + 2 +
    // 24 = 32 bytes, zero-padded to a full report. Negative axes go in as their two's-complement
    // words.
    static TBytes InputsAndPositions(uint32_t inputs, const TMotorPosition& position)
    {
        TBytes bytes = {0xCC, 0x08};
        sim::AppendU32(bytes, inputs);
        bytes.push_back(0xCC);
        bytes.push_back(0x0C);
        for (int32_t axis : position)
            sim::AppendU32(bytes, uint32_t(axis));
        return Status(bytes);
    }
};

TEST_F(NVUMSKV1, FixedFiguresAndRegistration)
{
    ASSERT_EQ(Driver.GetUsbIds().size(), 1u);
    EXPECT_EQ(Driver.GetUsbIds()[0], MakeUsbId(0xC252, 0x3302));
    EXPECT_EQ(Driver.GetName(), "NOVUSUN|NVUMSKV1");
    EXPECT_EQ(Driver.GetTicksPerPacket(), 30);
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 32766);
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 60.54);
    // Counts every option an enumerator offers; each enumerator must offer none, so the count
    // stays 0.
    int offered = 0;
    const auto count = [&offered](int16_t, std::string_view, bool) { return ++offered > 0; };
    Driver.EnumPulseWidths(count);
    Driver.EnumPulsePeriods(0, count);
    EXPECT_EQ(Driver.EnumDeviceModes(0, count), 0);
    EXPECT_EQ(offered, 0);
    // These setters accept any value and return true, and none of them sends anything (checked
    // just below).
    EXPECT_TRUE(Driver.SetPulseWidth(3));
    EXPECT_TRUE(Driver.SetPulsePeriod(-2));
    EXPECT_TRUE(Driver.EndOfMotion());
    EXPECT_FALSE(Driver.IsEmergencyStop());
    EXPECT_EQ(Host.SentCount(), 0);

    // Product 0x3302 resolves to this driver, while the neighbouring 0x3303 resolves to the
    // NVxMxV2 one.
    CreateDeviceRegistry();
    EXPECT_NE(dynamic_cast<TDevNVUMSKV1*>(GetRegisteredDevice(DeviceIndexNVUMSKV1)), nullptr);
    EXPECT_EQ(FindDevice(0xC252, 0x3302), GetRegisteredDevice(DeviceIndexNVUMSKV1));
    EXPECT_EQ(FindDevice(0xC252, 0x3303), GetRegisteredDevice(DeviceIndexNVxMxV2));
}

// Stream lengths around the report edges: the closing word stays in the last
// report while the stream ends by byte 59 of it, else one more report carries it.
TEST_F(NVUMSKV1, TransferCuttingAtTheReportEdges)
{
    struct TCase
    {
        int Length;
        int Reports;
    };
    // Each report carries 62 new stream bytes (2..63). The closing word takes bytes 60..63 of the
    // last report. Length 58 ends at byte 59 of report one, so one report. Length 59 reaches byte
    // 60, so a second report is needed. Length 120 is 62 + 58, so two reports; 121 needs three.
    // Length 364 is 5 × 62 + 54, so six.
    for (const TCase& c : {TCase{1, 1}, TCase{58, 1}, TCase{59, 2}, TCase{62, 2}, TCase{63, 2}, TCase{120, 2},
                           TCase{121, 3}, TCase{124, 3}, TCase{217, 4}, TCase{364, 6}}) {
        SCOPED_TRACE(c.Length);
        TBytes stream(size_t(c.Length));
        // Numbering the bytes from 1 makes a byte that is dropped or shifted show up in the
        // comparison below.
        std::iota(stream.begin(), stream.end(), uint8_t(1));
        const auto reports = TDevNVUMSKV1::CutTransfer(stream);
        ASSERT_EQ(int(reports.size()), c.Reports);
        TBytes carried;
        for (size_t k = 0; k < reports.size(); ++k) {
            const auto& report = reports[k];
            // The first report opens with two zero bytes; each later report repeats the previous
            // report's bytes 62 and 63.
            EXPECT_EQ(report[0], k == 0 ? 0 : reports[k - 1][62]);
            EXPECT_EQ(report[1], k == 0 ? 0 : reports[k - 1][63]);
            // Joining bytes 2..63 of every report rebuilds the stream, followed by padding and the
            // closing word.
            carried.insert(carried.end(), report.begin() + 2, report.end());
        }
        EXPECT_EQ(TBytes(carried.begin(), carried.begin() + c.Length), stream);
        const auto& last = reports.back();
        EXPECT_EQ(TBytes(last.begin() + 60, last.end()), (TBytes{0xFF, 0xDD, 0xAA, 0xBB}));
        // Between the stream's end and the closing word only zeros.
        const size_t streamEnd = size_t(c.Length);
        // The closing word is the last four bytes of the joined data, because it fills bytes
        // 60..63 of the last report.
        const size_t closing = carried.size() - 4;
        for (size_t at = streamEnd; at < closing; ++at)
            ASSERT_EQ(carried[at], 0) << "stream byte " << at;
    }
}

TEST_F(NVUMSKV1, PollWithUnchangedOutputsSendsTheStatusRequestAlone)
{
    EXPECT_TRUE(Driver.Poll());
    ASSERT_EQ(Host.SentCount(), 1);
    // Two zero overlap bytes, CC 05 with its five parameter bytes, then CC DD AA BB: an 11-byte
    // stream, zero-padded to byte 60, then the closing word.
    TBytes expected = {0x00, 0x00, 0xCC, 0x05, 0x00, 0x01, 0x00, 0x01, 0x00, 0xCC, 0xDD, 0xAA, 0xBB};
    expected.resize(60, 0);
    expected.insert(expected.end(), {0xFF, 0xDD, 0xAA, 0xBB});
    EXPECT_EQ(Host.Sent()[0].Data, expected);
    EXPECT_EQ(Host.Sent()[0].ReportId, 0);

    // A changed output rides on the next poll only.
    EXPECT_TRUE(Driver.SetOutput(2, true));
    // The first poll after SetOutput adds command 0F with the output word; the second poll sends
    // the status request alone again.
    Driver.Poll();
    Driver.Poll();
    const auto transfers = Board.Transfers();
    ASSERT_EQ(transfers.size(), 3u);
    EXPECT_EQ(transfers[1].Commands, (std::vector<TSimCommand>{{0x05, {0, 1, 0, 1, 0}}, {0x0F, {0x08, 0, 0, 0}}}));
    EXPECT_EQ(transfers[2].Commands, (std::vector<TSimCommand>{{0x05, {0, 1, 0, 1, 0}}}));
    // Pin 2 shows as 0x08, i.e. bit 3: pin n maps to bit n + 1.
    EXPECT_EQ(Board.Outputs(), 0x08u);
    EXPECT_EQ(Board.StatusRequests(), 3);
}

TEST_F(NVUMSKV1, OutputPinsZeroToThirty)
{
    EXPECT_TRUE(Driver.SetOutput(0, true));
    EXPECT_TRUE(Driver.SetOutput(30, true));
    EXPECT_TRUE(Driver.GetOutput(0));
    EXPECT_TRUE(Driver.GetOutput(30));
    // Pin 31 would need bit 32.
    EXPECT_FALSE(Driver.SetOutput(31, true));  // no bit of the board's word carries it
    EXPECT_FALSE(Driver.GetOutput(31));
    EXPECT_FALSE(Driver.SetOutput(32, true));
    EXPECT_FALSE(Driver.SetOutput(-1, true));
    Driver.Poll();
    // Pins 0 and 30 map to bits 1 and 31, giving 0x80000002.
    EXPECT_EQ(Board.Outputs(), 0x80000002u);
    EXPECT_TRUE(Driver.SetOutput(0, false));
    EXPECT_FALSE(Driver.GetOutput(0));
}

TEST_F(NVUMSKV1, SpindlePwmIsSentAtOnce)
{
    struct TCase
    {
        int Value;
        uint16_t Word;
    };
    // The words fit value × 2303 / 50000, truncated, with the value clamped to 0..50000. For
    // example, 25000 gives 1151.5, which truncates to 1151, and 70000 gives the same 2303 as
    // 50000.
    for (const TCase& c : {TCase{25000, 1151}, TCase{50000, 2303}, TCase{70000, 2303}, TCase{0, 0}, TCase{-5, 0}}) {
        SCOPED_TRACE(c.Value);
        Host.ClearSent();
        EXPECT_TRUE(Driver.SetSpindlePwm(c.Value));
        EXPECT_EQ(Driver.GetSpindlePwm(), c.Value);
        // The PWM goes out immediately in its own report, without waiting for a poll.
        ASSERT_EQ(Host.SentCount(), 1);
        EXPECT_EQ(Board.PwmWord(), c.Word);
        EXPECT_EQ(Board.Transfers().back().Commands,
                  (std::vector<TSimCommand>{{0x00, {0x5D, 0x09, uint8_t(c.Word), uint8_t(c.Word >> 8)}}}));
    }
}

TEST_F(NVUMSKV1, MotionGoesOutInSixOverlappingReports)
{
    // 30 ticks of six 16-bit steps, with the sign alternating by axis. The largest magnitude is 30
    // × 6 × 37 = 6660, inside the per-tick limit.
    TPacketTicks ticks{};
    for (int tick = 0; tick < 30; ++tick)
        for (int axis = 0; axis < 6; ++axis)
            ticks[size_t(tick)].Steps[size_t(axis)] = int16_t((tick + 1) * (axis % 2 ? -1 : 1) * (axis + 1) * 37);
    EXPECT_TRUE(Driver.SendMotion(ticks, 30));

    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 6u);
    for (size_t k = 0; k < sent.size(); ++k) {
        ASSERT_EQ(sent[k].Data.size(), 64u);
        if (k > 0) {
            EXPECT_EQ(sent[k].Data[0], sent[k - 1].Data[62]) << "report " << k;
            EXPECT_EQ(sent[k].Data[1], sent[k - 1].Data[63]) << "report " << k;
        }
    }
    // The sixth: the last 50 tick bytes, EE DD AA BB, zeros, FF DD AA BB.
    const TBytes& last = sent[5].Data;
    // 360 tick bytes plus EE DD AA BB make a 364-byte stream. 310 bytes fill reports one to five,
    // leaving 50 in bytes 2..51 of the sixth, followed by EE DD AA BB at 52..55.
    EXPECT_EQ(TBytes(last.begin() + 52, last.begin() + 56), (TBytes{0xEE, 0xDD, 0xAA, 0xBB}));
    EXPECT_EQ(TBytes(last.begin() + 56, last.begin() + 60), TBytes(4, 0));
    EXPECT_EQ(TBytes(last.begin() + 60, last.end()), (TBytes{0xFF, 0xDD, 0xAA, 0xBB}));

    std::array<int32_t, 6> sums{};
    for (const TStepTick& tick : ticks)
        for (int axis = 0; axis < 6; ++axis)
            sums[size_t(axis)] += tick.Steps[size_t(axis)];
    // The board adds every tick's steps to its counters, so each counter equals its axis's sum.
    EXPECT_EQ(Board.Counters(), sums);
    ASSERT_EQ(Board.Transfers().size(), 1u);
    EXPECT_TRUE(Board.Transfers()[0].Motion);
}

// Only the first count ticks reach the board, whatever the later records hold.
TEST_F(NVUMSKV1, TicksBeyondTheCountGoOutAsZeros)
{
    TPacketTicks ticks{};
    for (TStepTick& tick : ticks)
        tick.Steps = {100, -100, 7, 0, 0, 1};
    Driver.SendMotion(ticks, 4);
    // With count 4, only four ticks count: 4 × 100 = 400, 4 × 7 = 28, 4 × 1 = 4.
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 6>{400, -400, 28, 0, 0, 4}));
    // A negative count sends no ticks. A count of 99 is treated as all 30, adding 3000, 210 and 30
    // to reach 3400, 238 and 34.
    Driver.SendMotion(ticks, -3);
    Driver.SendMotion(ticks, 99);
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 6>{3400, -3400, 238, 0, 0, 34}));
    const auto transfers = Board.Transfers();
    ASSERT_EQ(transfers.size(), 3u);
    // The transfer for count -3 still carries all 180 step slots (30 × 6), every one zero.
    EXPECT_EQ(std::vector<int16_t>(transfers[1].Steps), std::vector<int16_t>(180, 0));
}

TEST_F(NVUMSKV1, ConnectStreamDecodesToTheInitialisationCommands)
{
    // Direction and step inversion take indices 0..7 only. Directions 1 and 7 give mask 0x82, and
    // step 0 gives 0x01; these masks are the parameters of commands 01 and 02.
    EXPECT_TRUE(Driver.SetDirInvert(1, true));
    EXPECT_TRUE(Driver.SetDirInvert(7, true));
    EXPECT_TRUE(Driver.SetStepInvert(0, true));
    EXPECT_FALSE(Driver.SetStepInvert(8, true));
    EXPECT_FALSE(Driver.SetDirInvert(-1, true));
    EXPECT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Driver.ConnectionState(), nvuConnected);

    // Six little-endian 32-bit words: the first value for axis 0 and the second for the other
    // five.
    const auto six = [](uint32_t first, uint32_t rest) {
        TBytes bytes;
        for (int axis = 0; axis < 6; ++axis)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t((axis == 0 ? first : rest) >> (8 * i)));
        return bytes;
    };
    // The 1F parameter block comes to 54 bytes.
    TBytes init1F = {0x35, 0x5A, 0x5A, 0x00, 0x00, 0x00, 0x00, 0xF5, 0x01};
    init1F.resize(init1F.size() + 19, 0);
    init1F.push_back(0x01);
    init1F.resize(init1F.size() + 6, 0);
    init1F.insert(init1F.end(), {0x64, 0x64, 0x64, 0x00, 0x02});
    init1F.resize(init1F.size() + 9, 0);
    init1F.insert(init1F.end(), {0x0F, 0x00, 0x00, 0x00, 0x00});
    const std::vector<TSimCommand> expected = {
        {0x0E, {0xE0, 0x01}},
        {0x03, {0xB7, 0x01, 0x00, 0x00}},
        {0x04, {0xB7, 0x01, 0x00, 0x00}},
        {0x01, {0x82}},
        {0x02, {0x01}},
        {0x05, {0x00, 0x01, 0x00, 0x01, 0x00}},
        {0x1C, {0xFF, 0x0B, 0x00, 0x00, 0xFE, 0x03, 0x00, 0x00}},
        {0x1B, {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {0x06, six(0x0015566C, 0x002AACD9)},
        {0x14, six(0x51, 0xA3)},
        {0x13, six(0x0015566C, 0x002AACD9)},
        {0x07, six(0x00008312, 0x00010624)},
        {0x1F, init1F},
    };
    const auto transfers = Board.Transfers();
    // Connect sends three transfers: the four-report initialisation stream, then 18 alone in one
    // report, then 17 with parameter 01.
    ASSERT_EQ(transfers.size(), 3u);
    EXPECT_EQ(transfers[0].Reports, 4);
    EXPECT_EQ(transfers[0].Commands, expected);
    EXPECT_EQ(transfers[1].Commands, (std::vector<TSimCommand>{{0x18, {}}}));
    EXPECT_EQ(transfers[2].Commands, (std::vector<TSimCommand>{{0x17, {0x01}}}));
    EXPECT_EQ(transfers[1].Reports, 1);
    EXPECT_EQ(Board.DirMask(), 0x82);
    EXPECT_EQ(Board.StepMask(), 0x01);
}

TEST_F(NVUMSKV1, StatusCommandsGiveInputsAndPositions)
{
    TMotorPosition position{};
    // No position is known before the first status report.
    EXPECT_FALSE(Driver.GetPosition(position));

    const TMotorPosition reported = {500, -2, 3, 4, 5, -6};
    // The first report changes both inputs and positions and stores one history record; inputs
    // word 0x04 sets input 2.
    EXPECT_EQ(Process(InputsAndPositions(0x00000004, reported)), (TStatusChange{true, true}));
    EXPECT_EQ(Driver.History().Count(), 1);
    EXPECT_TRUE(Driver.GetInput(2));
    EXPECT_FALSE(Driver.GetInput(1));
    EXPECT_FALSE(Driver.GetInput(32));
    EXPECT_FALSE(Driver.GetInput(-1));
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, reported);

    // The same again stores nothing; inputs alone change only the inputs.
    EXPECT_EQ(Process(InputsAndPositions(0x00000004, reported)), (TStatusChange{false, false}));
    // The inputs word becomes 0x80000001: input 31 rises and input 2 falls. A change to the inputs
    // alone still stores a second record.
    EXPECT_EQ(Process(Status({0xCC, 0x08, 0x01, 0, 0, 0x80})), (TStatusChange{false, true}));
    EXPECT_TRUE(Driver.GetInput(31));
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, reported);
    EXPECT_EQ(Driver.History().Count(), 2);

    // Other commands are stepped over by their lengths: CC 0C inside the
    // parameters of an 8-byte command is no position.
    EXPECT_EQ(Process(Status({0xCC, 0x31, 0xCC, 0x0C, 1, 1, 1, 1, 1, 1})), (TStatusChange{false, false}));
    TMotorPosition found{};
    // Input 2 was false only in the second record, and that record's position is the reported one.
    EXPECT_TRUE(Driver.FindInputState(2, false, found));
    EXPECT_EQ(found, reported);
}

// A short report and a command whose parameters run past the 64 bytes are
// not read.
TEST_F(NVUMSKV1, ShortReportsAndCommandsPastTheEndAreIgnored)
{
    TBytes shortReport = InputsAndPositions(1, {1, 2, 3, 4, 5, 6});
    shortReport.resize(40);
    // A 40-byte report is refused outright, even though its CC 08 and CC 0C records end by byte
    // 32.
    EXPECT_EQ(Process(shortReport), (TStatusChange{false, false}));
    EXPECT_EQ(Process({}), (TStatusChange{false, false}));
    EXPECT_TRUE(Driver.History().IsEmpty());

    // CC 0C at byte 50 would need 24 bytes, up to byte 76, beyond the report, so only the inputs
    // record is read.
    TBytes late = Status({0xCC, 0x08, 0x01, 0, 0, 0});
    late[50] = 0xCC;
    late[51] = 0x0C;
    for (int at = 52; at < 64; ++at)
        late[size_t(at)] = 0x11;
    // As the first record, it stores both, with the position left at zero.
    EXPECT_EQ(Process(late), (TStatusChange{true, true}));  // the first record
    TMotorPosition position{};
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, TMotorPosition{});
    EXPECT_TRUE(Driver.GetInput(0));

    // A longer read is cut to its first 64 bytes.
    TBytes longer = InputsAndPositions(0, {7, 0, 0, 0, 0, 0});
    // Bytes from 64 onward are filled with CC; they are never read as commands.
    longer.resize(200, 0xCC);
    EXPECT_EQ(Process(longer), (TStatusChange{true, true}));
}

// The first report after Connect restores the saved position as a software
// offset; the board's counters are never set.
TEST_F(NVUMSKV1, FirstReportAfterConnectRestoresTheSavedPosition)
{
    SavedDevicePosition = {10, 0, 0, 0, 0, -3};
    Process(InputsAndPositions(0, {500, 0, 0, 0, 0, 0}));
    // Before Connect, the saved position is not applied and the offsets stay zero.
    EXPECT_EQ(Driver.Offsets(), TMotorPosition{});  // not connected: nothing restored

    Driver.Connect(ReadConnectSettings());
    Host.ClearSent();
    Board.SetCounters({500, 0, 0, 0, 0, 0});
    Board.SendStatus();
    // The offset is saved minus counter: 10 − 500 = −490 on X and −3 on C. No report is sent, so
    // the board's counters keep 500.
    Board.Deliver(Driver);
    EXPECT_EQ(Driver.ConnectionState(), nvuReady);
    TMotorPosition position{};
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{10, 0, 0, 0, 0, -3}));
    EXPECT_EQ(Host.SentCount(), 0);

    Board.SetCounters({600, 0, 0, 0, 0, 0});
    Board.SendStatus();
    Board.Deliver(Driver);
    EXPECT_TRUE(Driver.GetPosition(position));
    // Later counts keep that offset: 600 − 490 = 110.
    EXPECT_EQ(position, (TMotorPosition{110, 0, 0, 0, 0, -3}));
}

}  // namespace
