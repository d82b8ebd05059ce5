#pragma once
// The motion lead: how far a sending thread (a run's, the jog engine's) keeps
// ahead of the board.
//
// The board does not acknowledge motion packets; it executes each one in one
// packet period and runs dry when none is waiting. A sending thread therefore
// keeps the board's queue filled to the lead and no further: too short, and a
// wake-up that comes late lets the machine run dry at speed (a standstill
// from full feed, with steps lost); too long, and every stop (Stop, the
// emergency stop, a soft limit, a limit switch) still leaves the lead's worth
// of queued motion on the board: at 3000 mm/min, 200 ms is 10 mm of travel
// after the stop, 50 ms is 2.5 mm.
//
// The lead is computed here once per connection or run (MotionLeadUs) and
// used by the runner, the jog engine, tool zero and the run stack's drain
// wait. A run doubles its lead when it finds itself late (TMotionLead).

#include <cstdint>
#include <string>

// The ceiling of every lead, MaxMotionLeadUs (200 ms), stands with the
// interpreter's machine queries: the estimate counts it too.
#include "gcode/MachineQueries.h"

// The allowance for a wake-up that comes late, µs. An ordinary thread on a
// busy desktop is normally woken within a few ms, but the scheduler may run
// other threads for one or two of its periods first (up to about 24 ms on a
// loaded machine), and a page fault, a USB write that waits for the bus or a
// compositor burst add more: 50 ms covers two such periods with room to spare.
// A thread granted FIFO real-time scheduling preempts every ordinary thread
// and waits only for interrupt handling and the kernel's short non-preemptible
// sections, well below 1 ms on a desktop kernel, plus the USB write: 20 ms
// keeps a wide margin over both.
constexpr int32_t OrdinaryWakeUpAllowanceUs = 50000;
constexpr int32_t RealtimeWakeUpAllowanceUs = 20000;

// The lead for a board with this packet period (ms) and a thread with or
// without real-time scheduling, µs:
//
//     two packet periods + 1 ms + the wake-up allowance, at most 200 ms.
//
// Two packet periods: the board executes whole packets, so it must still
// hold the one it is executing and the next when the thread wakes. 1 ms:
// sleeps are whole milliseconds, truncated, so a wake-up may come up to 1 ms
// early. The two parts add up, because a late wake-up must still find both
// packets queued. A period that is not a positive number gets the ceiling.
int32_t MotionLeadUs(double packetPeriodMs, bool realtime);

// Asks for FIFO real-time scheduling of the calling thread at this priority
// (clamped to the system's range); true when the system granted it. Refused
// (no CAP_SYS_NICE, no rtprio limit), the thread keeps its ordinary
// scheduling and its lead the ordinary allowance.
bool RaiseThreadToRealtime(int priority);

// A run's lead: the computed one at the start, doubled (up to the ceiling)
// each time the thread finds itself late, for the rest of the run.
class TMotionLead
{
public:
    // Sets the lead a run starts with and forgets any growth.
    void Start(int32_t leadUs);
    int32_t Us() const { return FUs; }
    // The machine ran dry (ranDry) or a wake-up came lateUs late: doubles
    // the lead up to the ceiling. Returns the message to log when this is
    // the first growth since Start, else an empty text.
    std::string Grow(bool ranDry, int64_t lateUs);

private:
    int32_t FUs = MaxMotionLeadUs;
    bool FGrown = false;
};
