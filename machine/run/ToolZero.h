#pragma once
// Tool-length measurement ("tool zero"): where is the tip of the tool?
//
// TCNCToolZero jogs Z down at the tool-search speed until the probe (input
// function 22) closes on a tool sensor of known height, then slowly up until
// it opens again. The status history gives the position at which the probe
// was last closed; the Z coordinate of system 0 is set so that this point
// reads as the sensor height, and a macro run drives back to the height the
// measurement started at. It drives Z through the jog engine (forced jogs),
// never through a run.
//
// The search is bounded: Z goes down at most the Z travel of the machine
// size settings (100 mm when none is set) below its start, and comes up at
// most to its start height; a probe that never closes or never opens stops
// the search with a message instead of driving Z into the table. (A bound in
// distance, not in time: Z that does not move at all has been refused before
// the search starts, and no run may take the machine while it searches.)
//
// One measurement at a time, recorded in its worker slot (machine/
// WorkerSlot.h). Its thread is started detached and holds a reference to its
// object; the slot holds the other, which a stop only asks to stop and the
// thread clears as its very last step, so IsToolZeroRunning stays true until
// the measurement has really ended.

#include <atomic>
#include <cstdint>
#include <string_view>

class TCNCToolZero
{
public:
    explicit TCNCToolZero(double sensorHeightMm) : FSensorHeightMm(sensorHeightMm) {}
    TCNCToolZero(const TCNCToolZero&) = delete;
    TCNCToolZero& operator=(const TCNCToolZero&) = delete;

    // The thread body.
    void Execute();

    // The stop request, noticed in every polling step.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // True while Z is being jogged for the search.
    bool Searching() const { return FSearching.load(); }

private:
    // Jogs Z in the direction until done() holds; false (with the message)
    // when Z passes limitZ (steps, system 0) first.
    template <class TDone>
    bool SearchZ(int direction, int speed, int64_t limitZ, TDone done, std::string_view boundText);

    double FSensorHeightMm = 0.0;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FSearching{false};
};

// Starts a measurement with the sensor height in mm. Nothing (false) while
// one runs or a program run is active.
bool StartToolZero(double sensorHeightMm);
// Asks the running measurement, if any, to stop.
void StopToolZero();
// Whether a measurement exists (until its thread has ended).
bool IsToolZeroRunning();
// Whether the measurement is jogging Z: no run may start or resume then.
bool IsToolZeroSearching();
// Waits until every measurement thread has returned (shut-down and tests);
// true when none is left within timeoutMs.
bool WaitForToolZeroEnded(int timeoutMs);
