#pragma once
// The machine configuration store: the process-wide settings records, the
// input and output function tables, the tool table and the machine state kept
// between runs of the program, with the four files that hold them.
//
// Files of this folder: SettingsRecords.cpp (records, defaults, the load
// normalisation), PortFunctions.cpp (input and output function tables),
// ToolTable.cpp, SettingsFiles.cpp (the four files' layouts, loaders and
// savers), ConfigLocation.cpp (where configuration files are found and how
// they are replaced safely), SettingsFileIo.h, PackedValue.h.
//
// Every record that goes to a file is the byte image of its file section:
// packed, little-endian, fixed width, so that the 64-bit and the 32-bit build
// read each other's files. (On i386 a double is 4-byte aligned, on x86-64
// 8-byte aligned: without packing the layouts would differ.) Flags are kept as
// uint8 rather than bool so that any byte value a file holds survives a load
// and a save; reserved bytes are kept as they were read and written back as
// held.
//
// The records are plain data without locks: worker threads only read them,
// the GUI thread writes them (loaders at start-up, the settings dialog, a few
// controls of the main window). The one exception is the tool table, which a
// run may read during a tool change while the settings dialog replaces it:
// it is published as an immutable snapshot (see TToolTable).
//
// Every multi-byte number of a file record is a TPacked<T> (PackedValue.h):
// it reads and assigns like T, has alignment 1 and so never makes a
// misaligned reference; name the type for templates (std::min<double>).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/Axes.h"
#include "config/PackedValue.h"
#include "platform/ColorBytes.h"

// ---- counts -----------------------------------------------------------------

constexpr int InputFunctionCount = 71;  // input function ids 0..70
constexpr int OutputFunctionCount = 32;  // output function ids 0..31
constexpr int InputGroupCount = 11;
constexpr int OutputGroupCount = 6;
constexpr int CoordinateSystemRows = 9;  // offsets of coordinate systems 1..9
constexpr int MaxToolCount = 100;  // the settings dialog offers 1..100 tools
constexpr int MaxPortNumber = 32;  // pin numbers 0..32 are valid

inline constexpr const char* SettingsFileName = "cncsettings.bin";
inline constexpr const char* PortSettingsFileName = "cncsettport.bin";
inline constexpr const char* ToolsFileName = "cnctools.bin";
inline constexpr const char* InitCoordFileName = "cncinitcoord.bin";

enum TAxisIndex : int32_t
{
    axX = 0,
    axY = 1,
    axZ = 2,
    axA = 3,
    axB = 4,
    axC = 5,
};

// Hot-key modifier bits (the modifier index 0..7 of the port records, the
// hot-key map and the key editor).
constexpr uint8_t hkShift = 1;
constexpr uint8_t hkCtrl = 2;
constexpr uint8_t hkAlt = 4;

#pragma pack(push, 1)  // no field needs it (all have alignment 1); it documents and guards the layout

// ---- "cncsettings.bin" --------------------------------------------------------

// Section 1 (40 bytes).
struct TGeneralSettings
{
    TPacked<uint32_t> RateValue{100000};  // reserved; copied when settings are applied, used by nothing
    TPacked<uint32_t> RapidSpeed{500};  // default G00 speed, mm/min (settings range 1..20000)
    TPacked<uint32_t> WorkSpeed{300};  // default G01/G02/G03 feed, mm/min (settings range 1..20000)
    TPacked<uint32_t> Reserved12{0};
    TPacked<double> ReservedValue{2.0};  // copied into the main window on apply, used for nothing
    TPacked<uint32_t> FindToolDownSpeed{100};  // tool-length search downwards, mm/min
    TPacked<uint32_t> FindToolUpSpeed{50};  // tool-length search return, mm/min
    uint8_t AutoSelectDevice = 1;  // flag: select a supported device automatically
    uint8_t SmoothMotion = 0;  // flag: smooth motion at bends ("Use anti-aliasing")
    uint8_t Reserved34[6] = {};
};

// Section 2 (24 bytes).
struct TDeviceSettings
{
    TPacked<uint16_t> VendorId{0};  // USB vendor id of the selected controller (0 = none)
    TPacked<uint16_t> ProductId{0};  // USB product id of the selected controller
    uint8_t PulseWidth = 4;  // step-pulse width id from the driver's width list
    uint8_t Reserved5 = 0;  // the automatic device selection stores the width as 16 bits over 4..5
    TPacked<int16_t> PulsePeriod{1020};  // pulse period id from the driver's period list
    TPacked<int16_t> SendPeriodCorrection{0};  // settings range -100..1000
    TPacked<int16_t> DeviceMode{10};  // device mode id
    TPacked<int32_t> ScanPeriodMs{200};  // status poll interval, ms
    TPacked<int32_t> RunBuffer{200};  // output buffer for program runs (50..350)
    TPacked<int32_t> ManualBuffer{0};  // output buffer for manual control (50..350)
};

// Section 3: one row of the short axis layout (16 bytes), read and written
// with the file; on load the rows are converted into AxisSettings.
struct TOldAxisSettings
{
    uint8_t Enabled = 1;
    uint8_t InvertDirection = 0;
    uint8_t InvertStep = 0;
    uint8_t Reserved3 = 0;
    TPacked<int32_t> PulsesPerMm{320};
    TPacked<int32_t> Velocity{1500};  // mm/min
    TPacked<int32_t> Acceleration{20};
};

// Section 4: one backlash row (17 bytes). Edited and stored; no motion code applies it.
struct TBacklashSettings
{
    uint8_t Enabled = 0;
    TPacked<double> Backlash{0.0};  // mm
    uint8_t Reserved9[8] = {};
};

// Section 5: one slave row (13 bytes). When row r is on, axis SlaveIndex
// copies every movement of axis r.
struct TSlaveAxisSettings
{
    uint8_t Enabled = 0;
    TPacked<int32_t> SlaveIndex{-1};  // 0..5, -1 none
    uint8_t Reserved5[8] = {};
};

// Section 6: one axis row (44 bytes).
struct TAxisSettings
{
    uint8_t Enabled = 1;
    uint8_t InvertDirection = 0;
    uint8_t InvertStep = 0;
    uint8_t Reserved3[9] = {};
    TPacked<double> PulsesPerMm{320.0};  // motor steps per mm ("Impulses at 1 mm")
    TPacked<double> Velocity{1500.0};  // maximum velocity, mm/min
    TPacked<double> Acceleration{20.0};  // mm/min gained per controller tick
    TPacked<uint16_t> Reserved36{0};
    uint8_t RemapMotor = 0;  // flag: the axis is carried by MotorChannel
    uint8_t MotorChannel = 0;  // 0..5; defaults to the row's own index
    TPacked<int32_t> Reserved40{0};
};

// Section 7: one machine-size row (102 bytes).
struct TAxisSizeSettings
{
    uint8_t Reserved0 = 0;
    TPacked<double> Min{0.0};  // mm
    TPacked<double> Max{0.0};  // mm
    uint8_t SoftLimitMin = 0;
    uint8_t SoftLimitMax = 0;
    TPacked<double> SafeDistance{10.0};  // mm: slow zone in front of a soft limit
    uint8_t HomeToMin = 0;
    uint8_t HomeToMax = 0;
    uint8_t HomeOrder = 1;  // 1..6; defaults X 3, Y 2, Z 1, A 4, B 5, C 6
    TPacked<double> HomingSpeed{300.0};  // mm/min
    TPacked<double> HomingReturnSpeed{100.0};  // mm/min
    uint8_t Reserved46[56] = {};
};

// A colour of the view: TColorBytes (platform/ColorBytes.h).

// Section 8 (186 bytes), read by the 3-D view.
struct TViewSettings
{
    TColorBytes Background = {76, 76, 76, 255};
    TColorBytes RapidAbove = {255, 102, 102, 255};  // G00 with Z >= 0
    TColorBytes RapidBelow = {255, 76, 0, 255};  // G00 with Z < 0
    TColorBytes FeedAbove = {102, 102, 255, 255};  // G01 with Z >= 0
    TColorBytes FeedBelow = {0, 76, 255, 255};  // G01 with Z < 0
    TColorBytes SelectedLine = {255, 255, 255, 255};
    TColorBytes Grid = {102, 102, 102, 76};
    TColorBytes Grid10 = {127, 127, 127, 76};  // every tenth grid line ("Grid color for 100")
    TColorBytes LimitsBox = {255, 127, 0, 255};
    uint8_t Reserved36[64] = {};
    uint8_t ShowGrid = 1;
    uint8_t ShowLimits = 1;
    TPacked<int32_t> GridStep{10};  // mm (settings range 1..1000)
    TPacked<int32_t> GridWidth{300};  // mm
    TPacked<int32_t> GridHeight{400};  // mm
    TPacked<int32_t> ZoomWidth{100};
    TPacked<int32_t> ZoomHeight{100};
    uint8_t Reserved122[64] = {};
};

// ---- "cncsettport.bin" ----------------------------------------------------------

// One port record of the input or output block (12 bytes). The writer builds
// it from the definitions with every reserved byte zero; output records use
// only Assigned, Pin and Inverted.
struct TPortFileRecord
{
    uint8_t Assigned = 0;
    uint8_t Reserved1[3] = {};
    TPacked<int32_t> Pin{0};
    uint8_t Inverted = 0;
    uint8_t HotKeyOn = 0;
    uint8_t HotKeyModifiers = 0;  // hkShift | hkCtrl | hkAlt
    uint8_t HotKeyCode = 0;  // Windows virtual-key code, 0 = none
};

// The one rule for a pulses-per-mm figure that cannot scale: 0, not a number
// or infinite counts as 1, so that a position in steps reads as that many mm
// and nothing divides by 0. The interpreter, the soft limits, the coordinate
// panel, the pause's return and the tool change's moves all read an axis'
// figure through it (SettingsRecords.cpp).
double UsablePulsesPerMm(double pulsesPerMm);

// The spindle value that stands for the spindle's maximum speed
// (TSpindleSettings::MaxSpeed): the machine's spindle value runs 0..50000,
// the drivers scale it to their boards' ranges and the estimate to rpm.
constexpr int SpindleValueFullScale = 50000;

// Block 3 (32 bytes).
struct TSpindleSettings
{
    TPacked<int32_t> MaxSpeed{20000};  // rpm that spindle value 50000 stands for
    TPacked<int32_t> Acceleration{50};  // rpm per 10 ms
    uint8_t Direction = 0;  // 1 clockwise, 0 counter-clockwise
    uint8_t UseAcceleration = 0;  // flag: ramp with Acceleration
    uint8_t Reserved10[5] = {};
    uint8_t InvertSignal = 0;  // flag: invert the 0-10 V signal
    TPacked<double> Multiplier{1.0};  // speed signal multiplier, (0, 1]
    uint8_t UseAxisPwm = 0;  // flag: spindle as pulses on an axis channel
    uint8_t PwmAxis = 5;  // axis channel 0..5 for those pulses
    TPacked<int32_t> PwmFrequency{5000};  // Hz at full speed (settings range 1..1000000)
    uint8_t Reserved30[2] = {};
};

// Block 4 (258 bytes).
struct THotKeySettings
{
    uint8_t UseDefaultKeys = 1;
    uint8_t UseGlobalHotKeys = 0;
    uint8_t Reserved2[256] = {};
};

// ---- "cnctools.bin" -----------------------------------------------------------

// Where an axis goes for a tool position (17 bytes).
struct TAxisPositionRow
{
    uint8_t Use = 0;  // flag: this axis moves
    TPacked<double> Position{0.0};  // mm
    // Order[0]: pass 1..6 in which the axis moves to this position; Order[1]:
    // its pass when a tool is parked or fetched; 0 = does not move. The other
    // six bytes are reserved.
    uint8_t Order[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

struct TAxisPosition
{
    TAxisPositionRow Axis[AxisCount] = {};
};

// First section (246 bytes).
struct TToolSettings
{
    uint8_t UseAtc = 0;  // flag: automatic tool change
    TPacked<int32_t> ToolCount{0};  // number of records in ToolTable (unaligned)
    uint8_t PauseForChange = 0;  // "Pause execution G-Code file"
    uint8_t MoveToMaxZ = 0;  // "Move to maximum Z in G-Code file"
    uint8_t MoveToSafeZ = 0;  // "Move to safe Z"
    uint8_t MoveToChangePosition = 0;  // "Move to tool change position"
    uint8_t UseToolHeight = 0;  // "Use tool height"
    TAxisPosition ChangePosition;
    TAxisPosition HeightPosition;  // tool height measuring position
    uint8_t Reserved214[32] = {};
};

// One tool (158 bytes). Tool numbers are 1-based: tool n is index n - 1.
struct TToolRecord
{
    uint8_t Reserved0[8] = {};
    TPacked<double> Width{0.0};  // mm, the cutter size for G41/G42
    TPacked<double> Height{0.0};  // mm, the tool length for G43/G44
    TAxisPosition RackPosition;  // where the tool is parked and fetched
    uint8_t Reserved126[32] = {};
};

// ---- "cncinitcoord.bin" -------------------------------------------------------

// Remembered side of a shared limit switch (3 bytes).
enum TLimitSideValue : uint16_t
{
    lsUnknown = 0,
    lsPlus = 1,
    lsMinus = 2,
};

struct TLimitSide
{
    TPacked<uint16_t> Side{lsUnknown};  // TLimitSideValue
    uint8_t Latched = 0;
};

// Block 3 (16 bytes).
struct TWorkState
{
    TPacked<double> ToolSensorHeight{1.5};  // mm
    uint8_t InchDisplay = 0;  // flag
    uint8_t Reserved9[3] = {};
    TPacked<int32_t> CurrentTool{0};  // 0 = none; use GetCurrentTool/SetCurrentTool
};

// Block 4 (24 bytes): written by the runner, (1, line) when a run pauses,
// (0, line) when it resumes, (0, 0) when a run starts.
struct TResumePoint
{
    uint8_t Paused = 0;
    uint8_t Reserved1[3] = {};
    TPacked<int32_t> Line{0};
    uint8_t Reserved8[16] = {};
};

// Block 5 (344 bytes): offsets of coordinate systems 1..9 in motor steps,
// motor-channel order (row s - 1 for system s).
struct TCoordinateOffsets
{
    TPacked<int32_t> Offset[CoordinateSystemRows][AxisCount] = {};
    uint8_t Reserved216[128] = {};
};

// ---- file header ----------------------------------------------------------------

// Every file starts with 16 zero bytes and the uint16 byte length of each
// section in file order, then zero bytes up to the header size (32 bytes, or
// 28 for "cnctools.bin"). Readers take each length as a signed 16-bit number.
constexpr int SettingsHeaderSize = 32;
constexpr int ToolsHeaderSize = 28;
constexpr int MaxHeaderSections = 8;

struct TSettingsFileHeader
{
    uint8_t Zero[16] = {};
    TPacked<uint16_t> Lengths[MaxHeaderSections] = {};
};

#pragma pack(pop)

using TOldAxisRows = std::array<TOldAxisSettings, AxisCount>;
using TAxisRows = std::array<TAxisSettings, AxisCount>;
using TBacklashRows = std::array<TBacklashSettings, AxisCount>;
using TSlaveAxisRows = std::array<TSlaveAxisSettings, AxisCount>;
using TAxisSizeRows = std::array<TAxisSizeSettings, AxisCount>;
using TDevicePosition = std::array<int32_t, AxisCount>;
using TLimitSides = std::array<TLimitSide, AxisCount>;

// ---- layout checks (both builds) ---------------------------------------------------

static_assert(sizeof(TGeneralSettings) == 40);
static_assert(offsetof(TGeneralSettings, ReservedValue) == 16);
static_assert(offsetof(TGeneralSettings, FindToolDownSpeed) == 24);
static_assert(offsetof(TGeneralSettings, AutoSelectDevice) == 32);
static_assert(offsetof(TGeneralSettings, Reserved34) == 34);
static_assert(sizeof(TDeviceSettings) == 24);
static_assert(offsetof(TDeviceSettings, PulseWidth) == 4);
static_assert(offsetof(TDeviceSettings, PulsePeriod) == 6);
static_assert(offsetof(TDeviceSettings, DeviceMode) == 10);
static_assert(offsetof(TDeviceSettings, ScanPeriodMs) == 12);
static_assert(offsetof(TDeviceSettings, ManualBuffer) == 20);
static_assert(sizeof(TOldAxisSettings) == 16);
static_assert(offsetof(TOldAxisSettings, PulsesPerMm) == 4);
static_assert(offsetof(TOldAxisSettings, Acceleration) == 12);
static_assert(sizeof(TBacklashSettings) == 17);
static_assert(offsetof(TBacklashSettings, Backlash) == 1);
static_assert(sizeof(TSlaveAxisSettings) == 13);
static_assert(offsetof(TSlaveAxisSettings, SlaveIndex) == 1);
static_assert(sizeof(TAxisSettings) == 44);
static_assert(offsetof(TAxisSettings, PulsesPerMm) == 12);
static_assert(offsetof(TAxisSettings, Velocity) == 20);
static_assert(offsetof(TAxisSettings, Acceleration) == 28);
static_assert(offsetof(TAxisSettings, Reserved36) == 36);
static_assert(offsetof(TAxisSettings, RemapMotor) == 38);
static_assert(offsetof(TAxisSettings, MotorChannel) == 39);
static_assert(offsetof(TAxisSettings, Reserved40) == 40);
static_assert(sizeof(TAxisSizeSettings) == 102);
static_assert(offsetof(TAxisSizeSettings, Min) == 1);
static_assert(offsetof(TAxisSizeSettings, Max) == 9);
static_assert(offsetof(TAxisSizeSettings, SoftLimitMin) == 17);
static_assert(offsetof(TAxisSizeSettings, SafeDistance) == 19);
static_assert(offsetof(TAxisSizeSettings, HomeToMin) == 27);
static_assert(offsetof(TAxisSizeSettings, HomeOrder) == 29);
static_assert(offsetof(TAxisSizeSettings, HomingSpeed) == 30);
static_assert(offsetof(TAxisSizeSettings, HomingReturnSpeed) == 38);
static_assert(offsetof(TAxisSizeSettings, Reserved46) == 46);
static_assert(sizeof(TColorBytes) == 4);
static_assert(sizeof(TViewSettings) == 186);
static_assert(offsetof(TViewSettings, LimitsBox) == 32);
static_assert(offsetof(TViewSettings, Reserved36) == 36);
static_assert(offsetof(TViewSettings, ShowGrid) == 100);
static_assert(offsetof(TViewSettings, GridStep) == 102);
static_assert(offsetof(TViewSettings, ZoomHeight) == 118);
static_assert(offsetof(TViewSettings, Reserved122) == 122);
static_assert(sizeof(TPortFileRecord) == 12);
static_assert(offsetof(TPortFileRecord, Pin) == 4);
static_assert(offsetof(TPortFileRecord, Inverted) == 8);
static_assert(offsetof(TPortFileRecord, HotKeyCode) == 11);
static_assert(sizeof(TSpindleSettings) == 32);
static_assert(offsetof(TSpindleSettings, Direction) == 8);
static_assert(offsetof(TSpindleSettings, Reserved10) == 10);
static_assert(offsetof(TSpindleSettings, InvertSignal) == 15);
static_assert(offsetof(TSpindleSettings, Multiplier) == 16);
static_assert(offsetof(TSpindleSettings, UseAxisPwm) == 24);
static_assert(offsetof(TSpindleSettings, PwmFrequency) == 26);
static_assert(offsetof(TSpindleSettings, Reserved30) == 30);
static_assert(sizeof(THotKeySettings) == 258);
static_assert(sizeof(TAxisPositionRow) == 17);
static_assert(offsetof(TAxisPositionRow, Order) == 9);
static_assert(sizeof(TAxisPosition) == 102);
static_assert(sizeof(TToolSettings) == 246);
static_assert(offsetof(TToolSettings, ToolCount) == 1);
static_assert(offsetof(TToolSettings, PauseForChange) == 5);
static_assert(offsetof(TToolSettings, UseToolHeight) == 9);
static_assert(offsetof(TToolSettings, ChangePosition) == 10);
static_assert(offsetof(TToolSettings, HeightPosition) == 112);
static_assert(offsetof(TToolSettings, Reserved214) == 214);
static_assert(sizeof(TToolRecord) == 158);
static_assert(offsetof(TToolRecord, Width) == 8);
static_assert(offsetof(TToolRecord, Height) == 16);
static_assert(offsetof(TToolRecord, RackPosition) == 24);
static_assert(offsetof(TToolRecord, Reserved126) == 126);
static_assert(sizeof(TLimitSide) == 3);
static_assert(sizeof(TWorkState) == 16);
static_assert(offsetof(TWorkState, InchDisplay) == 8);
static_assert(offsetof(TWorkState, CurrentTool) == 12);
static_assert(sizeof(TResumePoint) == 24);
static_assert(offsetof(TResumePoint, Line) == 4);
static_assert(sizeof(TCoordinateOffsets) == 344);
static_assert(offsetof(TCoordinateOffsets, Reserved216) == 216);
static_assert(sizeof(TSettingsFileHeader) == SettingsHeaderSize);
static_assert(offsetof(TSettingsFileHeader, Lengths) == 16);
static_assert(sizeof(TOldAxisRows) == 96);
static_assert(sizeof(TAxisRows) == 264);
static_assert(sizeof(TBacklashRows) == 102);
static_assert(sizeof(TSlaveAxisRows) == 78);
static_assert(sizeof(TAxisSizeRows) == 612);
static_assert(sizeof(TDevicePosition) == 24);
static_assert(sizeof(TLimitSides) == 18);

// ---- defaults ------------------------------------------------------------------
// A default-constructed record holds its defaults; the per-axis arrays whose
// defaults differ by row come from these functions.

// B and C disabled. (Set in a loop over every row: GCC 12 has been seen to
// reuse a wrong constant when single rows are patched here.)
constexpr TOldAxisRows DefaultOldAxisSettings()
{
    TOldAxisRows rows{};
    for (int axis = 0; axis < AxisCount; ++axis)
        rows[axis].Enabled = axis < axB ? 1 : 0;
    return rows;
}

// Each axis carried by its own motor channel.
constexpr TAxisRows DefaultAxisSettings()
{
    TAxisRows rows{};
    for (int axis = 0; axis < AxisCount; ++axis)
        rows[axis].MotorChannel = static_cast<uint8_t>(axis);
    return rows;
}

// Homing order Z first, then Y, X, A, B, C.
constexpr TAxisSizeRows DefaultAxisSizeSettings()
{
    constexpr uint8_t homeOrder[AxisCount] = {3, 2, 1, 4, 5, 6};
    TAxisSizeRows rows{};
    for (int axis = 0; axis < AxisCount; ++axis)
        rows[axis].HomeOrder = homeOrder[axis];
    return rows;
}

struct TToolRecord;
using TToolList = std::vector<TToolRecord>;

// ---- the process-wide records ---------------------------------------------------

extern TGeneralSettings GeneralSettings;
extern TDeviceSettings DeviceSettings;
extern TOldAxisRows OldAxisSettings;
extern TBacklashRows BacklashSettings;
extern TSlaveAxisRows SlaveAxisSettings;
extern TAxisRows AxisSettings;
extern TAxisSizeRows AxisSizeSettings;
extern TViewSettings ViewSettings;
extern const TViewSettings ViewSettingsDefaults;  // ViewSettings as the process started
extern TSpindleSettings SpindleSettings;
extern THotKeySettings HotKeySettings;
extern TToolSettings ToolSettings;

// Machine state of "cncinitcoord.bin". SavedDevicePosition and
// CoordinateOffsets are in motor-channel order.
extern TDevicePosition SavedDevicePosition;  // controller counters, motor steps
extern TLimitSides LimitSides;  // the jog engine's limit-side memory as loaded / to be saved
extern TWorkState WorkState;
extern TResumePoint ResumePoint;
extern TCoordinateOffsets CoordinateOffsets;

// Load normalisation of "cncsettings.bin" and of "cncsettport.bin" (spindle):
// first the quiet corrections (general and device fields, the remap of each
// axis row, the homing speeds), then the checks that keep every number
// reaching motion, limits or timing usable: a value that is not a number,
// infinite, zero or negative where it must be positive, or outside its
// range, is replaced by its default (or brought into its range), with one
// log line naming `source` and the field. The quiet corrections (a rate
// value outside its range, a pulse width or period id of 0, tool-search and
// homing speeds of 0, remap rows, the spindle's) write no log line.
//
// Ranges: pulses per mm, velocity and acceleration in [0.000001, 10000000]
// (the settings dialog's upper bound; a value too small to divide by is as
// bad as 0); axis minimum and maximum within +-1000000 mm
// (a minimum above the maximum is swapped), so that a soft limit always has
// a finite position to compare with; safe distance 0..1000000 mm; homing
// speeds in [0.000001, 10000000]; home order 1..6; rapid and work feeds and the
// tool-search speeds 1..20000 mm/min; scan period 1..1000 ms; pulse period
// id at least 1; send-period correction -100..1000; run buffer 50..350,
// manual buffer 0 or 50..350; slave index -1..5; grid step 1..1000; spindle
// pulse frequency 1..1000000 Hz.
void NormalizeSettings(std::string_view source = SettingsFileName);
void NormalizePortSettings(std::string_view source = PortSettingsFileName);
// Positions, widths and heights of "cnctools.bin" within +-1000000 mm (else
// 0), for ToolSettings and the given list before it is published.
void NormalizeTools(TToolList& tools, std::string_view source = ToolsFileName);
// "cncinitcoord.bin": tool-sensor height within +-1000000 mm (else 1.5),
// limit sides 0..2 (else unknown).
void NormalizeInitCoord(std::string_view source = InitCoordFileName);

// The limits of the checks above, for the code and tests that rely on them.
constexpr double MinAxisRate = 0.000001;  // pulses per mm, velocity, acceleration, homing speeds
constexpr double MaxAxisRate = 10000000.0;
constexpr double MaxTravelMm = 1000000.0;  // axis minimum and maximum, positions, tool sizes

// Puts every record, every port assignment, the tool table and the machine
// state back to their start-up values (tests and a fresh start use it).
void RestoreDefaultSettings();

// ---- input and output functions ----------------------------------------------------

enum TInputFunction : int32_t
{
    ifLimitXPlus = 0,
    ifLimitXMinus,
    ifHomeX,
    ifLimitYPlus,
    ifLimitYMinus,
    ifHomeY,
    ifLimitZPlus,
    ifLimitZMinus,
    ifHomeZ,
    ifLimitAPlus,
    ifLimitAMinus,
    ifHomeA,
    ifLimitBPlus,
    ifLimitBMinus,
    ifHomeB,
    ifLimitCPlus,
    ifLimitCMinus,
    ifHomeC,
    ifEmergencyStop = 18,
    ifSmoothStop,
    ifPause,
    ifStart,
    ifProbe,
    ifJogSpeedPlus100 = 23,
    ifJogSpeedMinus100,
    ifStartToolZero,
    ifStopToolZero,
    ifJogXPlus = 27,
    ifJogXMinus,
    ifJogYPlus,
    ifJogYMinus,
    ifJogZPlus,
    ifJogZMinus,
    ifJogAPlus,
    ifJogAMinus,
    ifJogBPlus,
    ifJogBMinus,
    ifJogCPlus,
    ifJogCMinus,
    ifSpindleOn = 39,
    ifSpindleOff,
    ifSpindleCW,
    ifSpindleCCW,
    ifSpindleSpeedPlus10,
    ifSpindleSpeedMinus10,
    ifCoolingOn = 45,
    ifAdditionalCoolingOn,
    ifCoolingOff,
    ifJogPlus = 48,
    ifJogMinus,
    ifSelectX = 50,
    ifSelectY,
    ifSelectZ,
    ifSelectA,
    ifSelectB,
    ifSelectC,
    ifEncoderPinA = 56,
    ifEncoderPinB,
    ifProbe1 = 58,
    ifProbe2,
    ifProbe3,
    ifProbe4,
    ifProbe5,
    ifProbe6,
    ifProbe7,
    ifProbe8,
    ifProbe9,
    ifSpindleOnOff = 67,
    ifSpeedX1,
    ifSpeedX10,
    ifSpeedX100,
    ifNone = 71,  // "no function" wherever an input function id is stored
};

enum TOutputFunction : int32_t
{
    ofSpindle = 0,
    ofSpindleCW,
    ofSpindleCCW,
    ofCooling = 3,
    ofAdditionalCooling,
    ofEnableX = 5,
    ofEnableY,
    ofEnableZ,
    ofEnableA,
    ofEnableB,
    ofEnableC,
    ofOutputPort0 = 11,  // ofOutputPort0 + n for port n, 0..12
    ofOutputPort12 = 23,
    ofOnBeforeParkTool = 24,
    ofOffBeforeParkTool,
    ofOnAfterParkTool,
    ofOffAfterParkTool,
    ofOnBeforeChangeTool = 28,
    ofOffBeforeChangeTool,
    ofOnAfterChangeTool,
    ofOffAfterChangeTool,
};

// Axis k's limit and home inputs: ifLimitXPlus + 3k (+), + 3k + 1 (-), + 3k + 2 (home).
constexpr int InputsPerAxis = 3;

// The ids are stored in settings files and named by hot keys: pinned here.
static_assert(ifHomeC == ifLimitXPlus + InputsPerAxis * 5 + 2 && ifEmergencyStop == 18);
static_assert(ifJogCMinus == 38 && ifSpindleSpeedMinus10 == 44 && ifCoolingOff == 47 && ifJogMinus == 49);
static_assert(ifSelectC == 55 && ifEncoderPinB == 57 && ifProbe9 == 66 && ifSpeedX100 == 70 && ifNone == 71);
static_assert(ofEnableC == 10 && ofOutputPort12 == ofOutputPort0 + 12 && ofOffAfterParkTool == 27);
static_assert(ofOffAfterChangeTool == 31);

struct TInputPortDef
{
    std::string KeyName;  // fixed
    std::string Caption;  // fixed, shown by the settings dialog (UTF-8)
    int32_t One = 1;  // 1 in every definition (carried into the dialog's tree nodes)
    uint8_t Assigned = 0;
    int32_t Pin = 0;  // the settings dialog enters 1..32
    uint8_t Inverted = 0;  // active when the pin reads 0
    uint8_t HotKeyOn = 0;
    uint8_t HotKeyModifiers = 0;  // hkShift | hkCtrl | hkAlt
    uint8_t HotKeyCode = 0;  // Windows virtual-key code, 0 = none
    uint8_t Command = 0;  // 1: a triggered action (may have a hot key); 0: a state signal
};

struct TOutputPortDef
{
    std::string KeyName;
    std::string Caption;
    int32_t One = 1;
    uint8_t Assigned = 0;
    int32_t Pin = 0;
    uint8_t Inverted = 0;
};

// A group of functions as the settings dialog's port trees show them.
struct TPortGroup
{
    std::string KeyName;
    std::string Caption;
    int32_t One = 1;
    std::vector<int32_t> Members;  // function ids in display order
};

extern std::array<TInputPortDef, InputFunctionCount> InputPortDefs;
extern std::array<TOutputPortDef, OutputFunctionCount> OutputPortDefs;
extern const std::array<TPortGroup, InputGroupCount> InputPortGroups;
extern const std::array<TPortGroup, OutputGroupCount> OutputPortGroups;

// Assigned: the definition's flag is set and its pin, taken as unsigned, is at
// most 32 (pin 0 passes). An id outside the table counts as not assigned.
bool IsInputAssigned(int inputFunction);
bool IsOutputAssigned(int outputFunction);
bool IsPortNumberValid(int32_t pin);

// Clears the assignment fields of every definition (names, captions and
// command flags stay).
void ClearPortAssignments();

// ---- tool table --------------------------------------------------------------------

// The tool table is replaced whole (by LoadTools and the settings dialog)
// while a run may read it during a tool change. Every replacement publishes a
// new immutable list; a reader holds the list it got for as long as it keeps
// the pointer, so it never sees a freed or half-written table.
class TToolTable
{
public:
    constexpr TToolTable() = default;
    TToolTable(const TToolTable&) = delete;
    TToolTable& operator=(const TToolTable&) = delete;

    // The current list (never null; empty before any table was stored).
    std::shared_ptr<const TToolList> Snapshot() const;
    int Count() const;

    // Publishes a new list and sets ToolSettings.ToolCount to its size.
    void Replace(TToolList tools);

private:
    mutable std::mutex FLock;  // guards FTools (the pointer, not the list); see the lock table in platform/Sync.h
    std::shared_ptr<const TToolList> FTools;
};

extern TToolTable& ToolTable;  // never destroyed: runs and the reader thread look tools up

// The record of tool n (1-based), or null when n is below 1, above the tool
// count or there is no table. The returned pointer keeps its table alive, so
// it stays valid even if the table is replaced meanwhile (but then shows the
// old table: do not keep it across a settings change).
std::shared_ptr<const TToolRecord> GetTool(int toolNumber);

// The current tool number from WorkState (0 = none) and its setter (the tool
// change calls it after a change).
int GetCurrentTool();
void SetCurrentTool(int toolNumber);

// ---- settings files ----------------------------------------------------------------

// Closes a C stream when the handle goes.
struct TFileCloser
{
    void operator()(std::FILE* file) const noexcept
    {
        if (file != nullptr)
            std::fclose(file);
    }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

// Location rule for every configuration file (settings, HPGL templates, a
// driver's log): try each search folder in turn and use the first in which
// the file opens with the given C mode. The folders are, in order:
//   1. the process's working directory (the bare file name);
//   2. the user's configuration folder: $XDG_CONFIG_HOME, else ~/.config;
//   3. the user's data folder: $XDG_DATA_HOME, else ~/.local/share;
//   4. the machine-wide folder: the first absolute entry of $XDG_CONFIG_DIRS,
//      else /etc/xdg;
// folders 2 to 4 each with the sub-folder "Millrune", which is created (with
// missing parents) before the file is opened there, even for reading. The
// user's own folders come first (the XDG order), so that what a user saves
// is what the user's next start reads. A folder whose location cannot be
// determined is skipped. Only regular files are opened, never blocking: a
// directory, FIFO or device of the name is skipped with a log line. The
// first folder holding the file is the one used, for reading and writing
// alike (a write mode may also create the file in an earlier folder). Returns
// null when the file opens nowhere.
TFileHandle OpenConfigFile(const char* fileName, const char* mode);

// The folders above, working directory first ("" stands for it).
std::vector<std::string> ConfigSearchFolders();

// Replaces the search folders (tests point them at temporary folders); an
// empty list restores the rule above. Entries after the first are created
// when missing, the first is used as it is, like the working directory.
void SetConfigSearchFolders(std::vector<std::string> folders);

// The savers write through this function: it writes count bytes to the open
// file descriptor and returns true when all were written. Tests replace it to
// make a write fail; null restores the plain writer.
using TConfigWriteFunction = std::function<bool(int fd, const void* data, std::size_t count)>;
void SetConfigWriteFunction(TConfigWriteFunction write);

// Readers: true when the file could be opened, whatever it contained; every
// record keeps its values when it could not. A number that the end of the
// file (or a section's length) cuts keeps its value; a file shorter than its
// header says, or one that would disable every axis, is reported once in the
// log by name ("<file> is damaged; defaults used for ..."), then the load
// normalisation runs (see NormalizeSettings).
bool LoadSettings();  // "cncsettings.bin"
bool LoadPortSettings();  // "cncsettport.bin"
bool LoadTools();  // "cnctools.bin"
bool LoadInitCoord();  // "cncinitcoord.bin"

// Savers: true only when the whole file was written and is in place. The
// file goes to the folder that loads read (see WriteConfigFile in
// SettingsFileIo.h): written to a temporary file next to it, flushed to disk
// and renamed over the old one, so a failed save leaves the previous file
// intact.
bool SaveSettings();
bool SavePortSettings();
bool SaveTools();
bool SaveInitCoord();

// Set by the machine layer: SaveInitCoord calls SaveDevicePosition first, so
// that SavedDevicePosition holds the controller's current position (six zeros
// when none is known), ReadLimitSides to copy the jog engine's limit-side
// memory into LimitSides under the jog engine's lock, and
// ReadCoordinateOffsets for the offsets it writes: a copy taken under the
// lock the machine layer changes them under (a handwheel key may zero an
// axis on the reader thread while the file is saved). LoadInitCoord hands
// the limit sides it read to LoadLimitSides, the jog engine's memory. Unset
// hooks are skipped; without ReadCoordinateOffsets, CoordinateOffsets is
// written as it stands.
struct TInitCoordHooks
{
    std::function<void()> SaveDevicePosition;
    std::function<void(TLimitSides& sides)> ReadLimitSides;
    // Initialised so that a brace list naming only the first two hooks
    // leaves them empty without a missing-initializer warning.
    std::function<void(TCoordinateOffsets& offsets)> ReadCoordinateOffsets{};
    std::function<void(const TLimitSides& sides)> LoadLimitSides{};
    // A copy of ResumePoint taken under the lock the runs write it under.
    std::function<void(TResumePoint& point)> ReadResumePoint{};
};
void SetInitCoordHooks(TInitCoordHooks hooks);
TInitCoordHooks GetInitCoordHooks();  // to change some hooks and keep the others
