#pragma once
// The jog thread: the one thread that turns the jog targets of JogState
// (machine/jog/JogState.h) into motion.
//
// Once per packet it takes the JogState lock, turns handwheel counts into
// targets, ramps every axis' velocity towards its target tick by tick
// (FillJogPacket), releases the lock and sends the packet through the same
// path as a run (SendTicks), paced on the clock of platform/Clock.h exactly
// like a run: packet n since the schedule's start is due at
//
//     due(n) = clock start + n × packet period,   clock start = then - lead
//
// so the board never holds more than the lead of jog motion, and a thread
// held up for the lead or more starts a new schedule instead of sending the
// missed packets in a burst. The lead is MotionLeadUs (machine/connection/MotionLead.h)
// of the packet period and of whether the thread was granted real-time
// scheduling, taken whenever the engine is idle; unlike a run's it does not
// grow when the thread is late (a jog that stutters is seen at once by the
// operator holding the key, and it is short). When every axis is at rest it sends one empty packet,
// tells the driver the motion has ended, sleeps the idle sleep (the packet
// period rounded up to whole ms) and only then clears the moving flag, so
// IsJogIdle turns true only after the closing packet has gone out.
//
// Runs and jogging never interleave their packets. A run clears the jog
// targets and waits for IsJogIdle before its first packet (and after a
// pause). The jog thread, for its part, asks whether a run is active under
// the JogState lock at every packet: while one is, the targets stay 0 and an
// idle jog thread does not start; and after a run has ended it waits until
// the board has executed what the run queued before it starts. (The jog
// thread takes the run-stack lock under the JogState lock; see the lock table
// in platform/Sync.h.)
//
// The thread exists from the first successful connection until
// StopManualControl; a later connection only gives it the new packet period.
// It is recorded in a worker slot (machine/workers/WorkerSlot.h) whose lock is
// separate from the JogState lock.

#include <atomic>
#include <memory>

#include "devices/StepTick.h"
#include "machine/jog/JogState.h"
#include "machine/connection/MotionLead.h"
#include "platform/Sync.h"

class TCNCManualControl
{
public:
    TCNCManualControl() = default;
    TCNCManualControl(const TCNCManualControl&) = delete;
    TCNCManualControl& operator=(const TCNCManualControl&) = delete;

    // Packet period (ms) and idle sleep (whole ms); written by the connection at
    // any time, read once per cycle.
    void SetPacketPeriod(double packetPeriodMs, int idleSleepMs);
    double PacketPeriodMs() const { return FPacketPeriodMs.load(); }
    int IdleSleepMs() const { return FIdleSleepMs.load(); }

    // The stop request; noticed at the end of the current cycle.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }

    // The thread body; realtime tells whether the thread was granted
    // real-time scheduling (the lead's wake-up allowance).
    void Execute(bool realtime);
    // The lead of the current or last schedule, µs.
    int32_t LeadUs() const { return FLeadUs.load(); }

private:
    std::atomic<double> FPacketPeriodMs{1.0};
    std::atomic<int> FIdleSleepMs{1};
    std::atomic<bool> FTerminated{false};
    std::atomic<int32_t> FLeadUs{MaxMotionLeadUs};
};

// Starts the jog thread, or gives the running one the current driver's
// packet period and idle sleep. Called after every successful connection.
void StartManualControl();
// Asks the jog thread to stop and forgets it. Called at shut-down.
void StopManualControl();
// True while a jog thread is recorded.
bool IsManualControlRunning();
// How much jog motion the board may hold beyond the last jog packet sent, µs:
// the jog thread's lead, or, without a jog thread, the lead an ordinary
// thread would take for the current driver.
int32_t JogLeadUs();
// Waits until every jog thread has returned (shut-down and tests); true when
// none is left within timeoutMs.
bool WaitForManualControlEnded(int timeoutMs);

// Generates one packet of ticksPerPacket ticks (1..30) from JogState into
// buffer; called with the JogState lock held. Per tick and axis:
//   - a countdown above 0 is counted down: no step, no ramp;
//   - else the velocity moves one acceleration towards the target (landing
//     on the target when it is closer), and
//       0 < |v| < 1: one step, then ceil(1 / |v|) ticks of countdown, when |v|
//                    is at least one acceleration; else no step;
//       otherwise:   v truncated towards zero steps.
void FillJogPacket(TPacketTicks& buffer, int ticksPerPacket);
// The same, braking for the soft limits: before each tick, an axis moving
// towards an enabled soft limit that could not stop in front of it at its
// own acceleration (counted from where the queued jog packets end, the
// commanded position) gets target 0, and so does the axis that moves with
// it; a step that would cross the limit is not made and the pair stands.
// The jog thread uses this one.
void FillJogPacket(TPacketTicks& buffer, int ticksPerPacket, const TJogLimits& limits);
// The soft limits and axis pairs as the settings stand now (outside the
// JogState lock: it takes the settings lock and the homing lock).
TJogLimits ReadJogLimits();
// The commanded position becomes the board's reported position (system 1).
void SyncJogCommandedPosition();
