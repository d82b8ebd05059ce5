#pragma once
// The base of every board simulator: it receives the reports a driver writes,
// hands each to the family's decoder byte by byte, and answers with input
// reports in the family's format.
//
// A family simulator derives from TBoardSimulator, decodes in Decode (calling
// Fail for anything its board would not accept: unknown command, wrong
// length, bad checksum, sequence gap), keeps the board's state (positions,
// outputs, masks ...) and answers with Answer. A correct driver leaves
// Errors() empty.
//
// Reports reach a simulator in one of two ways:
//  - from TRecordingHost (tests of a driver alone): AttachBoard routes every
//    report written through DeviceSendReport to Receive;
//  - from the simulated HID backend (tests of the machine layer): install
//    ReceiveWithId as the interface's write handler and SetAnswerSink to the
//    backend's QueueInput, so the reader thread reads the answers.
// Answers not taken by a sink wait in the simulator until Deliver hands them to
// a driver's ProcessReport, or at once with SetAutoDeliver. All members may be
// called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"

namespace sim {

// A report as the board received it: the report id and the bytes after it,
// padded with zeros to the board's output report length when the writer asked
// for zero fill.
struct TBoardReport
{
    uint8_t ReportId = 0;
    std::vector<uint8_t> Data;
};

// What one Deliver call did.
struct TSimDelivery
{
    int Reports = 0;  // input reports handed to ProcessReport
    bool PositionsChanged = false;  // OR of the flags of those calls
    bool InputsChanged = false;
};

class TBoardSimulator
{
public:
    // outputReportLength: bytes after the report id of the board's output
    // report (what hidapi pads a shorter report to).
    explicit TBoardSimulator(int outputReportLength = MaxReportPayload);
    virtual ~TBoardSimulator() = default;
    TBoardSimulator(const TBoardSimulator&) = delete;
    TBoardSimulator& operator=(const TBoardSimulator&) = delete;

    int OutputReportLength() const { return FOutputReportLength; }

    // A report written to the board; decoded at once on the caller's thread.
    void Receive(uint8_t reportId, std::span<const uint8_t> data, bool zeroFill = true);
    // The same with the report id as byte 0 (the simulated HID backend's form).
    void ReceiveWithId(const std::vector<uint8_t>& report);

    std::vector<TBoardReport> Received() const;
    int ReceivedCount() const;
    void ClearReceived();
    std::vector<std::string> Errors() const;

    // Queues an input report as the read delivers it (no id byte for an
    // unnumbered report). Tests use it for reports the board model would not
    // produce (short, long, malformed).
    void QueueAnswer(std::vector<uint8_t> report);
    int PendingAnswers() const;
    bool PopAnswer(std::vector<uint8_t>& report);

    // Hands every pending answer, oldest first, to driver.ProcessReport.
    // Answers the driver provokes meanwhile are delivered too.
    TSimDelivery Deliver(TBaseDevice& driver);
    // With a driver set, answers are delivered as soon as they are made (the
    // driver's ProcessReport runs on the writer's thread, as a reader thread
    // with no delay would); nullptr switches it off.
    void SetAutoDeliver(TBaseDevice* driver);
    // Every answer goes to sink instead of the simulator's queue.
    void SetAnswerSink(std::function<void(std::vector<uint8_t>)> sink);

protected:
    // The family's decoder: one report as the board received it (reading
    // past its end gives zeros; Data is padded when the writer zero-filled).
    virtual void Decode(uint8_t reportId, const TReportReader& report) = 0;

    // Records a protocol fault the real board would reject or misread.
    void Fail(std::string message);
    // Sends an input report to the driver side.
    void Answer(std::vector<uint8_t> report);
    // Index of the report being decoded, 0-based, for messages.
    int CurrentReportIndex() const;
    // The lock Decode runs under; a family's accessors of its board state take
    // it too, so a test thread never reads half-decoded state.
    std::unique_lock<std::recursive_mutex> LockState() const { return std::unique_lock(FStateLock); }

private:
    const int FOutputReportLength;
    mutable std::recursive_mutex FStateLock;  // serialises Decode and the family's state
    mutable std::recursive_mutex FLock;  // guards every field below
    std::vector<TBoardReport> FReceived;
    std::vector<std::string> FErrors;
    std::vector<std::vector<uint8_t>> FAnswers;
    std::function<void(std::vector<uint8_t>)> FSink;
    TBaseDevice* FAutoDriver = nullptr;
    bool FDelivering = false;
    int FDecodingIndex = -1;
};

}  // namespace sim
