// DeviceSendReport and the callbacks through which drivers reach the program.

#include <gtest/gtest.h>

#include "sim/SimHost.h"
#include "config/Settings.h"
#include "devices/Driver.h"

namespace {

using sim::THostCall;
using sim::TLogLine;
using sim::TRecordingHost;
using sim::TSimWriteMode;

// The bytes are 1..n, so a cut or a zero fill shows up as soon as the data is compared.
std::vector<uint8_t> Counting(int n)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        bytes[size_t(i)] = uint8_t(i + 1);
    return bytes;
}

TEST(DeviceSendReport, SendsAtMost64BytesAfterTheReportId)
{
    // Constructing TRecordingHost installs it as both device host and HID writer, as
    // RecordingHostRestoresWhatWasInstalled shows.
    TRecordingHost host;
    TBaseDevice device;
    std::vector<uint8_t> report = Counting(65);
    EXPECT_TRUE(DeviceSendReport(report, 0x02));
    auto sent = host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ReportId, 0x02);
    // Of the 65 bytes after the report id, only the first 64 are written, and ZeroFill is
    // requested.
    EXPECT_EQ(sent[0].Data, Counting(64));
    EXPECT_TRUE(sent[0].ZeroFill);
}

struct TWriteCase
{
    TSimWriteMode Mode;
    int Length;
    bool Expected;
};

TEST(DeviceSendReport, ResultFollowsTheWriteAndEmptyReportsCountAsSent)
{
    // A non-empty report returns whatever the write returned. An empty one returns true in every
    // mode, even not connected or failing.
    const TWriteCase cases[] = {
        {TSimWriteMode::Connected, 64, true},     {TSimWriteMode::Connected, 0, true},
        {TSimWriteMode::NotConnected, 64, false}, {TSimWriteMode::NotConnected, 0, true},
        {TSimWriteMode::Failing, 1, false},       {TSimWriteMode::Failing, 0, true},
    };
    TBaseDevice device;
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << ", length " << c.Length);
        TRecordingHost host;
        host.SetWriteMode(c.Mode);
        EXPECT_EQ(DeviceSendReport(Counting(c.Length)), c.Expected);
        // The empty report is handed to the writer too.
        EXPECT_EQ(host.SentCount() + host.FailedWrites(), 1);
    }
}

TEST(DeviceSendReport, WithoutAWriterNothingIsOpen)
{
    ASSERT_EQ(GetHidReportWriter(), nullptr);
    TBaseDevice device;
    // With no writer installed, a non-empty report fails, while an empty one still returns true.
    EXPECT_FALSE(DeviceSendReport(Counting(8)));
    EXPECT_TRUE(DeviceSendReport({}));
}

TEST(DeviceCallbacks, ForwardToTheHost)
{
    TRecordingHost host;
    TBaseDevice device;
    DeviceStepJog(2, -15, 4);
    DeviceEmergencyStop();
    DeviceStart();
    DeviceToggleSpindle();
    DeviceDivideAxis(1, 2);
    DeviceGotoAxisZero(5);
    // Only the emergency stop carries an argument (1) and a message. The other calls pass their
    // arguments through unchanged.
    const std::vector<THostCall> expected = {
        {"StepJogAxis", {2, -15, 4}, ""},
        {"EmergencyStop", {1}, "MPG Emergency stop button activated."},
        {"RequestStart", {}, ""},
        {"ToggleSpindle", {}, ""},
        {"DivideAxisCoordinate", {1, 2}, ""},
        {"GotoAxisZero", {5}, ""},
    };
    EXPECT_EQ(host.Calls(), expected);
}

TEST(DeviceCallbacks, ZeroAxisZeroesThenPostsTheAxisLetter)
{
    sim::TLogCapture log;
    TRecordingHost host;
    TBaseDevice device;
    DeviceZeroAxis(2);
    DeviceZeroAxis(0);
    // Axes 6 and -1 make no host call and no log line. Axes 2 and 0 are zeroed first and then
    // logged as Z and X.
    DeviceZeroAxis(6);  // no such axis: nothing happens
    DeviceZeroAxis(-1);
    EXPECT_EQ(host.Calls(), (std::vector<THostCall>{{"ZeroAxisCoordinate", {2}, ""}, {"ZeroAxisCoordinate", {0}, ""}}));
    EXPECT_EQ(log.Take(),
              (std::vector<TLogLine>{{"Set axis Z zero.", lkInformation, false},
                                     {"Set axis X zero.", lkInformation, false}}));
}

TEST(DeviceCallbacks, LogMessageKeepsKindAndAttention)
{
    sim::TLogCapture log;
    TBaseDevice device;
    DeviceLogMessage("The controller is not responding!", 1, true);
    DeviceLogMessage("Power supply connected to the controller!", 0, true);
    DeviceLogMessage("hint", 2, false);
    // Kinds 0, 1 and 2 map to information, error and hint. The unknown kind 7 falls back to
    // information, and the attention flag is kept as given.
    DeviceLogMessage("unknown kind", 7, false);
    EXPECT_EQ(log.Take(),
              (std::vector<TLogLine>{{"The controller is not responding!", lkError, true},
                                     {"Power supply connected to the controller!", lkInformation, true},
                                     {"hint", lkHint, false},
                                     {"unknown kind", lkInformation, false}}));
}

TEST(DeviceCallbacks, DisplayCoordsAreLeftAloneWhenThePanelFails)
{
    TRecordingHost host;
    TBaseDevice device;
    std::array<double, 6> coords = {9, 9, 9, 9, 9, 9};
    host.SetPanelCoords({1.5, -2, 3, 0, 0, 0.25});
    EXPECT_TRUE(DeviceGetDisplayCoords(coords));
    EXPECT_EQ(coords, (std::array<double, 6>{1.5, -2, 3, 0, 0, 0.25}));

    coords = {9, 9, 9, 9, 9, 9};
    // The second argument makes the panel read fail. The coordinates are then left as they were,
    // yet the call still returns true.
    host.SetPanelCoords({1, 1, 1, 1, 1, 1}, false);
    EXPECT_TRUE(DeviceGetDisplayCoords(coords));
    EXPECT_EQ(coords, (std::array<double, 6>{9, 9, 9, 9, 9, 9}));
}

TEST(DeviceCallbacks, SpindleIsOnWhenAnyOfTheThreeSpindleOutputsIsActive)
{
    TRecordingHost host;
    TBaseDevice device;
    EXPECT_FALSE(DeviceIsSpindleOn());
    // Cooling alone does not count. Only the spindle, CW and CCW functions turn the spindle on,
    // each one on its own.
    host.SetOutputFunction(ofCooling, true);
    EXPECT_FALSE(DeviceIsSpindleOn());
    for (int function : {ofSpindle, ofSpindleCW, ofSpindleCCW}) {
        SCOPED_TRACE(function);
        host.SetOutputFunction(function, true);
        EXPECT_TRUE(DeviceIsSpindleOn());
        host.SetOutputFunction(function, false);
    }
}

TEST(DeviceCallbacks, SpindleRpmScalesTheSpindleValueByTheMaximumSpeed)
{
    TRecordingHost host;
    TBaseDevice device;
    const int32_t savedMax = SpindleSettings.MaxSpeed;
    struct TCase
    {
        int32_t MaxSpeed;
        int Value;
        int Rpm;
    };
    // Every case fits value × MaxSpeed / 50000 rounded down, for example 3 × 24000 / 50000 = 1.44,
    // giving 1. A maximum of 0 gives 0.
    const TCase cases[] = {{20000, 25000, 10000}, {20000, 50000, 20000}, {24000, 1, 0}, {24000, 3, 1}, {0, 50000, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.MaxSpeed << " rpm, value " << c.Value);
        SpindleSettings.MaxSpeed = c.MaxSpeed;
        host.SetSpindleValue(c.Value);
        EXPECT_EQ(DeviceGetSpindleRpm(), c.Rpm);
    }
    // SpindleSettings is global, so the saved maximum is put back for later tests.
    SpindleSettings.MaxSpeed = savedMax;
}

TEST(DeviceCallbacks, InputPinComesFromTheHost)
{
    TRecordingHost host;
    TBaseDevice device;
    host.SetInputPin(3, true);
    EXPECT_TRUE(DeviceGetInputPin(3));
    EXPECT_FALSE(DeviceGetInputPin(4));
}

TEST(DeviceCallbacks, WithoutAHostNothingHappens)
{
    // No host is installed here, so each callback does nothing: the coordinates keep their 4s yet
    // the read returns true, and the queries return false or 0 without logging.
    ASSERT_EQ(GetDeviceHost(), nullptr);
    sim::TLogCapture log;
    TBaseDevice device;
    DeviceStepJog(0, 1, 1);
    DeviceZeroAxis(0);
    DeviceEmergencyStop();
    DeviceStart();
    DeviceToggleSpindle();
    DeviceDivideAxis(0, 2);
    DeviceGotoAxisZero(0);
    std::array<double, 6> coords = {4, 4, 4, 4, 4, 4};
    EXPECT_TRUE(DeviceGetDisplayCoords(coords));
    EXPECT_EQ(coords, (std::array<double, 6>{4, 4, 4, 4, 4, 4}));
    EXPECT_FALSE(DeviceIsSpindleOn());
    EXPECT_EQ(DeviceGetSpindleRpm(), 0);
    EXPECT_FALSE(DeviceGetInputPin(1));
    EXPECT_TRUE(log.Take().empty());
}

TEST(DeviceCallbacks, RecordingHostRestoresWhatWasInstalled)
{
    TRecordingHost outer;
    {
        TRecordingHost inner;
        EXPECT_EQ(GetDeviceHost(), &inner);
        EXPECT_EQ(GetHidReportWriter(), &inner);
    }
    // Destroying the inner host puts the outer one back as both host and writer, so the
    // installations nest.
    EXPECT_EQ(GetDeviceHost(), &outer);
    EXPECT_EQ(GetHidReportWriter(), &outer);
}

}  // namespace
