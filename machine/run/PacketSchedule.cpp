// A run's packet schedule (see PacketSchedule.h).

#include "machine/run/PacketSchedule.h"

#include <algorithm>
#include <string>

#include "machine/connection/HidConnection.h"
#include "machine/run/Runner.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"

TPacketSchedule::TPacketSchedule(const TCNCSend& run) : FRun(run)
{
    PacketPeriodUs = int32_t(run.PacketPeriodMs() * 1000.0);
    CounterFrequency = GetClock().Frequency();
    CountsPerUs = double(CounterFrequency) / 1000000.0;
}

void TPacketSchedule::Start()
{
    TicksPerPacket = std::clamp(GetDeviceTicksPerPacket(), 1, MaxTicksPerPacket);
    LeadKeeper.Start(FRun.LeadUs());
    Lead = LeadKeeper.Us();
    Fill = 0;
    RestartClock();
}

void TPacketSchedule::RestartClock()
{
    Packets = 0;
    WakeAt = -1;
    ClockStart = GetClock().Now() - int64_t(Lead * CountsPerUs);
}

void TPacketSchedule::ClearPacket() { std::fill_n(Buffer.begin(), TicksPerPacket, TStepTick{}); }

bool TPacketSchedule::SendBuffer()
{
    LastSendResult = SendTicks(Buffer);
    return LastSendResult;
}

void TPacketSchedule::SleepPacketPeriod() { GetClock().SleepMs(PacketPeriodUs / 1000); }

bool TPacketSchedule::SendPacketPaced()
{
    if (!SendBuffer())
        return false;
    Fill = 0;
    ++Packets;
    TClock& clock = GetClock();
    ClockNow = clock.Now();
    // How late the pacing sleep before this packet ended (the write included).
    const int64_t lateUs = WakeAt >= 0 ? int64_t(double(ClockNow - WakeAt) / CountsPerUs) : 0;
    WakeAt = -1;
    const auto aheadUs = [this] {
        const auto due = int64_t(Packets * CountsPerUs * PacketPeriodUs);
        return int64_t(double(ClockStart - ClockNow + due) / CountsPerUs);
    };
    int64_t ahead = aheadUs();
    if (ahead <= -Lead) {
        // The controller has run dry and holds only the packet just sent: it
        // is the first packet of the new schedule. (Counting from 0 would let
        // the next burst put lead + one period into the controller, and a
        // flush would end one period before the controller does.)
        GrowLead(true, lateUs);
        RestartClock();
        Packets = 1;
    } else {
        if (2 * lateUs > Lead) {
            // The controller still holds motion, but less than half the
            // lead: the schedule moves back by the growth, and the packets
            // that follow at once top the controller up to the new lead.
            const int32_t before = Lead;
            GrowLead(false, lateUs);
            ClockStart -= int64_t(double(Lead - before) * CountsPerUs);
            ahead = aheadUs();
        }
        if (ahead > 0) {
            const double sleepMs = double(ahead / 1000);
            WakeAt = ClockNow + clock.MsToTicks(sleepMs);
            clock.SleepMs(sleepMs);
        }
    }
    return !FRun.Terminated();
}

void TPacketSchedule::GrowLead(bool ranDry, int64_t lateUs)
{
    const std::string text = LeadKeeper.Grow(ranDry, lateUs);
    Lead = LeadKeeper.Us();
    if (!text.empty())
        AddLogMessage(text, ranDry ? lkError : lkHint, false);
}

bool TPacketSchedule::FlushAndWait()
{
    if (!Flush())
        return false;
    WaitUntilExecuted();
    return true;
}

bool TPacketSchedule::Flush()
{
    if (Fill > 0) {
        if (!SendBuffer())
            return false;
        Fill = 0;
        ++Packets;
    }
    ClearPacket();
    if (!SendBuffer())
        return false;
    ++Packets;
    return true;
}

void TPacketSchedule::WaitUntilExecuted()
{
    TClock& clock = GetClock();
    ClockNow = clock.Now();
    const auto due = int64_t(Packets * CountsPerUs * PacketPeriodUs);
    const auto remainingUs = int64_t(double(ClockStart - ClockNow + due) / CountsPerUs + Lead);
    if (remainingUs > 0)
        clock.SleepMs(double(remainingUs / 1000));
}
