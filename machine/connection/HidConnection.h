#pragma once
// The USB connection to the controller board, its reader thread and the one
// write path to it.
//
// Connection (GUI thread): AutoConnect enumerates every HID interface, picks
// the stored board (or, in automatic mode, the first supported one) and
// chooses the interface to read from and the one to write to by their report
// lengths; one board may offer both on one interface or on two. ConnectDevice
// opens them, brings the board into a defined state and starts the machinery
// (reader, driver initialisation, status poll, jog engine). DisconnectDevice
// closes everything. CheckConnection is the reaction to a device change;
// PollHidDeviceChanges, called from the main window's timer, notices changes
// by enumerating once a second.
//
// Reader (THIDRead): one thread reads input reports with a 100 ms time-out
// and hands each to the current driver's ProcessReport; when positions or
// inputs changed it runs the soft-limit check and the input reactions.
//
// Write path (any thread): every report to the board goes through
// WriteHidReport under the one HID write lock; SendTicks turns a packet of
// planner ticks into motor-channel order (and adds the spindle's pulses when
// the spindle is driven through an axis channel) for the driver's SendMotion.
//
// Open devices are shared between the connection, the reader and the writers:
// a device is closed when the last of them lets it go, never while a read or
// a write still runs on it. When a read fails (a pulled cable, a board that
// stops answering) the reader marks the connection lost at once: HidConnected
// clears, every write returns 0, "Connection terminated." is logged, and the
// next CheckConnection saves the position and closes the devices.
//
// Locks: the connection lock guards the device handles, their paths and the
// lost flag; the HID write lock is held for each write; the reader lock guards
// the reader singleton. Their order among the program's locks is in the lock
// table in platform/Sync.h.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devices/Driver.h"
#include "devices/StepTick.h"
#include "platform/HidBackend.h"
#include "platform/MessageLog.h"

// ---- connection -------------------------------------------------------------

// True while a board is open and readable; read by every thread. Written only
// by the connection (GUI thread) and by the reader when a read fails.
extern std::atomic<bool> HidConnected;

// The latest enumeration of every HID interface with its report lengths,
// replaced at every enumeration. GUI thread only (settings device page).
extern std::vector<THidDeviceInfo> HidDeviceList;

// ---- what the connection's events make happen ----------------------------------

// The connection knows nothing of the folders above it (machine/README.md):
// what its events make happen there it asks through these entries, which
// the machine's start fills (machine/reactions/MachineEvents.h). An empty
// entry does nothing.
struct TConnectionHooks
{
    // GUI thread, on every connection before the reader starts and the
    // driver connects: the defined state the board is given (inversions,
    // outputs, axis-enable outputs).
    std::function<void()> PrepareBoard;
    // GUI thread, once a connection has been made and the status poll
    // started: the jog thread's start.
    std::function<void()> BoardConnected;
    // Reader thread, after each report the driver took: what a changed
    // position or changed inputs make happen (the soft limits, the input
    // reactions).
    std::function<void(bool positionsChanged, bool inputsChanged)> ReportTaken;
    // A thread that can no longer watch the machine (GiveUpConnection):
    // every run and all jogging stopped.
    std::function<void()> StopMotion;
};
void SetConnectionHooks(TConnectionHooks hooks);
TConnectionHooks GetConnectionHooks();

// Creates the connection's locks and installs WriteHidReport as the drivers'
// report writer (DeviceSendReport). Called by StartMachine
// (machine/LayerWiring.h) once every link a lower layer calls up through is
// in place; calling it again changes nothing.
void StartHidConnectionLayer();

// Enumerates, picks the board and its interfaces, connects. In automatic mode
// (the general flag, or no board stored) the first supported board's ids and
// its driver's default pulse width and period are stored in DeviceSettings.
bool AutoConnect();

// Connects to these interfaces of the board stored in DeviceSettings. On
// every connection the board is brought into a defined state, in this
// order: the axis inversions, the outputs to their inactive levels, the axis
// enable outputs (machine/io/MachineIO.h); the driver's Connect is handed the
// settings it needs (ReadConnectSettings, under the settings lock); once the
// driver has accepted the board the status poll starts with the
// coordinate-scan period and the jog thread starts (or takes the new packet
// period). Every disconnection stops the status poll.
// "Connection successful." is logged only once the driver's Connect has
// accepted the board. A driver that refuses it (Connect answers false, having
// said why) leaves the program not connected: the devices are closed, and the
// board is not tried again, nor the refusal repeated, until it is unplugged.
bool ConnectDevice(const std::string& writePath, const std::string& readPath);

// Closes everything; always returns false.
bool DisconnectDevice();

// Forgets a refused board, so that it is tried again at the next connect
// even while it stays plugged in (tests start each case afresh with it).
void ForgetBoardRefusal();

// The reaction to a device change: connects when not connected; when the open
// board is gone (or its reader found it failing), saves "cncinitcoord.bin" and
// disconnects.
void CheckConnection();

// Re-enumerates into HidDeviceList (the settings device page's refresh).
void RefreshHidDeviceList();

// The reader singleton. Start waits up to 10 s for the reader to run, stop up
// to 5 s for it to end.
void StartHidReader();
void StopHidReader();
// True while a reader thread is recorded (tests and diagnostics).
bool IsHidReaderRunning();

// Device-change detection: at most once per DeviceChangePollMs (by GetClock)
// enumerates the interfaces and calls CheckConnection when the list of paths
// changed since the previous poll, or at once when the reader lost the
// connection. The main window calls it from its status timer. Returns true
// when CheckConnection ran.
constexpr int DeviceChangePollMs = 1000;
bool PollHidDeviceChanges();

// How the connection reaches the driver registry (devices/Driver.h).
// Tests install a registry of test drivers; nullptr restores the real one.
class IHidDriverRegistry
{
public:
    virtual ~IHidDriverRegistry() = default;
    virtual bool SelectDevice(uint16_t vendor, uint16_t product) = 0;
    virtual TBaseDevice* FindDevice(uint16_t vendor, uint16_t product) = 0;
    virtual TBaseDevice* GetCurrentDevice() = 0;
};
void SetHidDriverRegistry(IHidDriverRegistry* registry);
// The driver the machine layer talks to (the registry's current one).
TBaseDevice* CurrentHidDriver();

// ---- write path -------------------------------------------------------------

// A report is the id byte and at most this many data bytes.
constexpr int MaxHidReportData = MaxReportPayload;

// Writes the report id and the first min(length, 64) bytes of data, padded
// with zeros to the interface's output report length (hidraw does not pad, and
// the boards expect full reports; zeroFill is accepted for the drivers' sake,
// the report is padded in any case), under the HID write lock. Returns the
// bytes written, 0 when not connected or no write device is open, -1 when the
// write failed. Any thread.
int WriteHidReport(std::span<const uint8_t> data, bool zeroFill, uint8_t reportId);

// Sends one motion packet of the driver's ticks-per-packet records: adds the
// spindle pulses into the caller's ticks, moves each remapped axis to its
// motor channel and hands the packet to the driver's SendMotion. True when
// the driver reports success. Runner and jog threads.
bool SendTicks(TPacketTicks& ticks);

// Fills the spindle's axis channel of the packet's ticks with its pulse train
// when the spindle is driven as pulses on an axis channel (used by SendTicks).
void AddSpindleAxisTicks(TPacketTicks& ticks);

// The current driver's packet geometry and operations.
int GetDeviceTicksPerPacket();
int GetDeviceMaxStepsPerTick();
double GetDevicePacketPeriod();  // ms per packet; also kept for AddSpindleAxisTicks
int GetDevicePacketPeriodCeil();  // rounded up to whole ms
void PollDevice();
void EndDeviceMotion();
void LogDeviceMessage(std::string_view text, TLogKind kind, bool attention);
