// Apply racing the worker threads: the GUI thread publishes new device
// settings (mode and pulse period) and connects again, as the settings
// dialog's Apply does, while a poll thread polls, a jog thread reads the
// packet geometry and sends packets, and a reader thread digests status
// reports. Under ThreadSanitizer the drivers' reads of the settings must be
// clean; in every build each figure a worker read must be one of the two the
// settings allowed (nothing torn or half-applied), and after the last Apply
// the figures are the ones its settings give.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/SettingsCopy.h"
#include "devices/Ddumxv1Driver.h"
#include "devices/Ddxmxv5Driver.h"
#include "devices/Nvxmxv2Driver.h"
#include "devices/Rnrmv4Driver.h"
#include "devices/Stb4100Driver.h"
#include "platform/Clock.h"
#include "sim/SimHost.h"
#include "sim/SimRNRMV4.h"

namespace {

struct TApplyCase
{
    const char* Name;
    std::function<std::unique_ptr<TBaseDevice>()> Make;
    // The two settings Apply alternates between: device mode and period id.
    std::array<std::pair<int16_t, int16_t>, 2> Settings;
    // Packet period and ticks per packet each setting gives (a period below 0
    // or a count of 0: the board's own answers decide it, not the settings).
    std::array<std::pair<double, int>, 2> Figures;
};

void PrintTo(const TApplyCase& c, std::ostream* out) { *out << c.Name; }

class ApplyRace : public ::testing::TestWithParam<TApplyCase>
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        SetClock(&Clock);
    }
    void TearDown() override
    {
        SetClock(nullptr);
        RestoreDefaultSettings();
    }

    TManualClock Clock;
    sim::TRecordingHost Host;
};

TEST_P(ApplyRace, WorkersSeeOnlyWholeSettingsAndTheLastApplyHolds)
{
    const TApplyCase& c = GetParam();
    const auto publish = [&](int which) {
        TSettingsCopy copy;
        ReadSettingsCopy(copy);
        copy.Device.DeviceMode = c.Settings[size_t(which)].first;
        copy.Device.PulsePeriod = c.Settings[size_t(which)].second;
        PublishSettingsCopy(copy);
    };
    publish(0);
    auto driver = c.Make();
    driver->Connect(ReadConnectSettings());

    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    const std::set<std::pair<double, int>> allowed(c.Figures.begin(), c.Figures.end());
    std::vector<std::thread> workers;
    workers.emplace_back([&] {  // status poll
        while (!stop.load()) {
            driver->Poll();
            driver->IsEmergencyStop();
            driver->GetInput(1);
        }
    });
    workers.emplace_back([&] {  // jog
        TPacketTicks ticks{};
        ticks[0].Steps = {1, -1, 0, 0, 0, 0};
        while (!stop.load()) {
            const double period = driver->GetPacketPeriodMs();
            const int count = driver->GetTicksPerPacket();
            // Each figure on its own: an Apply may fall between the two reads.
            bool knownPeriod = false;
            bool knownCount = false;
            for (const auto& [ms, perPacket] : allowed) {
                knownPeriod = knownPeriod || ms < 0 || ms == period;
                knownCount = knownCount || perPacket == 0 || perPacket == count;
            }
            if (!knownPeriod || !knownCount)
                odd.fetch_add(1);
            driver->SendMotion(ticks, count);
        }
    });
    workers.emplace_back([&] {  // reader
        std::vector<uint8_t> report(64, 0);
        uint8_t n = 0;
        while (!stop.load()) {
            report[8] = ++n;
            bool positions = false;
            bool inputs = false;
            driver->ProcessReport(report, positions, inputs);
        }
    });

    for (int apply = 0; apply < 300; ++apply) {
        publish(apply % 2);
        driver->Connect(ReadConnectSettings());
        if (apply % 50 == 0)
            Host.ClearSent();
    }
    publish(1);
    driver->Connect(ReadConnectSettings());
    stop.store(true);
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(odd.load(), 0) << "a worker read figures no settings give";
    if (c.Figures[1].first >= 0) {
        EXPECT_DOUBLE_EQ(driver->GetPacketPeriodMs(), c.Figures[1].first);
    }
    if (c.Figures[1].second != 0) {
        EXPECT_EQ(driver->GetTicksPerPacket(), c.Figures[1].second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, ApplyRace,
    ::testing::Values(
        TApplyCase{"DDUMxV1",
                   [] { return std::make_unique<TDevDDUMxV1>(64); },
                   {{{10, 1020}, {10, 1500}}},
                   {{{TDevDDUMxV1::PacketPeriodMs(4, 1020), 7}, {TDevDDUMxV1::PacketPeriodMs(4, 1500), 7}}}},
        TApplyCase{"DDxMxV5",
                   [] { return std::make_unique<TDevDDxMxV5>(64); },
                   {{{0, 510}, {1, 700}}},
                   {{{TDevDDxMxV5::PacketPeriodMs(10, 510), 10}, {TDevDDxMxV5::PacketPeriodMs(6, 700), 6}}}},
        TApplyCase{"STB4100",
                   [] { return std::make_unique<TDevSTB4100>(64); },
                   {{{10, 5}, {10, 30}}},
                   {{{5.0, 1}, {30.0, 1}}}},
        TApplyCase{"NVxMxV2",
                   [] { return std::make_unique<TDevNVxMxV2>(64); },
                   {{{NVModeStdNoEStop, 1020}, {NVModeStdEStopOpen, 1020}}},
                   {{{-1.0, 0}, {-1.0, 0}}}},
        TApplyCase{"RNRMV4",
                   [] { return std::make_unique<TDevRNRMV4>(&sim::TSimRNRMV4::TestProtocol(), 64); },
                   {{{0, 1020}, {1, 1020}}},
                   {{{TDevRNRMV4::Family.Packet.PeriodMs, 0}, {TDevRNRMV4::Family.Packet.PeriodMs, 0}}}}),
    [](const ::testing::TestParamInfo<TApplyCase>& tested) { return std::string(tested.param.Name); });

}  // namespace
