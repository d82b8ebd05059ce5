// Default records against a byte image written out field by field from the record
// layout, and the load normalisation over its cases.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "config/ByteImage.h"
#include "config/Settings.h"

using settings_test::BytesOf;
using settings_test::HexDump;
using settings_test::TByteImage;

namespace {
// Every test starts and ends with the default records, so changes made to the global settings by
// one test cannot leak into the next.
class SettingsRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override { RestoreDefaultSettings(); }
    void TearDown() override { RestoreDefaultSettings(); }
};

// The two sides are compared as hex dumps, so a failure shows which bytes differ; the name labels
// the record in the message.
void ExpectImage(const std::vector<uint8_t>& actual, const TByteImage& expected, const char* name)
{
    EXPECT_EQ(HexDump(actual), HexDump(expected.Bytes())) << name;
}

// Sets the eight order bytes to 1 in each of AxisCount 17-byte rows starting at offset. For
// example, with offset 10, row 2 fills bytes 53 to 60.
TByteImage AxisPositionImage(TByteImage image, std::size_t offset)
{
    for (int row = 0; row < AxisCount; ++row)
        image.Fill(offset + 17 * row + 9, 8, 1);  // the eight order bytes default to 1
    return image;
}

TEST_F(SettingsRecordsTest, DefaultRecordsHaveTheirByteImage)
{
    TByteImage general(40);
    // Offsets 12 to 15 are not written, so the bytes between the last 32-bit field and the first
    // double must keep the image's initial bytes.
    general.U32(0, 100000).U32(4, 500).U32(8, 300).F64(16, 2.0).U32(24, 100).U32(28, 50).U8(32, 1);
    ExpectImage(BytesOf(GeneralSettings), general, "GeneralSettings");

    TByteImage device(24);
    // The 4 and 1020 here are the same pair that the "pulse width and period 0" case expects after
    // normalisation.
    device.U8(4, 4).I16(6, 1020).I16(10, 10).I32(12, 200).I32(16, 200);
    ExpectImage(BytesOf(DeviceSettings), device, "DeviceSettings");

    // Each record holds AxisCount rows at a fixed stride: 16, 44, 13 and 102 bytes.
    TByteImage oldAxes(96), axes(264), slaves(78), sizes(612);
    const uint8_t homeOrder[AxisCount] = {3, 2, 1, 4, 5, 6};
    for (int r = 0; r < AxisCount; ++r) {
        // Only the first four old rows default to enabled. The old rows store 320, 1500 and 20 as
        // 32-bit integers, while the new rows below store the same values as doubles.
        oldAxes.U8(16 * r, r < 4 ? 1 : 0).I32(16 * r + 4, 320).I32(16 * r + 8, 1500).I32(16 * r + 12, 20);
        axes.U8(44 * r, 1)
            .F64(44 * r + 12, 320.0)
            .F64(44 * r + 20, 1500.0)
            .F64(44 * r + 28, 20.0)
            .U8(44 * r + 39, static_cast<uint8_t>(r));
        // A 32-bit value at offset 1 of a 13-byte row, and doubles at odd offsets in the size
        // rows, show that these layouts have no alignment padding.
        slaves.I32(13 * r + 1, -1);
        sizes.F64(102 * r + 19, 10.0).U8(102 * r + 29, homeOrder[r]).F64(102 * r + 30, 300.0).F64(102 * r + 38, 100.0);
    }
    ExpectImage(BytesOf(OldAxisSettings), oldAxes, "OldAxisSettings");
    ExpectImage(BytesOf(AxisSettings), axes, "AxisSettings");
    ExpectImage(BytesOf(BacklashSettings), TByteImage(102), "BacklashSettings");
    ExpectImage(BytesOf(SlaveAxisSettings), slaves, "SlaveAxisSettings");
    ExpectImage(BytesOf(AxisSizeSettings), sizes, "AxisSizeSettings");

    TByteImage view(186);
    const uint8_t colours[9][4] = {{76, 76, 76, 255},    {255, 102, 102, 255}, {255, 76, 0, 255},
                                   {102, 102, 255, 255}, {0, 76, 255, 255},    {255, 255, 255, 255},
                                   {102, 102, 102, 76},  {127, 127, 127, 76},  {255, 127, 0, 255}};
    for (int c = 0; c < 9; ++c)
        for (int k = 0; k < 4; ++k)
            view.U8(4 * c + k, colours[c][k]);
    // Bytes 36 to 99 are not written, so they must keep the image's initial bytes.
    view.U8(100, 1).U8(101, 1).I32(102, 10).I32(106, 300).I32(110, 400).I32(114, 100).I32(118, 100);
    ExpectImage(BytesOf(ViewSettings), view, "ViewSettings");
    ExpectImage(BytesOf(ViewSettingsDefaults), view, "ViewSettingsDefaults");

    TByteImage spindle(32);
    // 20000, 50, 1.0 and 5 are the values the spindle and PWM cases fall back to when their inputs
    // are rejected.
    spindle.I32(0, 20000).I32(4, 50).F64(16, 1.0).U8(25, 5).I32(26, 5000);
    ExpectImage(BytesOf(SpindleSettings), spindle, "SpindleSettings");

    ExpectImage(BytesOf(HotKeySettings), TByteImage(258).U8(0, 1), "HotKeySettings");

    // Nested calls apply both fills: one 17-byte-row position block at offset 10 and one at offset
    // 112.
    const TByteImage tools = AxisPositionImage(AxisPositionImage(TByteImage(246), 10), 112);
    ExpectImage(BytesOf(ToolSettings), tools, "ToolSettings");
    ExpectImage(BytesOf(TToolRecord{}), AxisPositionImage(TByteImage(158), 24), "TToolRecord");

    ExpectImage(BytesOf(WorkState), TByteImage(16).F64(0, 1.5), "WorkState");
    ExpectImage(BytesOf(SavedDevicePosition), TByteImage(24), "SavedDevicePosition");
    ExpectImage(BytesOf(LimitSides), TByteImage(18), "LimitSides");
    ExpectImage(BytesOf(ResumePoint), TByteImage(24), "ResumePoint");
    ExpectImage(BytesOf(CoordinateOffsets), TByteImage(344), "CoordinateOffsets");
    ExpectImage(BytesOf(TPortFileRecord{}), TByteImage(12), "TPortFileRecord");
}

TEST_F(SettingsRecordsTest, RestoreDefaultSettingsUndoesEveryChange)
{
    GeneralSettings.RapidSpeed = 1;
    AxisSettings[3].MotorChannel = 0;
    ViewSettings.Background.Red = 0;
    InputPortDefs[5].Assigned = 1;
    // Replacing the table also changes ToolSettings.ToolCount, which is why the count is checked
    // after the restore as well.
    ToolTable.Replace(TToolList(4));
    WorkState.CurrentTool = 3;
    CoordinateOffsets.Offset[8][5] = 9;

    RestoreDefaultSettings();

    EXPECT_EQ(GeneralSettings.RapidSpeed, 500u);
    EXPECT_EQ(AxisSettings[3].MotorChannel, 3);
    EXPECT_EQ(ViewSettings.Background.Red, 76);
    EXPECT_EQ(InputPortDefs[5].Assigned, 0);
    EXPECT_EQ(ToolTable.Count(), 0);
    EXPECT_EQ(ToolSettings.ToolCount, 0);
    EXPECT_EQ(WorkState.CurrentTool, 0);
    EXPECT_EQ(CoordinateOffsets.Offset[8][5], 0);
}

// One case: set fields as a file could hold them, normalise, read back.
struct TNormalizationCase
{
    const char* Name;
    // Runs after RestoreDefaultSettings, so every field it does not set starts from its default.
    std::function<void()> Arrange;
    std::function<void()> Normalize;
    // Results are returned as doubles, so one vector type covers both integer and floating-point
    // fields.
    std::function<std::vector<double>()> Observe;
    std::vector<double> Expected;
};

std::vector<TNormalizationCase> NormalizationCases()
{
    const auto settings = [] { NormalizeSettings(); };
    const auto ports = [] { NormalizePortSettings(); };
    // Values from 1000 to 1000000 are kept; 999, 0 and 1000001 fall back to 10000.
    const auto rate = [](uint32_t value) { return [value] { GeneralSettings.RateValue = value; }; };
    const auto observeRate = [] { return std::vector<double>{double(GeneralSettings.RateValue)}; };
    // Only flag 1 with an in-range channel keeps the channel. Channel 7, a cleared flag, or flag 2
    // all fall back to the axis's own index.
    const auto remap = [](int axis, uint8_t flag, uint8_t channel) {
        return [=] {
            AxisSettings[axis].RemapMotor = flag;
            AxisSettings[axis].MotorChannel = channel;
        };
    };
    const auto observeChannel = [](int axis) {
        return [axis] { return std::vector<double>{double(AxisSettings[axis].MotorChannel)}; };
    };
    // A zero speed becomes 300, and a zero return speed takes the resulting speed. So (250, 0)
    // gives (250, 250) and (0, 0) gives (300, 300).
    const auto homing = [](double speed, double ret) {
        return [=] {
            AxisSizeSettings[axZ].HomingSpeed = speed;
            AxisSizeSettings[axZ].HomingReturnSpeed = ret;
        };
    };
    const auto observeHoming = [] {
        return std::vector<double>{AxisSizeSettings[axZ].HomingSpeed, AxisSizeSettings[axZ].HomingReturnSpeed};
    };
    // The expected pairs fit this order: a non-positive maximum becomes 20000, a zero acceleration
    // becomes 50, and the acceleration is then capped at the maximum. So (30, 0) gives (30, 30),
    // and (1000, 5000) gives (1000, 1000).
    const auto spindle = [](int32_t max, int32_t acceleration) {
        return [=] {
            SpindleSettings.MaxSpeed = max;
            SpindleSettings.Acceleration = acceleration;
        };
    };
    const auto observeSpindle = [] {
        return std::vector<double>{double(SpindleSettings.MaxSpeed), double(SpindleSettings.Acceleration)};
    };
    // Only values in (0, 1] are kept; 1.5, 0, -0.3 and NaN all become 1.0.
    const auto multiplier = [](double value) { return [value] { SpindleSettings.Multiplier = value; }; };
    const auto observeMultiplier = [] { return std::vector<double>{SpindleSettings.Multiplier}; };
    // Values above 5 become 5, and 0 is kept.
    const auto pwmAxis = [](uint8_t value) { return [value] { SpindleSettings.PwmAxis = value; }; };
    const auto observePwmAxis = [] { return std::vector<double>{double(SpindleSettings.PwmAxis)}; };
    const auto observeDevice = [] {
        return std::vector<double>{double(DeviceSettings.PulseWidth), double(DeviceSettings.PulsePeriod)};
    };
    const auto observeToolSearch = [] {
        return std::vector<double>{double(GeneralSettings.FindToolDownSpeed), double(GeneralSettings.FindToolUpSpeed)};
    };

    return {
        {"rate 999", rate(999), settings, observeRate, {10000}},
        {"rate 1000", rate(1000), settings, observeRate, {1000}},
        {"rate 1000000", rate(1000000), settings, observeRate, {1000000}},
        {"rate 1000001", rate(1000001), settings, observeRate, {10000}},
        {"rate 0", rate(0), settings, observeRate, {10000}},
        {"pulse width and period 0",
         [] {
             DeviceSettings.PulseWidth = 0;
             DeviceSettings.PulsePeriod = 0;
         },
         settings,
         observeDevice,
         {4, 1020}},
        {"pulse width 7, period 25 kept",
         [] {
             DeviceSettings.PulseWidth = 7;
             DeviceSettings.PulsePeriod = 25;
         },
         settings,
         observeDevice,
         {7, 25}},
        {"period -5 is no period id",
         [] {
             // Each field is checked on its own: the negative period is replaced while the valid
             // width stays.
             DeviceSettings.PulseWidth = 7;
             DeviceSettings.PulsePeriod = -5;
         },
         settings,
         observeDevice,
         {7, 1020}},
        {"tool search speeds 0",
         [] {
             GeneralSettings.FindToolDownSpeed = 0;
             GeneralSettings.FindToolUpSpeed = 0;
         },
         settings,
         observeToolSearch,
         {100, 50}},
        {"tool search speeds kept",
         [] {
             GeneralSettings.FindToolDownSpeed = 7;
             GeneralSettings.FindToolUpSpeed = 9;
         },
         settings,
         observeToolSearch,
         {7, 9}},
        {"remap on, channel 7", remap(axY, 1, 7), settings, observeChannel(axY), {axY}},
        {"remap on, channel 3", remap(axY, 1, 3), settings, observeChannel(axY), {3}},
        {"remap off, channel 3", remap(axB, 0, 3), settings, observeChannel(axB), {axB}},
        {"remap flag 2, channel 1", remap(axC, 2, 1), settings, observeChannel(axC), {axC}},
        {"homing 0 and 0", homing(0.0, 0.0), settings, observeHoming, {300, 300}},
        {"homing 250 and 0", homing(250.0, 0.0), settings, observeHoming, {250, 250}},
        {"homing 0 and 80", homing(0.0, 80.0), settings, observeHoming, {300, 80}},
        {"homing 120 and 60 kept", homing(120.0, 60.0), settings, observeHoming, {120, 60}},
        {"spindle max 0, acceleration 0", spindle(0, 0), ports, observeSpindle, {20000, 50}},
        {"spindle max 30, acceleration 0", spindle(30, 0), ports, observeSpindle, {30, 30}},
        {"spindle acceleration above max", spindle(1000, 5000), ports, observeSpindle, {1000, 1000}},
        {"spindle max -5, acceleration 100", spindle(-5, 100), ports, observeSpindle, {20000, 100}},
        {"spindle max 30, acceleration 30 kept", spindle(30, 30), ports, observeSpindle, {30, 30}},
        {"multiplier 1.0", multiplier(1.0), ports, observeMultiplier, {1.0}},
        {"multiplier 1.5", multiplier(1.5), ports, observeMultiplier, {1.0}},
        {"multiplier 0.0", multiplier(0.0), ports, observeMultiplier, {1.0}},
        {"multiplier -0.3", multiplier(-0.3), ports, observeMultiplier, {1.0}},
        {"multiplier 0.25", multiplier(0.25), ports, observeMultiplier, {0.25}},
        {"multiplier NaN", multiplier(std::numeric_limits<double>::quiet_NaN()), ports, observeMultiplier, {1.0}},
        {"pwm axis 6", pwmAxis(6), ports, observePwmAxis, {5}},
        {"pwm axis 255", pwmAxis(255), ports, observePwmAxis, {5}},
        {"pwm axis 0 kept", pwmAxis(0), ports, observePwmAxis, {0}},
    };
}

// Defaults are restored before every case because all cases share the same global records.
// EXPECT_EQ compares the vectors exactly, which works because no expected value is NaN.
TEST_F(SettingsRecordsTest, LoadNormalizationCases)
{
    for (const TNormalizationCase& c : NormalizationCases()) {
        SCOPED_TRACE(c.Name);
        RestoreDefaultSettings();
        c.Arrange();
        c.Normalize();
        EXPECT_EQ(c.Observe(), c.Expected);
    }
}

// Normalising the default records must change no byte, so every default lies inside the ranges
// normalisation keeps.
TEST_F(SettingsRecordsTest, NormalizationLeavesDefaultsAlone)
{
    NormalizeSettings();
    NormalizePortSettings();
    EXPECT_EQ(BytesOf(GeneralSettings), BytesOf(TGeneralSettings{}));
    EXPECT_EQ(BytesOf(AxisSettings), BytesOf(DefaultAxisSettings()));
    EXPECT_EQ(BytesOf(AxisSizeSettings), BytesOf(DefaultAxisSizeSettings()));
    EXPECT_EQ(BytesOf(SpindleSettings), BytesOf(TSpindleSettings{}));
}
}  // namespace

// The one rule for a pulses-per-mm figure: a figure that cannot scale counts
// as 1, every other (negative ones too: the axis counts against the mm) is
// kept as it is.
TEST(UsablePulsesPerMm, AFigureThatCannotScaleCountsAsOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero of either sign, NaN and both infinities become 1. Any other finite value, including a
    // tiny 1e-9 or a negative figure, passes through unchanged.
    const struct
    {
        double Figure;
        double Usable;
    } cases[] = {{0.0, 1.0},  {-0.0, 1.0},    {nan, 1.0},       {inf, 1.0},
                 {-inf, 1.0}, {320.0, 320.0}, {-200.0, -200.0}, {1e-9, 1e-9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Figure);
        EXPECT_EQ(UsablePulsesPerMm(c.Figure), c.Usable);
    }
}
