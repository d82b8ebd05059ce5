// Probe results and the probe file.
//
// Parsing counts the probing moves (G31, G31.0..G31.9, G38.2..G38.5) and
// Load sizes the buffer to that count; the runner records a hit when a
// probing move stopped on its input, and writes the file named by the
// program's "probefile" directive when the run ends: one "X Y Z" line (CR LF)
// per hit, or the "probefileformat" text with its placeholders filled.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "gcode/Executor.h"
#include "platform/NumText.h"
#include "platform/MessageLog.h"

namespace {

// The text of one result in the line format: %x %y %z %a %b %c (either case)
// become the axis' number, %g the G code; everything else stays.
std::string FormatProbeResult(const TProbeResult& result, const std::string& lineFormat)
{
    static constexpr char AxisLetters[] = "xyzabc";
    std::string text;
    for (size_t i = 0; i < lineFormat.size(); ++i) {
        if (lineFormat[i] == '%' && i + 1 < lineFormat.size()) {
            const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(lineFormat[i + 1])));
            if (letter == 'g') {
                text += std::to_string(result.G);
                ++i;
                continue;
            }
            bool replaced = false;
            for (int axis = 0; axis < AxisCount; ++axis) {
                if (letter == AxisLetters[axis]) {
                    text += FormatFloat(result.Coord[axis]);
                    replaced = true;
                }
            }
            if (replaced) {
                ++i;
                continue;
            }
        }
        text += lineFormat[i];
    }
    return text;
}

std::string ProbeResultLine(const TProbeResult& result)
{
    return FormatFloat(result.Coord[axX]) + " " + FormatFloat(result.Coord[axY]) + " " +
        FormatFloat(result.Coord[axZ]) + "\r\n";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool WriteProbeFile(const std::vector<TProbeResult>& results, int32_t capacity, int32_t count,
                    const std::string& fileName, const std::string& lineFormat)
{
    if (capacity < 1 || fileName.empty())
        return false;
    if (count < 1) {
        AddLogMessage("Probe result. Zero coordinates found!", lkError, true);
        return false;
    }
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) {
        AddLogMessage("Probe result. Error opening file " + Quoted(fileName) + "!", lkError, true);
        return false;
    }
    bool written = true;
    const size_t used = std::min(results.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < used; ++i) {
        const std::string text =
            lineFormat.empty() ? ProbeResultLine(results[i]) : FormatProbeResult(results[i], lineFormat);
        written = written && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    }
    // A full disk shows only when the buffered data goes out: a failed write
    // or close is an error, not a saved file.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        AddLogMessage("Probe result. Error writing file " + Quoted(fileName) + "!", lkError, true);
        return false;
    }
    AddLogMessage("Probe result. Saved " + std::to_string(used) + " coordinates to the " + Quoted(fileName) + " file!",
                  lkInformation, true);
    return true;
}

void TGCodeProgram::AddProbeResult(int32_t g, int32_t inputFunction, uint8_t inputState, const TDevicePosition& steps)
{
    // The buffer holds one entry per probing move counted while parsing; a
    // hit beyond them is dropped.
    if (ProbeCount >= ProbeCapacity || static_cast<size_t>(ProbeCount) >= ProbeResults.size())
        return;
    TProbeResult& result = ProbeResults[static_cast<size_t>(ProbeCount)];
    result.G = g;
    result.InputFunction = inputFunction;
    result.InputState = inputState;
    for (int axis = 0; axis < AxisCount; ++axis)
        result.Coord[axis] = steps[axis] / PulsesPerUnit(axis);
    ++ProbeCount;
}

bool TGCodeProgram::SaveProbeResults()
{
    return WriteProbeFile(ProbeResults, ProbeCapacity, ProbeCount, ProbeFileName, ProbeFileFormat);
}
