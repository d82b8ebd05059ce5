/*
 * Builds the coordinate panel's go-to lines and homing programs from the axis and machine-size
 * settings, and starts them as macro runs. Homing goes in two steps: first the axes are collected
 * into signed entries by home order, then `BuildHomingLines` turns each usable entry into a probe
 * pair after "G91". Both run functions refuse to start while a run or the tool-length measurement
 * is busy.
 */
#include "machine/run/MacroMoves.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "config/Settings.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"
#include "platform/MessageLog.h"
#include "platform/NumText.h"

namespace {

const char* const NoHomingText = "To use HOME functions, configure Home function \"Settings\"-\"Machine size\", "
                                 "configure the HOME ports for the axes or set use soft limit!";

// A paused top run does not count, because IsRunning answers false for it, so macros can start
// above a paused run.
bool Busy() { return IsRunning() || IsToolZeroRunning(); }

// The axis follows another one: some other axis k names it as its slave,
// and it does not name k in turn.
bool IsSlaveAxis(int axis)
{
    for (int k = 0; k < AxisCount; ++k) {
        if (k == axis || SlaveAxisSettings[k].Enabled == 0 || SlaveAxisSettings[k].SlaveIndex.Value() != axis)
            continue;
        // When two axes name each other, neither counts as a slave and both are homed.
        const bool mutual = SlaveAxisSettings[axis].Enabled != 0 && SlaveAxisSettings[axis].SlaveIndex.Value() == k;
        if (!mutual)
            return true;
    }
    return false;
}

// The entries of the axes in `axes`, by home order 1..6, minimum first.
std::vector<int> HomingEntries(std::initializer_list<int> axes)
{
    std::vector<int> entries;
    // An axis whose HomeOrder lies outside 1..AxisCount never yields an entry. An axis with both
    // sides set yields two entries, minimum first. For example, Y order 1 to minimum and X order 2
    // to minimum give {-2, -1}.
    for (int order = 1; order <= AxisCount; ++order)
        for (int axis : axes) {
            const TAxisSizeSettings& size = AxisSizeSettings[axis];
            if (size.HomeOrder != order)
                continue;
            if (size.HomeToMin != 0)
                entries.push_back(-(axis + 1));
            if (size.HomeToMax != 0)
                entries.push_back(axis + 1);
        }
    return entries;
}

}  // namespace

std::vector<std::string> GotoZeroLines() { return {"G01Z0", "G00X0Y0Z0A0B0C0"}; }

std::vector<std::string> GotoX0Y0Lines() { return {"G00X0Y0"}; }

std::vector<int> HomeAllEntries() { return HomingEntries({axX, axY, axZ, axA, axB, axC}); }

std::vector<int> HomeXYEntries() { return HomingEntries({axX, axY}); }

std::vector<int> SafeZEntries() { return {axZ + 1}; }

std::vector<std::string> BuildHomingLines(const std::vector<int>& entries)
{
    std::vector<std::string> lines{"G91"};
    for (int entry : entries) {
        const int number = std::abs(entry);
        // Zero and out-of-range entries are dropped without any message.
        if (number < 1 || number > AxisCount)
            continue;
        const int axis = number - 1;
        const char letter = AxisLetters[std::size_t(axis)];
        if (AxisSettings[axis].Enabled == 0 || IsSlaveAxis(axis))
            continue;
        const TAxisSizeSettings& size = AxisSizeSettings[axis];
        // The soft limit is checked only on the side the entry homes towards.
        const bool softLimit = entry < 0 ? size.SoftLimitMin != 0 : size.SoftLimitMax != 0;
        if (!IsInputAssigned(axis * InputsPerAxis + 2) && !softLimit) {
            AddLogMessage(std::string("The ") + letter +
                              "-axis HOME port is not configured. For the HOME function to work, set the input "
                              "port, or set use soft limit!",
                          lkError, true);
            continue;
        }
        // The probe distance is the full travel, so the switch is reachable from anywhere on the
        // axis.
        const std::string distance = FormatGCodeFloat(std::fabs(size.Max.Value() - size.Min.Value()));
        const std::string code = std::to_string(number) + letter;
        lines.push_back("G38.3" + code + (entry < 0 ? "-" : "") + distance + "F" +
                        FormatGCodeFloat(size.HomingSpeed.Value()));
        lines.push_back("G38.4" + code + (entry > 0 ? "-" : "") + distance + "F" +
                        FormatGCodeFloat(size.HomingReturnSpeed.Value()));
    }
    return lines;
}

bool RunPanelMacro(const std::vector<std::string>& lines, std::string_view title)
{
    if (Busy())
        return false;
    return RunMacroProgram(lines, title);
}

bool RunHomingProgram(const std::vector<int>& entries, std::string_view title)
{
    if (Busy())
        return false;
    const std::vector<std::string> lines = BuildHomingLines(entries);
    // A size of one means only the leading "G91" is left, so no axis was usable.
    if (lines.size() <= 1) {
        AddLogMessage(NoHomingText, lkError, true);
        return false;
    }
    return RunPanelMacro(lines, title);
}
