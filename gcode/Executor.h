#pragma once
// The executor: walks the compiled records of a program the way the machine
// executes them. Four walks go through WalkProgram: the run's tick walk
// (TGCodeProgram::WalkTicks), and Load's plan, time estimate and tick check;
// the view's vertex walk (WalkVertices) keeps the same modal state and
// targets but makes no ticks.
//
// The executor keeps its own modal state (coordinate system, tool length,
// cutter compensation) and the previous target in the controller's frame;
// every motion block becomes a target (work offset and tool length applied,
// unset axes filled, slave axes copied), its steps are recounted from the
// previous target, and its ticks are planned (SpeedProfile.h). Every walk
// keeps that state for itself (TTickWalk): the program is only read.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "gcode/GCodeProgram.h"
#include "gcode/SpeedProfile.h"

// What a walk does with each record that moves (or dwells, or switches):
// the public tick walk hands ticks to a TTickSink in chunks, the plan takes
// each record's limits, the estimate counts and the check sums its ticks. A
// sink returning false ends the walk.
class TWalkSink
{
public:
    virtual ~TWalkSink() = default;
    // lineIndex: the top-level line; record: the walk's copy of the record,
    // with this walk's step counts and BrakeTick; limits: what its steps allow
    // along the path (Length 0: it does not move); ticks: its ticks, not made
    // yet (none in a planning walk); walk: the walk, its state and where it is.
    virtual bool Record(uint32_t lineIndex, const TGCodeLine& record, const TMoveLimits& limits, TTickMaker& ticks,
                        bool lastLine, TTickWalk& walk) = 0;
};

// WalkTicks with any sink; lineIndex -1 and lastLine false from the outside.
// planning: a walk that needs each record's steps and limits but no ticks
// (the plan, the estimate).
bool WalkProgram(const TGCodeProgram& program, TWalkSink& sink, int32_t lineIndex, bool lastLine,
                 bool planning = false);
// The same on a walk the caller keeps (to read its state afterwards).
bool WalkProgram(const TGCodeProgram& program, TWalkSink& sink, TTickWalk& walk, int32_t lineIndex, bool lastLine,
                 bool planning = false);

// ---- executor operations --------------------------------------------------------

// Applies a block's executor codes (G40..G44, G49, G52..G59); true for a
// block that moves (or dwells): G -1, 0..4, probing and homing moves.
bool UpdateExecState(TExecutorState& state, const TGCodeBlock& block);

// The block's target in mm in the controller's frame: the coordinate
// system's offset taken off every axis with a word, the tool length added to
// a Z word.
TGCodeBlock ApplyWorkOffsets(const TInterpreterSettings& settings, const TExecutorState& state,
                             const TGCodeBlock& block);

// Axes without a word take the previous target's value; then the slave-axis copy.
void FillUnsetAxes(const TInterpreterSettings& settings, const TExecutorState& state, TGCodeBlock& target);

// ---- Load's tick check ---------------------------------------------------------------

// Logs "Error line=<line + 1> count=<ticks>" with each of X, Y and Z's step
// count and tick sum when a sum differs from the record's steps; false then.
bool CheckTickSums(uint32_t lineIndex, const TGCodeLine& record, int64_t tickCount, const int64_t sums[3]);

// What the tick check found of one record.
struct TRecordTickCheck
{
    // X, Y and Z summed over all of the record's ticks, with the steps it
    // takes from the records before and hands to the next (its steps, when
    // the ticks add up).
    int64_t Sums[3] = {};
    int64_t TicksMade = 0;  // the ticks made to know them
};

// Receives each stretch of ticks the check makes: the index of its first
// tick among the record's, and the ticks.
using TTicksMade = std::function<void(int64_t first, std::span<const TStepTick> ticks)>;

// The tick check of one record whose ticks are not made yet (TickCheck.cpp):
// makes them where the record's speed changes and sums the rest from the
// maker's positions. chunk: a buffer it may use; made: sees every tick made.
TRecordTickCheck CheckRecordTicks(TTickMaker& ticks, std::vector<TStepTick>& chunk, const TTicksMade& made = nullptr);

// ---- probe file -----------------------------------------------------------------------

// Writes the first count results to fileName: "X Y Z" and CR LF per result,
// or lineFormat with %x %y %z %a %b %c %g filled in. Posts the outcome to the
// message log; false without a buffer or name (silently), without results,
// and when the file cannot be opened or written.
bool WriteProbeFile(const std::vector<TProbeResult>& results, int32_t capacity, int32_t count,
                    const std::string& fileName, const std::string& lineFormat);
