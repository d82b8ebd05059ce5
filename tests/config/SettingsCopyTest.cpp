// The working copy of the settings records: read, publish, and the settings
// lock that keeps a worker thread's read of a row whole while the settings
// dialog publishes (run under ThreadSanitizer with the core tests).

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "config/SettingsCopy.h"

namespace {

class SettingsCopyTest : public ::testing::Test
{
protected:
    void SetUp() override { RestoreDefaultSettings(); }
    void TearDown() override { RestoreDefaultSettings(); }
};

TEST_F(SettingsCopyTest, PublishWritesEveryRecordAndOnlyTheAssignmentsOfPorts)
{
    TSettingsCopy copy;
    ReadSettingsCopy(copy);
    copy.General.RapidSpeed = 1234;
    copy.Axes[2].PulsesPerMm = 400.5;
    copy.OldAxes[2].PulsesPerMm = 401;
    copy.View.GridStep = 20;
    copy.Spindle.PwmAxis = 2;
    copy.Inputs[ifProbe].Assigned = 1;
    copy.Inputs[ifProbe].Pin = 15;
    copy.Inputs[ifProbe].Caption = "changed";
    copy.Outputs[ofCooling].Pin = 3;
    copy.ToolList.resize(4);
    const std::string caption = InputPortDefs[ifProbe].Caption;

    PublishSettingsCopy(copy);
    EXPECT_EQ(GeneralSettings.RapidSpeed, 1234u);
    EXPECT_EQ(double(AxisSettings[2].PulsesPerMm), 400.5);
    EXPECT_EQ(OldAxisSettings[2].PulsesPerMm, 401);
    EXPECT_EQ(ViewSettings.GridStep, 20);
    EXPECT_EQ(SpindleSettings.PwmAxis, 2);
    EXPECT_TRUE(IsInputAssigned(ifProbe));
    EXPECT_EQ(InputPortDefs[ifProbe].Pin, 15);
    EXPECT_EQ(InputPortDefs[ifProbe].Caption, caption);  // names and captions are fixed
    EXPECT_EQ(OutputPortDefs[ofCooling].Pin, 3);
    EXPECT_EQ(ToolTable.Count(), 4);
    EXPECT_EQ(ToolSettings.ToolCount, 4);

    TSettingsCopy again;
    ReadSettingsCopy(again);
    EXPECT_EQ(std::memcmp(&again.Axes, &copy.Axes, sizeof(TAxisRows)), 0);
    EXPECT_EQ(again.ToolList.size(), 4u);
}

// A reader thread takes rows while the GUI thread publishes copies in which
// the pulses per mm and the velocity of every row always agree: a torn read
// would show them apart (and ThreadSanitizer reports any unguarded access).
TEST_F(SettingsCopyTest, WorkerReadsNeverSeeAHalfPublishedRow)
{
    constexpr int Publications = 2000;
    // Every row agrees before the reader starts.
    TSettingsCopy copy;
    ReadSettingsCopy(copy);
    for (int axis = 0; axis < AxisCount; ++axis)
        copy.Axes[axis].Velocity = double(copy.Axes[axis].PulsesPerMm);
    PublishSettingsCopy(copy);

    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (int axis = 0; axis < AxisCount; ++axis) {
                const TAxisSettings row = ReadAxisRow(axis);
                if (double(row.PulsesPerMm) != double(row.Velocity))
                    ++mismatches;
                const TSlaveAxisSettings slave = ReadSlaveRow(axis);
                if (slave.Enabled != 0 && slave.SlaveIndex != axis)
                    ++mismatches;
                ++reads;
            }
            TSettingsReadLock lock;
            if (double(AxisSizeSettings[0].Min) != -double(AxisSizeSettings[0].Max))
                ++mismatches;
        }
    });
    for (int k = 1; k <= Publications; ++k) {
        for (int axis = 0; axis < AxisCount; ++axis) {
            copy.Axes[axis].PulsesPerMm = k;
            copy.Axes[axis].Velocity = k;
            copy.Slaves[axis].Enabled = static_cast<uint8_t>(k % 2);
            copy.Slaves[axis].SlaveIndex = axis;
        }
        copy.AxisSizes[0].Min = -k;
        copy.AxisSizes[0].Max = k;
        PublishSettingsCopy(copy);
    }
    // Keep publishing until the reader has seen some rows (no clock involved).
    while (reads.load() == 0)
        PublishSettingsCopy(copy);
    done = true;
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(double(AxisSettings[5].Velocity), double(Publications));
}

// The axis calibration sets one axis' pulses per mm while the reader and jog
// threads read rows: only that field of that row changes, under the lock
// (ThreadSanitizer sees the reads of ReadAxisRow racing the writes otherwise).
TEST_F(SettingsCopyTest, OneAxisPulsesArePublishedUnderTheLock)
{
    const TAxisRows before = AxisSettings;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const TAxisSettings row = ReadAxisRow(1);
            EXPECT_EQ(double(row.Velocity), double(before[1].Velocity));
            ++reads;
        }
    });
    for (int k = 1; k <= 500 || reads.load() == 0; ++k)
        PublishAxisPulsesPerMm(1, 300.0 + k % 7);
    done = true;
    reader.join();

    PublishAxisPulsesPerMm(1, 323.2323);
    PublishAxisPulsesPerMm(-1, 5.0);
    PublishAxisPulsesPerMm(AxisCount, 5.0);
    TAxisRows expected = before;
    expected[1].PulsesPerMm = 323.2323;
    EXPECT_EQ(std::memcmp(&AxisSettings, &expected, sizeof(TAxisRows)), 0) << "no other field or row changed";
}

}  // namespace
