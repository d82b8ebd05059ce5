// The one write path to the board and the motion-packet sender.
//
// WriteHidReport: a report is the id byte and at most 64 data bytes, padded
// with zeros to the interface's output report length (which counts the id
// byte). hidraw sends exactly what it is given, so the padding is done here;
// the boards expect full-length reports.
//
// SendTicks: the planner and the jog engine produce ticks in axis order
// (X..C); each tick goes to the board in motor-channel order, translated by
// the same rule as positions (AxesToChannels, CoordinateSystems.h): a remapped
// axis's steps go into its channel's slot, the later axis winning when two
// target one channel, and a channel that no remapped axis targets keeps the
// steps of the axis with its own index.
//
// Spindle as pulses on an axis channel: at spindle value v (0..50000) and a
// full-speed frequency F the spindle wants f = v * F / 50000 pulses per
// second, that is r = f / (packets per second) / (ticks per packet) pulses
// per tick, at most the driver's steps per tick. Below one pulse per tick the
// fraction accumulates from tick to tick (and across packets) and a pulse goes
// out whenever a whole one has built up; from one pulse per tick upwards every
// tick carries trunc(r). The pulses are negative while the counter-clockwise
// output is active.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "devices/ReportCodec.h"
#include "machine/connection/HidConnection.h"
#include "machine/connection/MotorChannels.h"
#include "machine/connection/HidState.h"

namespace {

// The packet period the driver gave last (ms); 0 until first asked.
std::atomic<double> CachedPacketPeriodMs{0.0};
// The fraction of a spindle pulse carried from one tick to the next; starts
// at 0 and is never reset.
std::atomic<double> SpindlePulseRemainder{0.0};

int TicksInPacket(TBaseDevice& driver) { return std::clamp(driver.GetTicksPerPacket(), 0, MaxTicksPerPacket); }

}  // namespace

int WriteHidReport(std::span<const uint8_t> data, bool zeroFill, uint8_t reportId)
{
    const std::shared_ptr<THidDevice> device = TakeHidWriteDevice();
    if (!device)
        return 0;
    const size_t dataBytes = std::min(data.size(), size_t(MaxHidReportData));
    const size_t reportBytes = std::max(dataBytes + 1, size_t(device->OutputReportLength()));

    // Reports of the usual length are built on the stack; only an interface
    // with longer output reports needs the heap.
    std::array<uint8_t, MaxHidReportData + 1> small{};
    std::vector<uint8_t> large;
    uint8_t* report = small.data();
    if (reportBytes > small.size()) {
        large.assign(reportBytes, 0);
        report = large.data();
    }
    report[0] = reportId;
    if (dataBytes > 0)
        std::memcpy(report + 1, data.data(), dataBytes);

    THidConnectionState& state = HidState();
    TLockGuard lock(state.WriteLock);
    return device->Write(report, reportBytes);
}

void AddSpindleAxisTicks(TPacketTicks& ticks)
{
    const double periodMs = CachedPacketPeriodMs.load();
    // Run and jog threads send while the settings dialog may publish new rows.
    TSpindleSettings spindle;
    {
        TSettingsReadLock lock;
        spindle = SpindleSettings;
    }
    if (spindle.UseAxisPwm == 0 || periodMs == 0.0)
        return;
    IDeviceHost* host = GetDeviceHost();
    const int value = host ? host->GetSpindleValue() : 0;
    if (value == 0)
        return;
    TBaseDevice& driver = *CurrentHidDriver();
    const int count = TicksInPacket(driver);
    if (count == 0)
        return;

    const int64_t pulsesPerSecond = int64_t(value) * int64_t(spindle.PwmFrequency) / SpindleValueFullScale;
    double perTick = double(pulsesPerSecond) / (1000.0 / periodMs) / double(count);
    perTick = std::min(perTick, double(driver.GetMaxStepsPerTick()));
    const int16_t sign = host->GetOutputFunction(ofSpindleCCW) ? -1 : 1;
    const int channel = std::clamp<int>(spindle.PwmAxis, 0, AxisCount - 1);

    if (perTick < 1.0) {
        double remainder = SpindlePulseRemainder.load();
        for (int t = 0; t < count; ++t) {
            remainder += perTick;
            int16_t pulse = 0;
            if (remainder >= 1.0) {
                pulse = sign;
                remainder -= 1.0;
            }
            ticks[size_t(t)].Steps[size_t(channel)] = pulse;
        }
        SpindlePulseRemainder.store(remainder);
    } else {
        const auto pulses = int16_t(std::trunc(perTick) * sign);
        for (int t = 0; t < count; ++t)
            ticks[size_t(t)].Steps[size_t(channel)] = pulses;
    }
}

bool SendTicks(TPacketTicks& ticks)
{
    TBaseDevice& driver = *CurrentHidDriver();
    const int count = TicksInPacket(driver);
    AddSpindleAxisTicks(ticks);

    TPacketTicks packet{};
    const TMotorChannels map = ReadMotorChannels();
    for (int t = 0; t < count; ++t)
        packet[size_t(t)].Steps = AxesToChannels(ticks[size_t(t)].Steps, map);
    return driver.SendMotion(packet, count);
}

int GetDeviceTicksPerPacket() { return CurrentHidDriver()->GetTicksPerPacket(); }

int GetDeviceMaxStepsPerTick() { return CurrentHidDriver()->GetMaxStepsPerTick(); }

double GetDevicePacketPeriod()
{
    const double periodMs = CurrentHidDriver()->GetPacketPeriodMs();
    CachedPacketPeriodMs.store(periodMs);
    return periodMs;
}

int GetDevicePacketPeriodCeil() { return int(std::ceil(CurrentHidDriver()->GetPacketPeriodMs())); }

void PollDevice() { CurrentHidDriver()->Poll(); }

void EndDeviceMotion() { CurrentHidDriver()->EndOfMotion(); }

void LogDeviceMessage(std::string_view text, TLogKind kind, bool attention) { AddLogMessage(text, kind, attention); }
