#pragma once
// The handwheel pendant (MPG) of the NVxMxV2 boards.
//
// The board moves the axes by the wheel itself; the program only tells it
// which axis the wheel moves and with which step, and carries out what the
// pendant's keys ask for. The device mode (the connection's) says which kind
// of pendant is on:
//
//   mode 0  "Std MPG, without EStop"          selector bits, no emergency stop
//   mode 1  "NV MPG"                          key events and a display
//   mode 2  "Std MPG, EStop Normally open"    selector bits, E-stop on input 0
//   mode 3  "Std MPG, EStop Normally closed"  selector bits, E-stop on input 0
//   other   as a standard pendant whose input 0 is its E-stop button
//
// Standard pendant: the axis selector and the step selector are two fields of
// the board's input word, the step field directly above the axis field; where
// they lie depends on the board type (see PendantLayoutOf). Each status
// report compares the fields of the newest record with the new ones: input 0
// rising is an emergency stop, falling sends CE (stop released), and a
// changed selector sends a selection frame (C9 items 27 on/off, 25 axis,
// 26 step code 1, 6 or 64).
//
// NV MPG: a key event (status item CA AC, key code in item byte 4) changes
// the selection (axis X..C or none, step 0..2) or asks for an action; after
// every key and every poll the display record (56 bytes, drawn below) is
// rebuilt and sent as a CA frame only when it differs from the one last sent.
//
//   0-4 AC 36 00 5A 5A | 5-28 six i32 panel coordinates × 1000 | 29 00 |
//   30 input pin 18 | 31 00 | 32-35 u32 spindle rpm | 36 spindle on |
//   37-40 64 64 64 00 | 41 00 | 42 selected axis (FF none) | 43 selected step |
//   44-47 00 00 00 CC | 48-55 CC CC CC 0F 00 00 00 CC
//
// Locks: the selection and the last display record have their own lock (its
// place is in the lock table in platform/Sync.h); a display update holds it
// from reading the selection to recording the record it sent, so a key and a
// poll never lose a selection change. No callback into the program runs under
// either lock: Start waits for the GUI thread, which may itself be waiting
// for the send lock, and the emergency stop takes the run and jog locks.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Sync.h"

class TDevNVxMxV2;

// Device modes of the NVxMxV2 boards.
constexpr int NVModeStdNoEStop = 0;
constexpr int NVModeNVMpg = 1;
constexpr int NVModeStdEStopOpen = 2;
constexpr int NVModeStdEStopClosed = 3;

// Where the selector fields lie in the input word (input pin n is bit n).
struct TPendantLayout
{
    int AxisWidth = 6;
    int StepWidth = 2;
    int AxisLowestBit = 17;

    bool operator==(const TPendantLayout&) const = default;
};

// The layout of a board type; false for a type that has none of its own.
bool PendantLayoutOf(uint8_t boardType, TPendantLayout& layout);

// The pendant's fields of one input word.
struct THandwheelFields
{
    uint32_t Axis = 0;
    uint32_t Step = 0;
    bool EmergencyStop = false;

    bool operator==(const THandwheelFields&) const = default;
};

// The selection items of a C9 frame. Axis part: when the axis (or the
// emergency-stop flag) changed: with an axis selected, item 27 = 01 first when
// enable is set, then item 25 = axis; with none, item 27 = 00. Step part: item
// 26 = 0, step code.
struct TPendantSelection
{
    bool AxisPart = false;
    bool AxisSelected = false;
    uint8_t Axis = 0;
    bool Enable = false;
    bool StepPart = false;
    uint32_t StepCode = 1;

    bool Empty() const { return !AxisPart && !StepPart; }
};
std::vector<uint8_t> SelectionItems(const TPendantSelection& selection);

class TNVxMxV2Pendant
{
public:
    static constexpr int DisplayLength = 56;
    static constexpr uint8_t NoAxis = 0xFF;
    static constexpr int DisplayAxisByte = 42;
    static constexpr int DisplayStepByte = 43;
    static constexpr int DisplayInputPin = 18;
    using TDisplay = std::array<uint8_t, DisplayLength>;

    // Key codes of the NV MPG pendant.
    enum TKey : uint8_t
    {
        keyStart = 1,
        keyPreviousAxis = 2,
        keyNextAxis = 3,
        keySpindle = 4,
        keyNextStep = 5,
        keyGotoZero = 7,
        keyZero = 8,
        keyDivide = 9,
        keyEmergencyStop = 10,
    };

    explicit TNVxMxV2Pendant(TDevNVxMxV2& driver);

    // The device mode the driver's last Connect was given (before any: the
    // settings' own default), which says which pendant is on.
    void SetMode(int mode) { FMode.store(mode); }
    int Mode() const { return FMode.load(); }

    // The board's device information arrived: a board type with a layout of
    // its own makes it current.
    void SetBoardType(uint8_t boardType);
    TPendantLayout Layout() const;
    THandwheelFields Fields(uint32_t inputs, int mode) const;

    // Standard pendant, on the reader thread, for each status report: the
    // input words of the newest record before it and of the report.
    void StandardReport(uint32_t oldInputs, uint32_t newInputs);

    // NV MPG, on the reader thread: one key event, then the display update.
    void Key(uint8_t code);
    // NV MPG, after each poll (status-poll thread) and each key.
    void UpdateDisplay();
    // A new connection starts with no axis selected and the first step.
    void ResetSelection();

    // The selection (axis 0..5 or NoAxis, step 0..2) and the last record sent.
    uint8_t SelectedAxis() const;
    uint8_t SelectedStep() const;
    TDisplay LastDisplay() const;
    // The display record as the pendant first knows it.
    static TDisplay InitialDisplay();

private:
    // What the program's view gives the display, read before any lock.
    struct TDisplayValues
    {
        std::array<double, 6> Coords{};
        bool InputPin = false;
        int32_t SpindleRpm = 0;
        bool SpindleOn = false;
    };
    TDisplayValues ReadDisplayValues();
    static TDisplay BuildDisplay(const TDisplayValues& values, uint8_t axis, uint8_t step);

    TDevNVxMxV2& FDriver;
    std::atomic<int> FMode;
    // The layout packed into one word (axis width, step width, lowest bit, a
    // byte each) so that a reader never sees half of a change.
    std::atomic<uint32_t> FLayout;

    mutable TLock FLock;  // guards FSelectedAxis, FSelectedStep, FLastDisplay; see the lock table in platform/Sync.h
    uint8_t FSelectedAxis = NoAxis;
    uint8_t FSelectedStep = 0;
    TDisplay FLastDisplay;
};
