#pragma once
// The recording host of driver tests: it stands where the machine layer
// stands, as the report writer behind DeviceSendReport and as the host behind
// the Device* callbacks, and records everything a driver does.
//
// While a TRecordingHost exists it is installed (the constructor installs it,
// the destructor puts back what was installed before), so a driver under test
// needs no machine layer. It answers the callbacks' queries from values the
// test sets (panel coordinates, output functions, spindle value, input pins),
// can pretend that no device is open or that writes fail, and passes every
// report written to an attached board simulator. Log lines of the drivers
// (DeviceLogMessage, DeviceZeroAxis) go to the message log; TLogCapture
// collects them. All members may be called from any thread.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "devices/Driver.h"
#include "platform/MessageLog.h"

namespace sim {

class TBoardSimulator;

// One report handed to the writer, as the driver gave it (at most 64 bytes;
// no padding added).
struct TSentReport
{
    uint8_t ReportId = 0;
    std::vector<uint8_t> Data;
    bool ZeroFill = false;

    // The bytes as they reach a board with output report length n: the data
    // padded with zeros (or cut) to n.
    std::vector<uint8_t> Padded(int n) const;
};

// One callback the driver made: the host method's name, its integer
// arguments in order, and its text argument.
struct THostCall
{
    std::string Name;
    std::vector<int> Args;
    std::string Text;

    bool operator==(const THostCall&) const = default;
};
std::ostream& operator<<(std::ostream& out, const THostCall& call);

enum class TSimWriteMode
{
    Connected,  // every write succeeds: 1 + the bytes given
    NotConnected,  // no device open: writes return 0, nothing is sent
    Failing,  // the device fails: writes return -1, nothing is sent
};

class TRecordingHost final : public IHidReportWriter, public IDeviceHost
{
public:
    TRecordingHost();
    ~TRecordingHost() override;
    TRecordingHost(const TRecordingHost&) = delete;
    TRecordingHost& operator=(const TRecordingHost&) = delete;

    // ---- the report writer
    int WriteHidReport(std::span<const uint8_t> data, bool zeroFill, uint8_t reportId) override;
    void SetWriteMode(TSimWriteMode mode);
    // Every report written successfully is also passed to board (nullptr: none).
    void AttachBoard(TBoardSimulator* board);

    std::vector<TSentReport> Sent() const;
    int SentCount() const;
    int FailedWrites() const;  // writes refused (not connected or failing)
    void ClearSent();

    // ---- the host of the callbacks
    void StepJogAxis(int axis, int counts, int multiplier) override;
    bool GetMainPanelCoords(std::array<double, 6>& coords) override;
    bool GetOutputFunction(int function) override;
    int GetSpindleValue() override;
    bool GetInputPin(int pin) override;
    void ZeroAxisCoordinate(int axis) override;
    void EmergencyStop(std::string_view text, bool logAlways) override;
    void RequestStart() override;
    void ToggleSpindle() override;
    void DivideAxisCoordinate(int axis, int divisor) override;
    void GotoAxisZero(int axis) override;

    // What the queries answer. Panel coordinates: available = false makes
    // GetMainPanelCoords fail.
    void SetPanelCoords(const std::array<double, 6>& coords, bool available = true);
    void SetOutputFunction(int function, bool active);
    void SetSpindleValue(int value);
    void SetInputPin(int pin, bool state);

    // The actions called so far (queries are not recorded), oldest first.
    std::vector<THostCall> Calls() const;
    void ClearCalls();

private:
    void Record(THostCall call);

    IHidReportWriter* FPreviousWriter;
    IDeviceHost* FPreviousHost;

    mutable std::mutex FLock;  // guards every field below
    TSimWriteMode FWriteMode = TSimWriteMode::Connected;
    TBoardSimulator* FBoard = nullptr;
    std::vector<TSentReport> FSent;
    int FFailedWrites = 0;
    std::vector<THostCall> FCalls;
    std::array<double, 6> FPanelCoords{};
    bool FPanelAvailable = true;
    std::map<int, bool> FOutputFunctions;
    int FSpindleValue = 0;
    std::map<int, bool> FInputPins;
};

// One line of the message log as a test reads it.
struct TLogLine
{
    std::string Text;  // UTF-8
    TLogKind Kind = lkInformation;
    bool Attention = false;

    bool operator==(const TLogLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TLogLine& line);

// Opens and clears the main message ring for the test's lifetime and reads
// what was posted; the ring's open state is restored afterwards.
class TLogCapture
{
public:
    TLogCapture();
    ~TLogCapture();
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    // The lines posted since the last call (or since the capture began).
    std::vector<TLogLine> Take();

private:
    bool FWasOpen;
};

}  // namespace sim
