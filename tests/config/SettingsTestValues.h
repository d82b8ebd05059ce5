/*
 * Sets every global settings record to one fixed, non-default state and checks the current globals
 * against that state. FillPattern seeds each whole record, padding included, with a byte pattern
 * that is repeatable for a given seed. FillNonDefaultValues then overwrites the fields that the
 * load normalisation inspects with values inside the ranges it keeps.
 * DifferencesFromNonDefaultValues saves the live globals, refills them with that state, compares
 * the two, writes the saved state back and returns the names that differ. Because the live state
 * is restored, it can be called on freshly loaded settings without disturbing them.
 */
#pragma once
// Fixed non-default values for every settings record, reserved bytes
// included, for the round-trip tests and the cross-build check. The values
// are chosen so that the load normalisation leaves them as they are.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "config/Settings.h"

namespace settings_test {
// A byte pattern that differs per record (seed) and per offset, never all
// zero; it also lands odd values in flag bytes (they must survive).
template <class T>
void FillPattern(T& record, uint32_t seed)
{
    // Required because the record is overwritten with memcpy; a type with a non-trivial copy could
    // not be filled or compared as raw bytes.
    static_assert(std::is_trivially_copyable_v<T>);
    uint8_t bytes[sizeof(T)];
    // The seed is scrambled first so that neighbouring seeds (1, 2, 3 ...) start their sequences
    // far apart.
    uint32_t state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // Each step is an unsigned 32-bit linear congruential update, so wraparound is defined and
        // the sequence depends only on the seed.
        state = state * 1103515245u + 12345u;
        // The cast keeps bits 16 to 23 of the state, and OR-ing 1 makes every byte odd, which is
        // why no byte is ever zero.
        bytes[i] = static_cast<uint8_t>((state >> 16) | 1u);
    }
    // Copies over the whole object representation, so padding bytes get known values and later
    // byte comparisons (SameBytes, memcmp) are repeatable.
    std::memcpy(&record, bytes, sizeof(T));
}

// Also bounds WorkState.CurrentTool below, which is set to 2 so that it names a tool that exists
// in this table.
constexpr int TestToolCount = 3;

// Puts the fixed values into every record, port definition, the tool table
// and the machine-state blocks.
inline void FillNonDefaultValues()
{
    // The pattern goes in first and the named fields second, so each checked field holds a value
    // normalisation keeps. For example, RateValue 54321 lies in the kept range 1000 to 1000000,
    // and both tool search speeds are non-zero.
    FillPattern(GeneralSettings, 1);
    GeneralSettings.RateValue = 54321;
    GeneralSettings.FindToolDownSpeed = 77;
    GeneralSettings.FindToolUpSpeed = 33;
    GeneralSettings.ReservedValue = 3.25;
    GeneralSettings.RapidSpeed = 1234;
    GeneralSettings.WorkSpeed = 567;

    FillPattern(DeviceSettings, 2);
    // A positive width and period are kept by normalisation; a zero width or a negative period
    // would be replaced by 4 and 1020.
    DeviceSettings.PulseWidth = 9;
    DeviceSettings.PulsePeriod = 2040;
    DeviceSettings.SendPeriodCorrection = 25;
    DeviceSettings.ScanPeriodMs = 15;
    DeviceSettings.RunBuffer = 120;
    DeviceSettings.ManualBuffer = 80;

    FillPattern(OldAxisSettings, 3);
    for (int axis = 0; axis < AxisCount; ++axis) {
        OldAxisSettings[axis].PulsesPerMm = 250 + axis;
        OldAxisSettings[axis].Velocity = 1800 + axis;
        OldAxisSettings[axis].Acceleration = 15 + axis;
    }
    FillPattern(BacklashSettings, 4);
    FillPattern(SlaveAxisSettings, 5);
    for (int axis = 0; axis < AxisCount; ++axis)
        SlaveAxisSettings[axis].SlaveIndex = axis == axC ? -1 : (axis + 2) % AxisCount;
    FillPattern(AxisSettings, 6);
    for (int axis = 0; axis < AxisCount; ++axis) {
        TAxisSettings& row = AxisSettings[axis];
        row.PulsesPerMm = 100.5 + axis;
        row.Velocity = 2000.25 + axis;
        row.Acceleration = 12.75 + axis;
        // Even rows remap onto the next channel; odd rows keep their own index.
        row.RemapMotor = axis % 2 == 0 ? 1 : 0;
        // A channel is kept only when the remap flag is exactly 1 and the channel is in range. So
        // even rows stay at axis + 1 (wrapping to 0), and odd rows carry their own index, which is
        // what normalisation falls back to anyway.
        row.MotorChannel = static_cast<uint8_t>(axis % 2 == 0 ? (axis + 1) % AxisCount : axis);
    }
    FillPattern(AxisSizeSettings, 7);
    for (int axis = 0; axis < AxisCount; ++axis) {
        // Both homing speeds are non-zero, so neither is replaced by 300 or copied from the other
        // during normalisation.
        AxisSizeSettings[axis].HomingSpeed = 250.0 + axis;
        AxisSizeSettings[axis].HomingReturnSpeed = 40.0 + axis;
        AxisSizeSettings[axis].Min = -100.5 - axis;
        AxisSizeSettings[axis].Max = 200.25 + axis;
        AxisSizeSettings[axis].SafeDistance = 5.5 + axis;
        // Runs from AxisCount on the first row down to 1 on the last, the reverse of row order.
        AxisSizeSettings[axis].HomeOrder = static_cast<uint8_t>(AxisCount - axis);
    }
    FillPattern(ViewSettings, 8);
    ViewSettings.GridStep = 20;

    // Port definitions are filled field by field rather than by pattern and compared the same way
    // below, so their padding bytes never enter the check.
    for (int id = 0; id < InputFunctionCount; ++id) {
        TInputPortDef& def = InputPortDefs[id];
        def.Assigned = static_cast<uint8_t>(id % 3);  // 2 is an odd flag value that must survive
        // Spans -3 to 36, covering negative pins and pins above 32 that must be stored as they
        // are.
        def.Pin = id % 40 - 3;  // some negative, some above 32
        def.Inverted = static_cast<uint8_t>(id % 2);
        def.HotKeyOn = static_cast<uint8_t>((id + 1) % 2);
        def.HotKeyModifiers = static_cast<uint8_t>(id % 8);
        def.HotKeyCode = static_cast<uint8_t>(0x41 + id % 26);
    }
    for (int id = 0; id < OutputFunctionCount; ++id) {
        TOutputPortDef& def = OutputPortDefs[id];
        def.Assigned = static_cast<uint8_t>((id + 1) % 3);
        def.Pin = 31 - id;
        def.Inverted = static_cast<uint8_t>((id + 1) % 2);
    }
    FillPattern(SpindleSettings, 9);
    // All four spindle values pass normalisation: the maximum is positive, the acceleration is
    // non-zero and not above the maximum, the multiplier is in (0, 1], and PwmAxis does not exceed
    // 5.
    SpindleSettings.MaxSpeed = 18000;
    SpindleSettings.Acceleration = 120;
    SpindleSettings.Multiplier = 0.75;
    SpindleSettings.PwmAxis = 2;
    SpindleSettings.PwmFrequency = 4000;
    FillPattern(HotKeySettings, 10);

    FillPattern(ToolSettings, 11);
    for (int axis = 0; axis < AxisCount; ++axis) {
        ToolSettings.ChangePosition.Axis[axis].Position = 10.5 * axis - 20.0;
        ToolSettings.HeightPosition.Axis[axis].Position = 3.25 * axis + 1.0;
    }
    // The list is built locally and moved into the table in one Replace, so readers never see a
    // partly filled table.
    TToolList tools(TestToolCount);
    for (int i = 0; i < TestToolCount; ++i) {
        FillPattern(tools[i], 20 + i);
        tools[i].Width = 3.0 + i;
        tools[i].Height = 40.5 + i;
        for (int axis = 0; axis < AxisCount; ++axis)
            tools[i].RackPosition.Axis[axis].Position = 50.0 * i + axis;
    }
    ToolTable.Replace(std::move(tools));

    FillPattern(SavedDevicePosition, 12);
    FillPattern(LimitSides, 13);
    for (int axis = 0; axis < AxisCount; ++axis)
        LimitSides[axis].Side = static_cast<uint16_t>(axis % 3);
    FillPattern(WorkState, 14);
    WorkState.ToolSensorHeight = 2.5;
    WorkState.CurrentTool = 2;
    FillPattern(ResumePoint, 15);
    FillPattern(CoordinateOffsets, 16);
}

// Compares object representations, so it detects differences in padding as well; this relies on
// FillPattern having set those bytes.
template <class T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Compares every record with the values of FillNonDefaultValues (the
// records as they are now against a freshly filled copy); returns the names
// of the records that differ.
inline std::vector<std::string> DifferencesFromNonDefaultValues()
{
    // Take the loaded state aside, fill the expected values, compare, and
    // put the loaded state back.
    const TGeneralSettings general = GeneralSettings;
    // Every global is copied before FillNonDefaultValues overwrites it, because the caller's
    // loaded state must be both compared and put back.
    const TDeviceSettings device = DeviceSettings;
    const TOldAxisRows oldAxes = OldAxisSettings;
    const TBacklashRows backlash = BacklashSettings;
    const TSlaveAxisRows slaves = SlaveAxisSettings;
    const TAxisRows axes = AxisSettings;
    const TAxisSizeRows sizes = AxisSizeSettings;
    const TViewSettings view = ViewSettings;
    const auto inputs = InputPortDefs;
    const auto outputs = OutputPortDefs;
    const TSpindleSettings spindle = SpindleSettings;
    const THotKeySettings hotKeys = HotKeySettings;
    const TToolSettings toolSettings = ToolSettings;
    // Holding the snapshot keeps the loaded tool list alive after the fill replaces the table.
    const std::shared_ptr<const TToolList> tools = ToolTable.Snapshot();
    const TDevicePosition position = SavedDevicePosition;
    const TLimitSides sides = LimitSides;
    const TWorkState work = WorkState;
    const TResumePoint resume = ResumePoint;
    const TCoordinateOffsets offsets = CoordinateOffsets;

    FillNonDefaultValues();

    std::vector<std::string> differences;
    auto check = [&differences](bool same, const char* name) {
        if (!same)
            differences.emplace_back(name);
    };
    check(SameBytes(general, GeneralSettings), "GeneralSettings");
    check(SameBytes(device, DeviceSettings), "DeviceSettings");
    check(SameBytes(oldAxes, OldAxisSettings), "OldAxisSettings");
    check(SameBytes(backlash, BacklashSettings), "BacklashSettings");
    check(SameBytes(slaves, SlaveAxisSettings), "SlaveAxisSettings");
    check(SameBytes(axes, AxisSettings), "AxisSettings");
    check(SameBytes(sizes, AxisSizeSettings), "AxisSizeSettings");
    check(SameBytes(view, ViewSettings), "ViewSettings");
    // Compared field by field, matching how these definitions were filled.
    for (int id = 0; id < InputFunctionCount; ++id) {
        const TInputPortDef& a = inputs[id];
        const TInputPortDef& b = InputPortDefs[id];
        if (a.Assigned != b.Assigned || a.Pin != b.Pin || a.Inverted != b.Inverted || a.HotKeyOn != b.HotKeyOn ||
            a.HotKeyModifiers != b.HotKeyModifiers || a.HotKeyCode != b.HotKeyCode)
            differences.push_back("InputPortDefs[" + std::to_string(id) + "]");
    }
    for (int id = 0; id < OutputFunctionCount; ++id) {
        const TOutputPortDef& a = outputs[id];
        const TOutputPortDef& b = OutputPortDefs[id];
        if (a.Assigned != b.Assigned || a.Pin != b.Pin || a.Inverted != b.Inverted)
            differences.push_back("OutputPortDefs[" + std::to_string(id) + "]");
    }
    check(SameBytes(spindle, SpindleSettings), "SpindleSettings");
    check(SameBytes(hotKeys, HotKeySettings), "HotKeySettings");
    check(SameBytes(toolSettings, ToolSettings), "ToolSettings");
    // Taken after the fill, so this is the expected list of TestToolCount records.
    const std::shared_ptr<const TToolList> expectedTools = ToolTable.Snapshot();
    // The sizes are compared first so that memcmp never reads past either list; an empty list
    // skips memcmp, whose data pointer may then be null.
    check(tools->size() == expectedTools->size() &&
              (tools->empty() ||
               std::memcmp(tools->data(), expectedTools->data(), tools->size() * sizeof(TToolRecord)) == 0),
          "ToolTable");
    check(SameBytes(position, SavedDevicePosition), "SavedDevicePosition");
    check(SameBytes(sides, LimitSides), "LimitSides");
    check(SameBytes(work, WorkState), "WorkState");
    check(SameBytes(resume, ResumePoint), "ResumePoint");
    check(SameBytes(offsets, CoordinateOffsets), "CoordinateOffsets");

    GeneralSettings = general;
    DeviceSettings = device;
    OldAxisSettings = oldAxes;
    BacklashSettings = backlash;
    SlaveAxisSettings = slaves;
    AxisSettings = axes;
    AxisSizeSettings = sizes;
    ViewSettings = view;
    InputPortDefs = inputs;
    OutputPortDefs = outputs;
    SpindleSettings = spindle;
    HotKeySettings = hotKeys;
    // Runs before the ToolSettings assignment because Replace sets ToolSettings.ToolCount from the
    // new list; assigning afterwards restores every byte of the saved ToolSettings.
    ToolTable.Replace(*tools);
    ToolSettings = toolSettings;
    SavedDevicePosition = position;
    LimitSides = sides;
    WorkState = work;
    ResumePoint = resume;
    CoordinateOffsets = offsets;
    return differences;
}
}  // namespace settings_test
