#pragma once
// The driver interface, the registry of the ten driver objects, the one way a
// driver writes to its board, and the calls through which a driver reaches
// the rest of the program.
//
// Files of this folder: Driver.cpp (the base object's answers, the shared
// board-state operations and the status-report preamble), DriverRegistry.cpp
// (the one table of families: index, capability row, factory), BoardState.h
// (output pins, spindle scaling), ReportSend.cpp, ReportCodec.* (the plumbing
// every driver shares: bounded report reading and building, status decoding,
// sequences, pulse lists), StatusHistory.* (the history and the status
// layout), StepTick.h, and one <Family>Driver.* per board family, whose header
// holds the family's capability row and draws its report layouts once
// (Nvxmxv2Pendant.* beside its driver).
//
// Every access of the program to a motion-controller board goes through one
// TBaseDevice. Nine driver classes derive from it, one per board family, and
// keep only their protocol; what the families share (name, ids, packet
// figures, pins, spindle, history, position, the way a status report becomes
// a record) the base answers from the family's capabilities. The base object
// itself stands for "no supported device" and answers every operation with a
// neutral value: it writes nothing, reads no position, and reports 1 tick per
// packet, 254 steps per tick and 1.0 ms per packet.
//
// Drivers are leaf code. They read no settings record: what they need of the
// settings comes with Connect (TConnectSettings). They never call the machine
// layer directly: reports go out through DeviceSendReport (which hands them
// to the report writer the machine layer installs), and what a handwheel asks
// for goes through the Device* callbacks (which forward to the host the
// machine layer installs).
// With neither installed a driver still runs: writes fail, callbacks do
// nothing. Tests install a recording host in their place (tests/sim).
//
// Locks: a driver's send lock and history lock have their places in the
// lock table in platform/Sync.h.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "devices/BoardState.h"
#include "devices/StatusHistory.h"
#include "devices/StepTick.h"

// ---- USB ids --------------------------------------------------------------

// Vendor id in the low 16 bits, product id in the high 16 bits. Product 0
// stands for every product of the vendor; an exact id wins over it.
using TUsbId = uint32_t;

constexpr TUsbId MakeUsbId(uint16_t vendor, uint16_t product) { return (TUsbId(product) << 16) | TUsbId(vendor); }
constexpr uint16_t UsbVendor(TUsbId id) { return uint16_t(id & 0xFFFFu); }
constexpr uint16_t UsbProduct(TUsbId id) { return uint16_t(id >> 16); }

// ---- registry indices ---------------------------------------------------

// Registry indices (driver ids); the index is reported by the update check.
constexpr int DeviceRegistrySize = 10;
constexpr int DeviceIndexBase = 0;
constexpr int DeviceIndexDDUMxV1 = 1;
constexpr int DeviceIndexDDxMxV5 = 2;
constexpr int DeviceIndexSTB4100 = 3;
constexpr int DeviceIndexSTB5100 = 4;
constexpr int DeviceIndexNVxMxV2 = 5;
constexpr int DeviceIndexLF77 = 6;
constexpr int DeviceIndexRNRMV4 = 7;
constexpr int DeviceIndexNVUMSKV1 = 8;
constexpr int DeviceIndexWiXHC = 9;

// ---- the driver interface -------------------------------------------------

// Called once per entry of a pulse-width, pulse-period or device-mode list:
// value is the id the settings store, text (UTF-8) what the settings page
// shows, isDefault marks the one entry chosen when no stored value applies.
// The result is not looked at.
using TDeviceOptionCallback = std::function<bool(int16_t value, std::string_view text, bool isDefault)>;

// Hands one entry to a list callback; an empty callback is skipped.
inline void OfferDeviceOption(const TDeviceOptionCallback& callback, int16_t value, std::string_view text,
                              bool isDefault)
{
    if (callback)
        callback(value, text, isDefault);
}

// The neutral figures of the base object.
constexpr int BaseTicksPerPacket = 1;
constexpr int BaseMaxStepsPerTick = 254;
constexpr double BasePacketPeriodMs = 1.0;

// The figures of a family's motion packets: tick records (TStepTick) in one
// packet, the largest step count one tick may carry on one axis, and how long
// one packet lasts in ms.
struct TPacketFigures
{
    int TicksPerPacket = BaseTicksPerPacket;
    int MaxStepsPerTick = BaseMaxStepsPerTick;
    double PeriodMs = BasePacketPeriodMs;
};

// The most USB ids one family serves.
constexpr int MaxFamilyUsbIds = 2;

// One entry of a family's device-mode list: the id the settings store and
// the text (UTF-8) the settings page shows.
struct TDeviceModeEntry
{
    int16_t Id = 0;
    std::string_view Text{};
};

// The step-pulse width list a family offers (EnumPulseWidths).
enum class TPulseWidthList
{
    None,  // the base object: nothing offered, false
    Empty,  // a family that takes no width: nothing offered, true
    StepPulse,  // the step-pulse list of OfferStepPulseWidths, true
};

// Where a family keeps the inversion flags of its axes 0..InvertAxes-1 in
// the base's inversion word: the direction flag of axis n at bit
// DirectionBit + n x Stride, the step flag at StepBit + n x Stride. A family
// whose reports carry no inversion but accepts every axis (nothing kept) says
// AcceptsAny.
struct TInversionBits
{
    int DirectionBit = 0;
    int StepBit = 0;
    int Stride = 1;
    bool AcceptsAny = false;
};

// What a board family is: its capability row, written once with designated
// initialisers in the family's header (TDevXxx::Family) and listed in the
// registry's family table. The base answers the family's name, USB ids and
// packet figures from it, sizes the shared board state (inputs, outputs,
// spindle, position) by it and reads the family's status reports by its
// layout. Figures that follow the settings (a pulse period, a device mode, the
// board's own answer) come through the family's PacketFigures, which starts
// from the row's.
struct TDeviceCapabilities
{
    std::string_view Name{};  // "Maker|Model" (UTF-8); empty for the base object
    // Exact ids before vendor-wide ones (product 0); unused entries are 0.
    std::array<TUsbId, MaxFamilyUsbIds> UsbIds{};
    TPacketFigures Packet{};
    int Axes = 0;  // motor channels X.. the board moves and reports
    int InvertAxes = 0;  // axes 0.. whose step and direction signals it inverts
    TInversionBits Inversion{};  // where the base keeps their flags
    TInputPins Inputs{0, -1};  // pins GetInput answers; empty: none
    int FirstOutputPin = 1;  // pins SetOutput accepts; empty when Last < First
    int LastOutputPin = 0;
    int SpindleFullScale = 0;  // the board's spindle value for 50,000
    // The board's counters are never set: SetPosition moves a software offset
    // (TPositionOffsets) and every position read subtracts it.
    bool SoftwarePosition = false;
    TStatusLayout Status{};  // the family's status reports; the base object takes none
    // The board takes no pulse width or period: the settings keep them, and
    // SetPulseWidth/SetPulsePeriod accept them with nothing sent.
    bool PulseSettingsStored = false;
    TPulseWidthList PulseWidths = TPulseWidthList::None;  // a family with a list of its own overrides EnumPulseWidths
    // A period list of one entry, this many ms (OfferSinglePulsePeriod); 0:
    // none, or the family's own list.
    int SinglePulsePeriodMs = 0;
    // The device modes offered (EnumDeviceModes) and the one chosen when no
    // stored id applies; empty: none.
    std::span<const TDeviceModeEntry> Modes{};
    int16_t DefaultMode = 0;

    // The used entries of UsbIds.
    constexpr std::span<const TUsbId> Ids() const
    {
        size_t count = 0;
        while (count < UsbIds.size() && UsbIds[count] != 0)
            ++count;
        return std::span<const TUsbId>(UsbIds.data(), count);
    }
};

// The base object's row: no name, no ids, the neutral figures, no pins.
inline constexpr TDeviceCapabilities NoDeviceCapabilities{};

// One axis (X..C) as a driver's initialisation needs it from the settings.
struct TConnectAxis
{
    double PulsesPerMm = 0.0;  // motor steps per mm
    double Acceleration = 0.0;  // mm/min gained per controller tick
    bool Enabled = false;
    int MotorChannel = 0;  // the channel that carries the axis: its own, or the one it is remapped to
    int SlaveAxis = -1;  // the axis that follows this one as its slave; -1 for none
};

// What a driver takes from the settings when it connects. The connection
// reads it under the settings lock (ReadConnectSettings) and hands it to
// Connect; the driver keeps what it needs of it until the next Connect and
// reads no settings record itself, on any thread. A driver that has not
// connected yet works with these defaults, the settings' own.
struct TConnectSettings
{
    uint8_t PulseWidth = 4;  // step-pulse width id
    int32_t PulsePeriod = 1020;  // pulse period id (16 bits, widened with its sign)
    int DeviceMode = 10;  // device mode id
    // The board's position at the last disconnection, restored at the point
    // of the first reports each family names.
    TMotorPosition SavedPosition{};
    bool SpindleSignalInverted = false;  // the 0-10 V spindle signal runs backwards
    std::array<TConnectAxis, MotorAxisCount> Axes{};
};

// The settings as they stand, read under the settings lock. Never called with
// that lock already held.
TConnectSettings ReadConnectSettings();

// One report on its way into the history (devices/ReportCodec.h).
struct TStatusReport;

// The capabilities of the family at a registry index (the base object's
// outside 0..9). Constant for the program's life.
const TDeviceCapabilities& FamilyCapabilities(int index);

// The operations every board answers, grouped as a hardware layer groups its
// entry points: connection and settings, motion, I/O and spindle, status.
// The base class answers the figures from its family's capability row and the
// board-state operations (outputs, spindle, inputs, history walk, software
// position) from its shared state; it also takes every status report through
// the one preamble. A driver overrides only what its protocol changes: its
// handshakes, report encoding and decoding, its status rules, and the
// operations that must reach the board at once. The base object itself
// stands for "no supported device": nothing is written or accepted, and
// positions read as six zeros with result false.
// Operations are called from several threads at once (ProcessReport on the
// reader thread, SendMotion/EndOfMotion on the run or jog thread, Poll on the
// status-poll thread, the rest mostly on the GUI thread); the shared state is
// atomic or locked, each driver protects its own.
class TBaseDevice
{
public:
    // The base object: no supported device.
    TBaseDevice() : TBaseDevice(NoDeviceCapabilities) {}
    // A family's driver, with its capability row; the history capacity is the
    // program's for the registry's objects, tests that look at a few reports
    // keep a smaller one.
    explicit TBaseDevice(const TDeviceCapabilities& family, int historyCapacity = StatusHistoryCapacity);
    virtual ~TBaseDevice() = default;
    TBaseDevice(const TBaseDevice&) = delete;
    TBaseDevice& operator=(const TBaseDevice&) = delete;

    const TDeviceCapabilities& Capabilities() const { return FCapabilities; }

    // ---- connection and settings ----------------------------------------

    // The USB ids the driver serves and its "Maker|Model" name for the
    // settings device list, from the capabilities.
    std::span<const TUsbId> GetUsbIds() const { return FCapabilities.Ids(); }
    virtual std::string_view GetName();
    // Offers each selectable step-pulse width in list order. Base: the
    // capability row's list (none for the base object, false).
    virtual bool EnumPulseWidths(const TDeviceOptionCallback& callback);
    // Offers each selectable pulse period for that width. Base: the row's
    // single period where it names one, else none; 0.
    virtual int EnumPulsePeriods(int16_t pulseWidthId, const TDeviceOptionCallback& callback);
    // Offers each device mode; returns their number. Base: the row's modes.
    virtual int EnumDeviceModes(int16_t storedModeId, const TDeviceOptionCallback& callback);
    // After the HID handles are open: keeps what the driver needs of the
    // connection's settings (the saved position its first reports restore),
    // then sends the family's initialisation (ConnectBoard). Base object: false.
    virtual bool Connect(const TConnectSettings& settings);
    // Called before the HID handles are closed. Base: false.
    virtual bool Disconnect();
    // Sends or stores the step-pulse width. Base: true where the row says
    // the settings keep it (nothing sent), else false.
    virtual bool SetPulseWidth(uint8_t widthId);
    // Sends or stores the pulse period (a 16-bit id widened with its sign).
    // Base: as SetPulseWidth.
    virtual bool SetPulsePeriod(int32_t periodId);
    // Inverts the direction / step signal of one axis; true when the axis is
    // in range. Base: sets the flag in the inversion word where the row puts
    // it (sent with the family's next report that carries it); false outside
    // the row's inversion axes.
    virtual bool SetDirInvert(int axis, bool on);
    virtual bool SetStepInvert(int axis, bool on);

    // ---- motion -------------------------------------------------------------

    // The packet figures as the board runs now: the one call through which
    // the figures that follow the settings come. Base: the capability row's.
    virtual TPacketFigures PacketFigures();
    int GetTicksPerPacket() { return PacketFigures().TicksPerPacket; }
    int GetMaxStepsPerTick() { return PacketFigures().MaxStepsPerTick; }
    double GetPacketPeriodMs() { return PacketFigures().PeriodMs; }
    // Encodes and sends one motion packet of count ticks (all MaxTicksPerPacket
    // records are readable); false when the write failed. Base: false.
    virtual bool SendMotion(const TPacketTicks& ticks, int count);
    // After the last packet of a motion stream; result unused. Base: false.
    virtual bool EndOfMotion();
    // Machine position in motor steps, motor-channel order, from the newest
    // status record (less the software offset where the family keeps one).
    // Six zeros and false while no record is stored.
    virtual bool GetPosition(TMotorPosition& position);
    // Makes the position read back equal the given one. Base: moves the
    // software offset where the family keeps one, else false; families that
    // set the board's counters send it.
    virtual bool SetPosition(const TMotorPosition& position);

    // ---- I/O and spindle ----------------------------------------------------

    // Input pin state in the newest status record; false outside the family's pins.
    virtual bool GetInput(int pin);
    // Output pin state as last set; false outside the family's pins.
    virtual bool GetOutput(int pin);
    // Sets an output pin (sent with the next poll); false outside the family's pins.
    virtual bool SetOutput(int pin, bool on);
    // The spindle value last given to SetSpindlePwm.
    virtual int GetSpindlePwm();
    // Stores the spindle value 0..50000 and its board scale (sent with the
    // next poll or packet). Base object: false.
    virtual bool SetSpindlePwm(int value);

    // ---- status -------------------------------------------------------------

    // Periodic status request and refresh of outputs. Base: false.
    virtual bool Poll();
    // Digests one input report: report holds the bytes the read delivered
    // (0..255 of them), and says what changed. Every family shares it: a
    // report its status layout does not accept changes nothing; the record is
    // decoded by the layout (or, not placed, starts as the newest record),
    // the family's ReadStatus completes it or drops the report, the history
    // appends it when its positions or inputs changed, and the family's
    // StatusRules act on it and say what changed. The base object takes no
    // report: both false. A family changes it only through ReadStatus and
    // StatusRules.
    void ProcessReport(std::span<const uint8_t> report, bool& positionsChanged, bool& inputsChanged);
    // Walks the status history back to the newest record whose pin had the
    // given state and returns its position; false, position untouched, when none.
    virtual bool FindInputState(int pin, bool state, TMotorPosition& position);
    // True while the board reports an emergency stop. Base: false.
    virtual bool IsEmergencyStop();

    const TStatusHistory& History() const { return FHistory; }
    // The software position offsets (all zero for families that set the board's counters).
    TMotorPosition Offsets() const { return FOffsets.Offsets(); }

protected:
    // The family's initialisation with the connection's settings. Base: false.
    virtual bool ConnectBoard(const TConnectSettings& settings);

    // The family's reading of a report its layout accepted: what the layout
    // does not place (tagged items, coded bytes, further bytes of the record)
    // goes into status.Record. False drops the report: nothing is stored and
    // nothing changed. Base: true.
    virtual bool ReadStatus(TStatusReport& status);
    // The family's rules once the record has been appended (or found
    // unchanged): restoring the saved position, handwheels, pendants. Returns
    // what changed as the reader is told it. Base: the append's change.
    virtual TStatusChange StatusRules(const TStatusReport& status);

    // SetPosition with the saved position the last Connect was given, at the
    // point of its report stream where the family restores it.
    void RestoreSavedPosition();

    // The inversion flags as SetDirInvert/SetStepInvert left them, laid out
    // as the row's Inversion says.
    uint32_t InversionWord() const { return FInversion.load(); }
    // Where the row keeps the flags one bit apart (Stride 1): the direction
    // and the step flags of the inversion axes, bit n for axis n.
    uint32_t DirectionFlags() const { return AxisFlags(FCapabilities.Inversion.DirectionBit); }
    uint32_t StepFlags() const { return AxisFlags(FCapabilities.Inversion.StepBit); }
    // Sets or clears one bit of that word (a flag the family always sends).
    void SetInversionBit(int bit, bool on);

    // The shared board state. Each part is atomic or locked on its own, so
    // any thread may read or change it.
    const TDeviceCapabilities& FCapabilities;
    TStatusHistory FHistory;
    TPositionOffsets FOffsets;  // used by SoftwarePosition families only
    TOutputPins FOutputs;
    TSpindleOutput FSpindle;

private:
    // Written by Connect (GUI thread), read on the reader thread; one atomic
    // value per axis, as the offsets are.
    std::array<std::atomic<int32_t>, MotorAxisCount> FSavedPosition{};
    std::atomic<uint32_t> FInversion{0};

    bool SetInversion(int axis, int firstBit, bool on);
    uint32_t AxisFlags(int firstBit) const;
};

// ---- registry -------------------------------------------------------------

// Builds the ten driver objects once (a second call does nothing) and enters
// their USB ids in DeviceIdMap. GUI thread, before any settings are applied.
void CreateDeviceRegistry();

// The USB ids and the "Maker|Model" display name of the family at a registry
// index, from the registry's one family table (empty outside 0..9): the
// capabilities' Name and Ids().
std::span<const TUsbId> FamilyUsbIds(int index);
std::string_view FamilyName(int index);

// The registry entry at index 0..9, or nullptr (out of range, or before
// CreateDeviceRegistry for indices 1..9). Index 0 is always the base object.
TBaseDevice* GetRegisteredDevice(int index);

// Key (product << 16) | vendor -> registry index; read without a lock after
// CreateDeviceRegistry (it never changes afterwards).
const std::map<TUsbId, int>& DeviceIdMap();

// Looks the pair up (exact id, then the vendor-wide id) and makes the found
// driver current; -1 and false when the pair is not supported.
bool SelectDevice(uint16_t vendor, uint16_t product);
// The same lookup, storing nothing.
bool IsKnownDevice(uint16_t vendor, uint16_t product);
// The driver the pair selects, or nullptr.
TBaseDevice* FindDevice(uint16_t vendor, uint16_t product);
// That driver's display name, or empty.
std::string GetDeviceName(uint16_t vendor, uint16_t product);
// The selected driver, or the base object when none is; never null.
TBaseDevice* GetCurrentDevice();
// The selected index, 0 when none is selected.
int GetCurrentDeviceIndex();

// ---- report sending -------------------------------------------------------

// A report carries at most this many bytes after its report id.
constexpr int MaxReportPayload = 64;

// The write path of the machine layer (WriteHidReport). It writes the report
// id followed by at most 64 bytes, padded with zeros to the device's output
// report length when zeroFill is set, under the one HID write lock, and
// returns the bytes written: 0 when no device is open, negative on failure.
// Called from any thread.
class IHidReportWriter
{
public:
    virtual ~IHidReportWriter() = default;
    virtual int WriteHidReport(std::span<const uint8_t> data, bool zeroFill, uint8_t reportId) = 0;
};

// Installs the report writer (nullptr removes it). The writer must stay alive
// until every thread that may send has stopped.
void SetHidReportWriter(IHidReportWriter* writer);
IHidReportWriter* GetHidReportWriter();

// The only way a driver writes to its board: hands the first 64 bytes of data
// to the report writer with zero fill. True when bytes were written, and also
// for an empty report (which is still written). With no writer installed the
// write counts as "no device open". Takes no lock of its own.
bool DeviceSendReport(std::span<const uint8_t> data, uint8_t reportId = 0);

// ---- callbacks into the application ------------------------------------

// What the machine layer offers the drivers. Each method forwards to the
// machine operation named beside it; all are called on the driver's thread
// (handwheel actions on the reader thread, display queries on the
// status-poll thread) and must be safe there.
class IDeviceHost
{
public:
    virtual ~IDeviceHost() = default;
    // StepJogAxis: add counts to the axis' step-jog counter, store the multiplier.
    virtual void StepJogAxis(int axis, int counts, int multiplier) = 0;
    // GetMainPanelCoords: the panel's current position X..C in its system and unit.
    virtual bool GetMainPanelCoords(std::array<double, 6>& coords) = 0;
    // GetOutputFunction: whether an output function is active.
    virtual bool GetOutputFunction(int function) = 0;
    // GetSpindleValue: the current spindle value 0..50000.
    virtual int GetSpindleValue() = 0;
    // GetInputPin: the raw state of an input pin.
    virtual bool GetInputPin(int pin) = 0;
    // ZeroAxisCoordinate: that axis of the panel's current system becomes 0.
    virtual void ZeroAxisCoordinate(int axis) = 0;
    // EmergencyStop: stop everything, post text (even with no run active when logAlways).
    virtual void EmergencyStop(std::string_view text, bool logAlways) = 0;
    // RequestStart: ask the main window to start the loaded program.
    virtual void RequestStart() = 0;
    // ToggleSpindle: spindle on when off, off when on.
    virtual void ToggleSpindle() = 0;
    // DivideAxisCoordinate: divide that axis' coordinate by divisor.
    virtual void DivideAxisCoordinate(int axis, int divisor) = 0;
    // GotoAxisZero: move that axis to 0.
    virtual void GotoAxisZero(int axis) = 0;
};

// Installs the host (nullptr removes it; the callbacks then do nothing and
// answer neutrally). The host must outlive every thread that may call back.
void SetDeviceHost(IDeviceHost* host);
IDeviceHost* GetDeviceHost();

// The callbacks; the functions hold no state.
// Texts are UTF-8; kind is 0 information, 1 error, 2 hint.
void DeviceLogMessage(std::string_view text, int kind, bool attention);
void DeviceStepJog(int axis, int counts, int multiplier);
// Fills coords from the main panel, leaving them untouched when that fails; always true.
bool DeviceGetDisplayCoords(std::array<double, 6>& coords);
// True when output function 0, 1 or 2 (spindle on, clockwise, counter-clockwise) is active.
bool DeviceIsSpindleOn();
// Maximum spindle speed / 50000 × spindle value, truncated.
int DeviceGetSpindleRpm();
bool DeviceGetInputPin(int pin);
// Zeroes the axis (0..5), then posts "Set axis <letter> zero.".
void DeviceZeroAxis(int axis);
// Emergency stop with "MPG Emergency stop button activated.", logged even with no run active.
void DeviceEmergencyStop();
void DeviceStart();
void DeviceToggleSpindle();
void DeviceDivideAxis(int axis, int divisor);
void DeviceGotoAxisZero(int axis);
