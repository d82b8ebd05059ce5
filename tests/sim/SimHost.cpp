/*
 * Implements the recording host and the log capture used by driver tests. For its lifetime,
 * TRecordingHost installs itself as the global report writer and device host. Under one mutex, it
 * checks writes against the write mode, records them and passes them to an attached board, appends
 * actions to a call list, and answers queries from values the test set. TLogCapture takes over the
 * main log queue and turns drained entries into UTF-8 lines.
 */
#include "SimHost.h"

#include <algorithm>

#include "SimBoard.h"
#include "platform/Text.h"

namespace sim {

std::vector<uint8_t> TSentReport::Padded(int n) const
{
    std::vector<uint8_t> bytes = Data;
    // Pads with zeros or cuts: 3 data bytes with n = 5 give those bytes plus two zeros, and a
    // negative n gives an empty vector.
    bytes.resize(size_t(std::max(n, 0)), 0);
    return bytes;
}

std::ostream& operator<<(std::ostream& out, const THostCall& call)
{
    // Prints calls such as StepJogAxis(1, 5, 10) or EmergencyStop(1, "text"). The quoted text
    // follows the integers and appears only when it is non-empty.
    out << call.Name << '(';
    for (size_t i = 0; i < call.Args.size(); ++i)
        out << (i ? ", " : "") << call.Args[i];
    if (!call.Text.empty())
        out << (call.Args.empty() ? "" : ", ") << '"' << call.Text << '"';
    return out << ')';
}

// Saves the previously installed writer and host before installing this one, and the destructor
// restores them, so hosts must be destroyed in reverse order of creation.
TRecordingHost::TRecordingHost() : FPreviousWriter(GetHidReportWriter()), FPreviousHost(GetDeviceHost())
{
    SetHidReportWriter(this);
    SetDeviceHost(this);
}

TRecordingHost::~TRecordingHost()
{
    SetHidReportWriter(FPreviousWriter);
    SetDeviceHost(FPreviousHost);
}

int TRecordingHost::WriteHidReport(std::span<const uint8_t> data, bool zeroFill, uint8_t reportId)
{
    // As the real write path: the report id and at most 64 bytes go out.
    if (data.size() > size_t(MaxReportPayload))
        data = data.first(size_t(MaxReportPayload));
    TBoardSimulator* board;
    {
        std::lock_guard lock(FLock);
        // A refused write is counted but neither recorded nor passed to the board: NotConnected
        // returns 0 and Failing returns -1.
        if (FWriteMode == TSimWriteMode::NotConnected || FWriteMode == TSimWriteMode::Failing) {
            ++FFailedWrites;
            return FWriteMode == TSimWriteMode::NotConnected ? 0 : -1;
        }
        FSent.push_back(TSentReport{reportId, std::vector<uint8_t>(data.begin(), data.end()), zeroFill});
        board = FBoard;
    }
    // Outside the lock: the board may answer, and the driver may send again.
    if (board)
        board->Receive(reportId, data, zeroFill);
    // Adds one for the report id byte: 10 data bytes return 11, and 70 bytes cut to a 64-byte
    // payload return 65.
    return int(data.size()) + 1;
}

void TRecordingHost::SetWriteMode(TSimWriteMode mode)
{
    std::lock_guard lock(FLock);
    FWriteMode = mode;
}

void TRecordingHost::AttachBoard(TBoardSimulator* board)
{
    std::lock_guard lock(FLock);
    FBoard = board;
}

std::vector<TSentReport> TRecordingHost::Sent() const
{
    std::lock_guard lock(FLock);
    return FSent;
}

int TRecordingHost::SentCount() const
{
    std::lock_guard lock(FLock);
    return int(FSent.size());
}

int TRecordingHost::FailedWrites() const
{
    std::lock_guard lock(FLock);
    return FFailedWrites;
}

void TRecordingHost::ClearSent()
{
    std::lock_guard lock(FLock);
    FSent.clear();
    // The failed-write count is reset together with the sent list.
    FFailedWrites = 0;
}

void TRecordingHost::Record(THostCall call)
{
    std::lock_guard lock(FLock);
    FCalls.push_back(std::move(call));
}

void TRecordingHost::StepJogAxis(int axis, int counts, int multiplier)
{
    Record({"StepJogAxis", {axis, counts, multiplier}, {}});
}

bool TRecordingHost::GetMainPanelCoords(std::array<double, 6>& coords)
{
    std::lock_guard lock(FLock);
    if (!FPanelAvailable)
        return false;
    coords = FPanelCoords;
    return true;
}

bool TRecordingHost::GetOutputFunction(int function)
{
    std::lock_guard lock(FLock);
    auto found = FOutputFunctions.find(function);
    // A function never set reads as inactive; GetInputPin treats unset pins the same way.
    return found != FOutputFunctions.end() && found->second;
}

int TRecordingHost::GetSpindleValue()
{
    std::lock_guard lock(FLock);
    return FSpindleValue;
}

bool TRecordingHost::GetInputPin(int pin)
{
    std::lock_guard lock(FLock);
    auto found = FInputPins.find(pin);
    return found != FInputPins.end() && found->second;
}

void TRecordingHost::ZeroAxisCoordinate(int axis) { Record({"ZeroAxisCoordinate", {axis}, {}}); }

void TRecordingHost::EmergencyStop(std::string_view text, bool logAlways)
{
    // logAlways is recorded as the argument 1 or 0, and the text as the call's text.
    Record({"EmergencyStop", {logAlways ? 1 : 0}, std::string(text)});
}

void TRecordingHost::RequestStart() { Record({"RequestStart", {}, {}}); }
void TRecordingHost::ToggleSpindle() { Record({"ToggleSpindle", {}, {}}); }

void TRecordingHost::DivideAxisCoordinate(int axis, int divisor)
{
    Record({"DivideAxisCoordinate", {axis, divisor}, {}});
}

void TRecordingHost::GotoAxisZero(int axis) { Record({"GotoAxisZero", {axis}, {}}); }

void TRecordingHost::SetPanelCoords(const std::array<double, 6>& coords, bool available)
{
    std::lock_guard lock(FLock);
    FPanelCoords = coords;
    FPanelAvailable = available;
}

void TRecordingHost::SetOutputFunction(int function, bool active)
{
    std::lock_guard lock(FLock);
    FOutputFunctions[function] = active;
}

void TRecordingHost::SetSpindleValue(int value)
{
    std::lock_guard lock(FLock);
    FSpindleValue = value;
}

void TRecordingHost::SetInputPin(int pin, bool state)
{
    std::lock_guard lock(FLock);
    FInputPins[pin] = state;
}

std::vector<THostCall> TRecordingHost::Calls() const
{
    std::lock_guard lock(FLock);
    return FCalls;
}

void TRecordingHost::ClearCalls()
{
    std::lock_guard lock(FLock);
    FCalls.clear();
}

std::ostream& operator<<(std::ostream& out, const TLogLine& line)
{
    return out << "[kind " << int(line.Kind) << (line.Attention ? ", attention" : "") << "] " << line.Text;
}

// Remembers whether the queue was open so the destructor can restore that state; clearing first
// drops lines posted before the test.
TLogCapture::TLogCapture() : FWasOpen(MainLogQueue().IsOpen())
{
    MainLogQueue().Clear();
    MainLogQueue().SetOpen(true);
}

TLogCapture::~TLogCapture()
{
    MainLogQueue().Clear();
    MainLogQueue().SetOpen(FWasOpen);
}

std::vector<TLogLine> TLogCapture::Take()
{
    std::vector<TLogLine> lines;
    std::vector<TLogEntry> entries;
    for (;;) {
        // Drains at most LogCapacity entries per pass and stops at the first pass that leaves
        // entries empty. Each text is converted from UTF-16, taking at most LogTextUnits units.
        MainLogQueue().Drain(entries, LogCapacity);
        if (entries.empty())
            break;
        for (const TLogEntry& entry : entries)
            lines.push_back({Utf16ToUtf8(entry.text, LogTextUnits), TLogKind(entry.kind), entry.attention != 0});
    }
    return lines;
}

}  // namespace sim
