// Connection, interface choice, device changes and the reader thread, on the
// simulated HID backend.

#include <gmock/gmock.h>

#include <cstring>

#include "HidFixture.h"
#include "machine/connection/HidReader.h"

namespace hidtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Paths for the board split over a read-only and a write-only interface (used by PlugSeparate),
// and for a board whose single interface serves both directions.
const std::string ReadPath = "/dev/hidraw5";
const std::string WritePath = "/dev/hidraw6";
const std::string CombinedPath = "/dev/hidraw4";

// Turns a brace list into a byte vector, so a queued input and the report the driver recorded
// compare as plain vectors.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

class HidConnection : public THidTest
{
protected:
    // The read interface has only an input report length and the write interface only an output
    // length, so a connection has to open both and send each direction to its own handle.
    void PlugSeparate()
    {
        Backend.Plug(sim::TSimHidBackend::Interface(ReadPath, BoardVendor, BoardProduct, FullReport, 0, 0));
        Backend.Plug(sim::TSimHidBackend::Interface(WritePath, BoardVendor, BoardProduct, 0, FullReport, 1));
    }
};

TEST_F(HidConnection, OneInterfaceIsOpenedOnceAndServesBothDirections)
{
    // The combined interface is opened once, even though it is picked as both the read and the
    // write interface.
    Backend.Plug(Combined(CombinedPath));
    ASSERT_TRUE(AutoConnect());
    EXPECT_TRUE(HidConnected.load());
    EXPECT_EQ(Backend.OpenCount(CombinedPath), 1);
    EXPECT_THAT(Log.Take(), ElementsAre(Successful));

    Backend.QueueInput(CombinedPath, Bytes({1, 2, 3}));
    ASSERT_TRUE(WaitUntil([&] { return Driver.ReportCount() == 1; }));
    EXPECT_EQ(Driver.Reports()[0], Bytes({1, 2, 3}));

    // DeviceSendReport pads the three data bytes to a full report with a leading byte of 0, so the
    // data start at index 1 and the 7 in data[2] lands at writes[0][3].
    const uint8_t data[] = {9, 8, 7};
    EXPECT_TRUE(DeviceSendReport(data));
    const auto writes = Backend.Writes(CombinedPath);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size(), FullReport);
    EXPECT_EQ(writes[0][0], 0);
    EXPECT_EQ(writes[0][1], 9);
    EXPECT_EQ(writes[0][3], 7);

    // Disconnecting closes the single handle once, stops the reader and logs Terminated, which
    // Log.Take then consumes.
    DisconnectDevice();
    EXPECT_EQ(Backend.CloseCount(CombinedPath), 1);
    EXPECT_EQ(Backend.OpenHandles(CombinedPath), 0);
    EXPECT_FALSE(HidConnected.load());
    EXPECT_FALSE(IsHidReaderRunning());
    EXPECT_THAT(Log.Take(), ElementsAre(Terminated));
}

TEST_F(HidConnection, TwoInterfacesReadFromOneAndWriteToTheOther)
{
    PlugSeparate();
    ASSERT_TRUE(AutoConnect());
    EXPECT_EQ(Backend.OpenCount(ReadPath), 1);
    EXPECT_EQ(Backend.OpenCount(WritePath), 1);

    // Input queued on the read interface reaches the driver, and the write interface is never read
    // from.
    Backend.QueueInput(ReadPath, Bytes({0x11, 0x22}));
    ASSERT_TRUE(WaitUntil([&] { return Driver.ReportCount() == 1; }));
    EXPECT_EQ(Driver.Reports()[0], Bytes({0x11, 0x22}));
    EXPECT_EQ(Backend.ReadCount(WritePath), 0);

    // A send goes only to the write interface; the read interface sees no write.
    const uint8_t data[] = {0x55};
    EXPECT_TRUE(DeviceSendReport(data));
    EXPECT_EQ(Backend.WriteCount(WritePath), 1);
    EXPECT_EQ(Backend.WriteCount(ReadPath), 0);

    DisconnectDevice();
    EXPECT_EQ(Backend.CloseCount(ReadPath), 1);
    EXPECT_EQ(Backend.CloseCount(WritePath), 1);
}

// Interfaces in enumeration order; a later one replaces an earlier one until
// both a read and a write interface are found.
TEST_F(HidConnection, InterfacesAreChosenByTheirReportLengths)
{
    // Input and Output are report lengths, and 0 means the interface has no report in that
    // direction. With a 0 in both, only feature reports remain, which is the last case.
    struct TEntry
    {
        std::string Path;
        uint16_t Vendor;
        uint16_t Input;
        uint16_t Output;
    };
    struct TCase
    {
        const char* Name;
        std::vector<TEntry> Interfaces;
        std::string ExpectedRead;  // empty: no connection
        std::string ExpectedWrite;
    };
    // Tracing the fourth case: hidraw1 is taken as reader, then hidraw2 (input 9) replaces it
    // because no writer has been found yet, and hidraw3 (output 33) completes the pair. So hidraw1
    // is never opened, the read goes to hidraw2 and the write to hidraw3.
    const std::vector<TCase> cases = {
        {"one interface both ways", {{"/dev/hidraw1", BoardVendor, 65, 65}}, "/dev/hidraw1", "/dev/hidraw1"},
        {"read then write",
         {{"/dev/hidraw1", BoardVendor, 65, 0}, {"/dev/hidraw2", BoardVendor, 0, 65}},
         "/dev/hidraw1",
         "/dev/hidraw2"},
        {"write then read",
         {{"/dev/hidraw1", BoardVendor, 0, 65}, {"/dev/hidraw2", BoardVendor, 65, 0}},
         "/dev/hidraw2",
         "/dev/hidraw1"},
        {"a later reader replaces an earlier one",
         {{"/dev/hidraw1", BoardVendor, 65, 0},
          {"/dev/hidraw2", BoardVendor, 9, 0},
          {"/dev/hidraw3", BoardVendor, 0, 33}},
         "/dev/hidraw2",
         "/dev/hidraw3"},
        {"a combined interface after a reader",
         {{"/dev/hidraw1", BoardVendor, 65, 0}, {"/dev/hidraw2", BoardVendor, 65, 65}},
         "/dev/hidraw2",
         "/dev/hidraw2"},
        {"another vendor's writer does not count",
         {{"/dev/hidraw1", BoardVendor, 65, 0}, {"/dev/hidraw2", 0x1111, 0, 65}},
         "",
         ""},
        {"feature reports only", {{"/dev/hidraw1", BoardVendor, 0, 0}}, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh backend, so its open and write counts start at zero. The
        // fixture's backend is restored at the end of the loop.
        sim::TSimHidBackend backend;
        SetHidBackend(&backend);
        for (const TEntry& e : c.Interfaces)
            backend.Plug(sim::TSimHidBackend::Interface(e.Path, e.Vendor, BoardProduct, e.Input, e.Output));

        // A connection is expected exactly when the case names a read interface.
        const bool connected = AutoConnect();
        EXPECT_EQ(connected, !c.ExpectedRead.empty());
        for (const TEntry& e : c.Interfaces) {
            // Only the chosen interfaces are opened, and each of them once, even when one path is
            // both reader and writer.
            const bool used = e.Path == c.ExpectedRead || e.Path == c.ExpectedWrite;
            EXPECT_EQ(backend.OpenCount(e.Path), used ? 1 : 0) << e.Path;
        }
        if (connected) {
            const auto writer = std::find_if(c.Interfaces.begin(), c.Interfaces.end(),
                                             [&](const TEntry& e) { return e.Path == c.ExpectedWrite; });
            const uint8_t data[] = {1};
            // The write returns the byte count sent, which is the chosen writer's output length:
            // 65 for most cases and 33 for hidraw3. A one-byte payload never counts below 2, the
            // leading 0 plus the data byte.
            EXPECT_EQ(WriteHidReport(data, true, 0), std::max<int>(2, writer->Output));
            EXPECT_EQ(backend.WriteCount(c.ExpectedWrite), 1);
            // Driver outlives the cases, so the count is taken before queueing and only the
            // increase by one is checked.
            const int before = Driver.ReportCount();
            backend.QueueInput(c.ExpectedRead, Bytes({7}));
            EXPECT_TRUE(WaitUntil([&] { return Driver.ReportCount() == before + 1; }));
        } else {
            // A case that finds no usable pair ends its log with the connect hint.
            EXPECT_EQ(Log.Take().back(), ConnectHint);
        }
        DisconnectDevice();
        // After disconnecting, no interface of the case holds an open handle, whether it was used
        // or not.
        for (const TEntry& e : c.Interfaces)
            EXPECT_EQ(backend.OpenHandles(e.Path), 0) << e.Path;
        // The fixture's own backend is restored, and the log is drained so the next case starts
        // empty.
        SetHidBackend(&Backend);
        Log.Take();
    }
}

// Manual selection with stored ids that no plugged board has. The driver offers default widths and
// periods here only to show they are not applied: the byte comparisons below prove both settings
// structs are untouched.
TEST_F(HidConnection, StoredBoardAbsentLogsTheHintAndChangesNoSetting)
{
    GeneralSettings.AutoSelectDevice = 0;
    DeviceSettings.VendorId = 0x1234;
    DeviceSettings.ProductId = 0x5678;
    DeviceSettings.PulseWidth = 9;
    DeviceSettings.PulsePeriod = 33;
    Driver.Widths = {{2, true}};
    Driver.Periods = {{500, true}};
    Backend.Plug(Combined(CombinedPath));  // a supported board, but not the stored one
    const TGeneralSettings general = GeneralSettings;
    const TDeviceSettings device = DeviceSettings;

    EXPECT_FALSE(AutoConnect());
    EXPECT_THAT(Log.Take(), ElementsAre(ConnectHint));
    EXPECT_EQ(std::memcmp(&general, &GeneralSettings, sizeof general), 0);
    EXPECT_EQ(std::memcmp(&device, &DeviceSettings, sizeof device), 0);
    // The plugged board is listed by enumeration, but it is never opened.
    EXPECT_EQ(Backend.OpenCount(CombinedPath), 0);
    EXPECT_FALSE(HidConnected.load());
    EXPECT_EQ(HidDeviceList.size(), 1u);
}

// The driver's width and period lists mark one entry each with true, and those are the values
// stored: width 0x0203 and period 777. The periods are asked for with that width.
TEST_F(HidConnection, AutomaticModeStoresTheBoardAndItsDriversDefaults)
{
    Driver.Widths = {{1, false}, {0x0203, true}, {5, false}};
    Driver.Periods = {{100, false}, {777, true}};
    // An unsupported interface first: automatic mode skips it.
    Backend.Plug(sim::TSimHidBackend::Interface("/dev/hidraw0", 0x1111, 0x2222, FullReport, FullReport));
    Backend.Plug(Combined(CombinedPath));

    // Each of the three cases connects to the supported board and stores its ids. This holds when
    // the automatic flag is set, whatever ids are stored, and also when the flag is 0 and no ids
    // are stored.
    struct TStored
    {
        const char* Name;
        uint8_t AutoFlag;
        uint16_t Vendor;
        uint16_t Product;
    };
    const TStored stored[] = {
        {"automatic flag, another board stored", 1, 0x3698, 0x0107},
        {"automatic flag, the same board stored", 1, BoardVendor, BoardProduct},
        {"no board stored", 0, 0, 0},
    };
    for (const TStored& s : stored) {
        SCOPED_TRACE(s.Name);
        GeneralSettings.AutoSelectDevice = s.AutoFlag;
        DeviceSettings.VendorId = s.Vendor;
        DeviceSettings.ProductId = s.Product;
        // Width, the byte after it, and period are reset on each pass so every case shows them
        // overwritten.
        DeviceSettings.PulseWidth = 9;
        DeviceSettings.Reserved5 = 0;
        DeviceSettings.PulsePeriod = 5;

        EXPECT_TRUE(AutoConnect());
        EXPECT_EQ(DeviceSettings.VendorId, BoardVendor);
        EXPECT_EQ(DeviceSettings.ProductId, BoardProduct);
        // The width is stored as 16 bits over the width byte and the byte after it.
        EXPECT_EQ(DeviceSettings.PulseWidth, 0x03);
        // 0x0203 is stored little-endian: the low byte 0x03 goes in PulseWidth and the high byte
        // 0x02 goes in Reserved5.
        EXPECT_EQ(DeviceSettings.Reserved5, 0x02);
        EXPECT_EQ(Driver.PeriodsAskedForWidth, 0x0203);
        EXPECT_EQ(DeviceSettings.PulsePeriod, 777);
        // The unsupported interface listed first is skipped and never opened.
        EXPECT_EQ(Backend.OpenCount("/dev/hidraw0"), 0);
    }
    // Across three AutoConnect calls the board is opened once; reconnecting to the same board
    // keeps its handle.
    EXPECT_EQ(Backend.OpenCount(CombinedPath), 1);
}

// Stored ids that match a plugged interface but no registered driver give NotSupported. The
// interface is left closed and the current driver has an empty name.
TEST_F(HidConnection, StoredIdsWithoutDriverAreNotSupported)
{
    GeneralSettings.AutoSelectDevice = 0;
    DeviceSettings.VendorId = 0x1111;
    DeviceSettings.ProductId = 0x2222;
    Backend.Plug(sim::TSimHidBackend::Interface("/dev/hidraw0", 0x1111, 0x2222, FullReport, FullReport));

    EXPECT_FALSE(AutoConnect());
    EXPECT_THAT(Log.Take(), ElementsAre(NotSupported));
    EXPECT_FALSE(HidConnected.load());
    EXPECT_EQ(Backend.OpenCount("/dev/hidraw0"), 0);
    EXPECT_EQ(CurrentHidDriver()->GetName(), "");
}

// When no interface opens, nothing else happens. The reader is not started, the driver's Connect
// is not called, no setting is sent, and a later write sends 0 bytes.
TEST_F(HidConnection, NoInterfaceOpensIsAConnectionError)
{
    Backend.Plug(Combined(CombinedPath));
    Backend.SetFailOpen(CombinedPath, true);
    EXPECT_FALSE(AutoConnect());
    EXPECT_THAT(Log.Take(), ElementsAre(ConnectionError));
    EXPECT_FALSE(HidConnected.load());
    EXPECT_FALSE(IsHidReaderRunning());
    EXPECT_EQ(Driver.Connects.load(), 0);
    EXPECT_THAT(Calls.Take(), IsEmpty()) << "nothing was set on the board";
    EXPECT_EQ(WriteHidReport({}, true, 0), 0);
}

// The settings the board gets on every connection, in the order a connection
// gives them: the axis inversions, the outputs to their inactive levels, the
// axis enable outputs. Then the driver's Connect, with the reader already
// running; the status poll and the jog thread start after it.
std::vector<std::string> ConnectionSettings(int resetPin, int enablePin)
{
    // Expected call texts: for each axis, direction inversion is on only for Y and step inversion
    // is off. Then the first pin is set off and the second on. For example, ConnectionSettings(3,
    // 5) ends with "SetOutput 3 off" and "SetOutput 5 on".
    std::vector<std::string> settings;
    for (int axis = 0; axis < AxisCount; ++axis) {
        settings.push_back("SetDirInvert " + std::to_string(axis) + (axis == axY ? " on" : " off"));
        settings.push_back("SetStepInvert " + std::to_string(axis) + " off");
    }
    settings.push_back("SetOutput " + std::to_string(resetPin) + " off");
    settings.push_back("SetOutput " + std::to_string(enablePin) + " on");
    return settings;
}

std::string Running(const char* what)
{
    // Labels a driver callback with the threads running at that moment. "Connect, reader" means
    // the reader runs but the status poll and jog threads do not yet.
    std::string text = what;
    text += IsHidReaderRunning() ? ", reader" : "";
    text += IsStatusPollRunning() ? ", poll" : "";
    text += IsManualControlRunning() ? ", jog" : "";
    return text;
}

TEST_F(HidConnection, ConnectionStepsRunInOrder)
{
    // Y's direction inversion and the two assigned pins, 3 and 5, are what ConnectionSettings(3,
    // 5) expects.
    DeviceSettings.ScanPeriodMs = 15;
    AxisSettings[axY].InvertDirection = 1;
    OutputPortDefs[ofCooling].Assigned = 1;
    OutputPortDefs[ofCooling].Pin = 3;
    OutputPortDefs[ofEnableX].Assigned = 1;
    OutputPortDefs[ofEnableX].Pin = 5;
    Driver.OnConnect = [&] { Calls.Add(Running("Connect")); };
    Driver.OnDisconnect = [&] { Calls.Add(Running("Disconnect")); };
    Backend.Plug(Combined(CombinedPath));

    ASSERT_TRUE(AutoConnect());
    // The driver is told to disconnect before anything is sent, so its state starts fresh. Its
    // Connect comes last, with only the reader running.
    std::vector<std::string> expected{"Disconnect"};
    for (const std::string& setting : ConnectionSettings(3, 5))
        expected.push_back(setting);
    expected.push_back("Connect, reader");
    EXPECT_EQ(Calls.Take(), expected);
    EXPECT_TRUE(IsStatusPollRunning());
    EXPECT_TRUE(IsManualControlRunning());
    const int polls = Driver.Polls.load();
    // Two more polls after connecting show the status poll thread is actually calling the driver.
    EXPECT_TRUE(WaitUntil([&] { return Driver.Polls.load() >= polls + 2; })) << "the status poll polls the board";
    DisconnectDevice();
    // The driver's Disconnect is called while all three threads are still running.
    EXPECT_THAT(Calls.Take(), ElementsAre("Disconnect, reader, poll, jog"));
    EXPECT_FALSE(IsHidReaderRunning());
    EXPECT_FALSE(IsStatusPollRunning());
}

TEST_F(HidConnection, ConnectingAgainToTheSameBoardKeepsItOpenButResetsItsState)
{
    Backend.Plug(Combined(CombinedPath));
    AxisSettings[axY].InvertDirection = 1;
    OutputPortDefs[ofCooling].Assigned = 1;
    OutputPortDefs[ofCooling].Pin = 4;
    OutputPortDefs[ofEnableX].Assigned = 1;
    OutputPortDefs[ofEnableX].Pin = 6;
    ASSERT_TRUE(AutoConnect());
    Log.Take();
    Calls.Take();

    // A second connect to the same board logs nothing and neither reopens nor closes it. It still
    // resends every connection setting and calls the driver's Connect a second time.
    ASSERT_TRUE(AutoConnect());
    EXPECT_THAT(Log.Take(), IsEmpty());
    EXPECT_EQ(Backend.OpenCount(CombinedPath), 1);
    EXPECT_EQ(Backend.CloseCount(CombinedPath), 0);
    EXPECT_EQ(Calls.Take(), ConnectionSettings(4, 6));
    EXPECT_EQ(Driver.Connects.load(), 2);
    EXPECT_TRUE(IsHidReaderRunning());
    EXPECT_TRUE(IsStatusPollRunning());
    EXPECT_TRUE(IsManualControlRunning());
}

TEST_F(HidConnection, OnlyOneOfTwoInterfacesOpeningStillConnects)
{
    // Only the write interface opens. The connection still succeeds, the reader runs with nothing
    // to read, and a write sends a full report.
    PlugSeparate();
    Backend.SetFailOpen(ReadPath, true);
    ASSERT_TRUE(AutoConnect());
    EXPECT_THAT(Log.Take(), ElementsAre(Successful));
    EXPECT_TRUE(IsHidReaderRunning());  // idles: nothing to read
    const uint8_t data[] = {1, 2};
    EXPECT_EQ(WriteHidReport(data, true, 0), FullReport);

    // The board goes away: the next device change finds it gone.
    Backend.Unplug(WritePath);
    Backend.Unplug(ReadPath);
    // With both interfaces gone, the check logs Terminated, saves the position and closes the one
    // open handle. The read interface was never opened, so it is not closed.
    CheckConnection();
    EXPECT_THAT(Log.Take(), ElementsAre(Terminated));
    EXPECT_TRUE(InitCoordSaved());
    EXPECT_FALSE(HidConnected.load());
    EXPECT_EQ(Backend.CloseCount(WritePath), 1);
    EXPECT_EQ(Backend.OpenCount(ReadPath), 0);
}

TEST_F(HidConnection, CheckConnectionKeepsAPresentBoardAndConnectsWhenDisconnected)
{
    // Without a board, the check logs the hint. Once a board is plugged, the first check connects
    // and a second finds it present and logs nothing. No position is saved, since nothing was
    // lost.
    CheckConnection();
    EXPECT_THAT(Log.Take(), ElementsAre(ConnectHint));

    Backend.Plug(Combined(CombinedPath));
    CheckConnection();
    EXPECT_THAT(Log.Take(), ElementsAre(Successful));
    CheckConnection();
    EXPECT_THAT(Log.Take(), IsEmpty());
    EXPECT_TRUE(HidConnected.load());
    EXPECT_FALSE(InitCoordSaved());
}

TEST_F(HidConnection, ReaderHandsEachReportToTheDriverAndRunsTheReactions)
{
    // X may not pass 10 mm; the emergency-stop input is pin 1.
    AxisSizeSettings[axX].SoftLimitMax = 1;
    AxisSizeSettings[axX].Max = 10.0;
    InputPortDefs[ifEmergencyStop].Assigned = 1;
    InputPortDefs[ifEmergencyStop].Pin = 1;
    InputPortDefs[ifEmergencyStop].Inverted = 0;
    Backend.Plug(Combined(CombinedPath));
    ASSERT_TRUE(AutoConnect());
    SetJogSpeed(1000);
    JogAxis(axX, 1);
    ASSERT_EQ(machinetest::HeldJogs(), (std::vector<std::pair<int, int>>{{axX, 1}}));
    Log.Take();

    // New positions: X reported beyond its soft maximum stops its jog.
    std::vector<uint8_t> full(FullReport);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = uint8_t(i + 1);
    // 12 mm in pulses lies beyond X's 10 mm maximum, so the report that carries this position ends
    // the held X jog.
    Driver.CounterX = int32_t(12.0 * AxisSettings[axX].PulsesPerMm);
    Driver.HasPosition = true;
    Driver.PositionsChanged = true;
    Backend.QueueInput(CombinedPath, full);
    ASSERT_TRUE(WaitUntil([] { return machinetest::HeldJogs().empty(); }));
    // The flags are cleared after each step so later reports do not trigger the same reaction
    // again.
    Driver.PositionsChanged = false;
    // New inputs: the emergency-stop input closed stops the jog of Y.
    JogAxis(axY, 1);
    ASSERT_EQ(machinetest::HeldJogs(), (std::vector<std::pair<int, int>>{{axY, 1}}));
    Driver.ClosedPin = 1;
    Driver.InputsChanged = true;
    Backend.QueueInput(CombinedPath, Bytes({4, 5}));
    ASSERT_TRUE(WaitUntil([] { return machinetest::HeldJogs().empty(); }));
    Driver.InputsChanged = false;
    Driver.ClosedPin = 0;
    // A report the driver chokes on is dropped; the next one is read.
    Driver.ThrowingReports = 1;
    Backend.QueueInput(CombinedPath, Bytes({6}));
    Backend.QueueInput(CombinedPath, Bytes({7}));
    ASSERT_TRUE(WaitUntil([&] { return Driver.ReportCount() == 4; }));

    const auto reports = Driver.Reports();
    // The 65-byte input is cut to its first 64 bytes before the driver sees it.
    EXPECT_EQ(reports[0], std::vector<uint8_t>(full.begin(), full.begin() + 64));  // at most 64 bytes
    EXPECT_EQ(reports[1], Bytes({4, 5}));
    EXPECT_EQ(reports[3], Bytes({7}));
    EXPECT_TRUE(HidConnected.load());
}

TEST_F(HidConnection, FiveFailingReportsInARowGiveUpTheConnection)
{
    Backend.Plug(Combined(CombinedPath));
    ASSERT_TRUE(AutoConnect());
    Log.Take();

    // Four in a row, then a good one: the count starts again.
    Driver.ThrowingReports = 4;
    // Reports 1 to 4 throw and report 5 succeeds. The run of failures resets and the connection
    // stays up.
    for (uint8_t i = 1; i <= 5; ++i)
        Backend.QueueInput(CombinedPath, Bytes({i}));
    ASSERT_TRUE(WaitUntil([&] { return Driver.ReportCount() == 5; }));
    EXPECT_TRUE(HidConnected.load());
    EXPECT_TRUE(IsHidReaderRunning());

    // Five in a row: runs and jogging stop, the connection counts as lost.
    Driver.ThrowingReports = 5;
    for (uint8_t i = 6; i <= 10; ++i)
        Backend.QueueInput(CombinedPath, Bytes({i}));
    // Five failures in a row end the reader. The log shows the reader failure as an error line and
    // Terminated, and writes then send nothing.
    ASSERT_TRUE(WaitUntil([] { return !IsHidReaderRunning(); }));
    EXPECT_FALSE(HidConnected.load());
    const std::vector<sim::TLogLine> log = Log.Take();
    EXPECT_NE(std::find(log.begin(), log.end(), sim::TLogLine{std::string(ReaderFailedText), lkError, true}),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), Terminated), log.end());
    const uint8_t data[] = {1};
    EXPECT_EQ(WriteHidReport(data, true, 0), 0) << "nothing more is written to the board";
}

TEST_F(HidConnection, UnplugDuringReadingEndsTheReaderAndTheConnection)
{
    Backend.Plug(Combined(CombinedPath));
    ASSERT_TRUE(AutoConnect());
    Backend.QueueInput(CombinedPath, Bytes({1}));
    ASSERT_TRUE(WaitUntil([&] { return Driver.ReportCount() == 1; }));
    Log.Take();

    // Unplugging under the reader ends it on its own. HidConnected drops at once, and both write
    // paths refuse.
    Backend.Unplug(CombinedPath);
    ASSERT_TRUE(WaitUntil([] { return !IsHidReaderRunning(); }));
    EXPECT_THAT(Log.Take(), ElementsAre(Terminated));
    // Inputs no longer arrive: the board no longer counts as connected, and
    // nothing is written to it.
    EXPECT_FALSE(HidConnected.load());
    const uint8_t data[] = {1};
    EXPECT_EQ(WriteHidReport(data, true, 0), 0);
    EXPECT_FALSE(DeviceSendReport(data));

    // The next device change saves the position and closes the device, once.
    CheckConnection();
    EXPECT_TRUE(InitCoordSaved());
    EXPECT_EQ(Backend.CloseCount(CombinedPath), 1);
    EXPECT_THAT(Log.Take(), IsEmpty());

    // Plugged in again, the next change connects anew.
    Backend.Plug(Combined(CombinedPath));
    // After the board is plugged back in, the next check opens a new connection.
    CheckConnection();
    EXPECT_THAT(Log.Take(), ElementsAre(Successful));
    EXPECT_TRUE(HidConnected.load());
}

TEST_F(HidConnection, AFailedReadOfAPresentBoardReconnectsAtTheNextCheck)
{
    Backend.Plug(Combined(CombinedPath));
    ASSERT_TRUE(AutoConnect());
    Log.Take();

    // A single failed read of a board that is still plugged ends the reader. The next check
    // reopens it, giving two opens against one close.
    Backend.FailNextRead(CombinedPath);
    ASSERT_TRUE(WaitUntil([] { return !IsHidReaderRunning(); }));
    EXPECT_FALSE(HidConnected.load());
    EXPECT_THAT(Log.Take(), ElementsAre(Terminated));

    CheckConnection();
    EXPECT_THAT(Log.Take(), ElementsAre(Successful));
    EXPECT_TRUE(HidConnected.load());
    EXPECT_TRUE(IsHidReaderRunning());
    EXPECT_EQ(Backend.OpenCount(CombinedPath), 2);
    EXPECT_EQ(Backend.CloseCount(CombinedPath), 1);
}

TEST_F(HidConnection, PeriodicEnumerationDrivesCheckConnection)
{
    // A manual clock makes the device-change poll due only when the test advances it.
    TManualClock clock;
    SetClock(&clock);
    // The first two polls set the baseline list, so plugging the board afterwards counts as a
    // change.
    PollHidDeviceChanges();  // takes the list as it stands
    clock.AdvanceMs(DeviceChangePollMs);
    PollHidDeviceChanges();
    Log.Take();

    Backend.Plug(Combined(CombinedPath));
    EXPECT_FALSE(PollHidDeviceChanges());  // not due yet
    // The poll is due after exactly DeviceChangePollMs: one millisecond short returns false, and
    // the final millisecond connects.
    clock.AdvanceMs(DeviceChangePollMs - 1);
    EXPECT_FALSE(PollHidDeviceChanges());
    clock.AdvanceMs(1);
    EXPECT_TRUE(PollHidDeviceChanges());
    EXPECT_TRUE(HidConnected.load());
    EXPECT_THAT(Log.Take(), ElementsAre(Successful));

    clock.AdvanceMs(DeviceChangePollMs);
    EXPECT_FALSE(PollHidDeviceChanges());  // nothing changed

    // The reader's lost connection is handled at the next poll, due or not.
    Backend.Unplug(CombinedPath);
    ASSERT_TRUE(WaitUntil([] { return !HidConnected.load(); }));
    // A connection lost by the reader is handled without advancing the clock. The poll closes the
    // handle once and saves the position, and the next due poll reports no change.
    EXPECT_TRUE(PollHidDeviceChanges());
    EXPECT_EQ(Backend.CloseCount(CombinedPath), 1);
    EXPECT_TRUE(InitCoordSaved());
    clock.AdvanceMs(DeviceChangePollMs);
    EXPECT_FALSE(PollHidDeviceChanges());
    EXPECT_THAT(Log.Take(), ElementsAre(Terminated));
    // The jog thread the connection started runs on this clock: it ends first.
    StopManualControl();
    EXPECT_TRUE(WaitForManualControlEnded(20000));
    SetClock(nullptr);
}

TEST_F(HidConnection, RefreshReplacesTheDeviceList)
{
    // Each refresh rebuilds the list from enumeration, so an unplugged board disappears from it.
    // The backend has been initialised at least twice by the two refreshes.
    Backend.Plug(Combined(CombinedPath));
    RefreshHidDeviceList();
    ASSERT_EQ(HidDeviceList.size(), 1u);
    EXPECT_EQ(HidDeviceList[0].Path, CombinedPath);
    EXPECT_EQ(HidDeviceList[0].InputReportLength, FullReport);
    Backend.Unplug(CombinedPath);
    RefreshHidDeviceList();
    EXPECT_TRUE(HidDeviceList.empty());
    EXPECT_GE(Backend.InitCount(), 2);
}

}  // namespace
}  // namespace hidtest
