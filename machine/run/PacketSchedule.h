#pragma once
// A run's packet schedule: when each motion packet leaves, the lead the run
// keeps ahead of the board and its growth. Built by the run's thread for the
// duration of its walk (in TRunContext, machine/run/Runner.h).
//
// The controller does not acknowledge motion packets; it executes each one in
// one packet period (the driver's GetPacketPeriodMs) and runs dry when none
// is waiting. The runner therefore keeps its own schedule on the clock of
// platform/Clock.h: packet n (counted from the schedule's start) is due
//
//     due(n) = clock start + n × packet period
//
// and the schedule starts the lead in the past. The lead is the run's own
// (MotionLeadUs in machine/connection/MotionLead.h): two packet periods, 1 ms and an
// allowance for late wake-ups (20 ms when the thread runs real-time, else
// 50 ms), never above 200 ms; 5 ms packets give 31 or 61 ms. After sending
// packet n the runner sleeps until due(n) if that lies ahead, so it stays
// exactly the lead ahead of the controller: at the start (and after every
// restart) it sends the lead's worth of packets without sleeping, and from
// then on the controller never holds more than the lead of queued motion,
// which is also what every stop leaves on the board. A runner that falls
// the lead or more behind (the machine has run dry) starts a new schedule
// instead of racing to catch up; the packet that found it late counts as the
// first of the new schedule. Sleeps are whole milliseconds, truncated, so
// a packet may leave up to 1 ms early within the lead.
//
// The lead adapts: when the machine has run dry, or a pacing sleep ended
// more than half the lead late, the run doubles its lead (up to 200 ms) for
// the rest of the run and says so once in the log. A late runner that has
// not run dry moves its schedule's start back by the growth, so the packets
// that follow at once top the controller up to the new lead.
//
// Flushing (before a dwell, an M-code, a pause) sends the partial packet and
// one empty packet, then sleeps until the controller has executed all of it:
// due(packets) + lead. Load's run-time estimate (gcode/TimeEstimate.cpp)
// counts these packets, the opening and closing ones of Runner.cpp and the
// dwells of RunnerLines.cpp as they are sent here: a change to what a run
// sends changes the estimate too.
//
// Units: schedule times are counter ticks of GetClock(); PacketPeriodUs and
// Lead are µs; CountsPerUs converts. The per-packet path allocates nothing
// (save the one log message when the lead grows).

#include <cstdint>

#include "devices/StepTick.h"
#include "machine/connection/MotionLead.h"

class TCNCSend;

class TPacketSchedule
{
public:
    // Takes the run's packet period and the clock's frequency; the schedule
    // itself starts with Start.
    explicit TPacketSchedule(const TCNCSend& run);

    TPacketTicks Buffer{};  // ticks collected for the next packet
    int32_t PacketPeriodUs = 0;  // trunc(the run's packet period in ms × 1000)
    int32_t TicksPerPacket = 1;  // the driver's, at the start of the walk (1..30)
    int32_t Fill = 0;  // ticks in Buffer
    // How far the schedule runs ahead of real time, µs: the controller never
    // holds more than this much motion, and a runner this late starts anew.
    // The run's computed lead (MotionLeadUs) once the schedule runs, doubled
    // for the rest of the run each time the runner finds itself late.
    int32_t Lead = 0;
    TMotionLead LeadKeeper;  // Lead and its growth
    int64_t WakeAt = -1;  // when the last pacing sleep should have ended; -1 after none
    int32_t Packets = 0;  // packets sent since the clock last (re)started
    int64_t CounterFrequency = 0;
    double CountsPerUs = 0.0;
    int64_t ClockStart = 0;  // the schedule counts from here (lead in the past)
    int64_t ClockNow = 0;  // last counter reading
    bool LastSendResult = true;  // false ends the run with a communication error

    // Takes the driver's ticks per packet and the run's lead and starts the
    // schedule lead in the past.
    void Start();
    // Sends the full buffer and keeps to the schedule. A runner that finds
    // the machine ran dry, or that woke up more than half the lead late,
    // doubles the lead (once logged per run). False when the write failed or
    // the run has been asked to stop: the caller returns false.
    bool SendPacketPaced();
    // Sends what is buffered plus one empty packet and sleeps until the
    // controller has executed every packet scheduled. False when a write failed.
    bool FlushAndWait();
    // The sending half of FlushAndWait: what is buffered, then one empty packet.
    bool Flush();
    // The waiting half: sleeps until the controller has executed every
    // packet scheduled since the clock start.
    void WaitUntilExecuted();
    // Starts the schedule anew from now, lead in the past.
    void RestartClock();
    // Doubles the lead (up to the ceiling) and logs the first growth of the
    // run: the machine ran dry, or a wake-up came lateUs late.
    void GrowLead(bool ranDry, int64_t lateUs);

    // Zeroes the first ticks-per-packet records of the buffer.
    void ClearPacket();
    // Sends the first ticks-per-packet records of the buffer and keeps the
    // result in LastSendResult; the buffer is not emptied.
    bool SendBuffer();
    // Sleeps one packet period in whole ms (truncated).
    void SleepPacketPeriod();

private:
    const TCNCSend& FRun;  // its lead at the start, and whether it has been asked to stop
};
