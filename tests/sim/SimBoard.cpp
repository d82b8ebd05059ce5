/*
 * A simulated board that records each report the driver writes, decodes it, and hands back the
 * answers made along the way. Answers go to a sink if one is set; otherwise they are queued for
 * PopAnswer or Deliver, or pushed into the automatic driver. FLock guards the received list, the
 * errors, the answer queue, the decoding index and the delivery flag. It is let go around Decode
 * and around ProcessReport, so both can call back into Fail, Answer or Receive. While a report
 * decodes, FDecodingIndex names it: failures carry that index, and queued answers wait until
 * decoding ends.
 */
#include "SimBoard.h"

#include <algorithm>

namespace sim {

// A negative length clamps to zero, so zero-fill then never pads.
TBoardSimulator::TBoardSimulator(int outputReportLength) : FOutputReportLength(std::max(outputReportLength, 0)) {}

void TBoardSimulator::Receive(uint8_t reportId, std::span<const uint8_t> data, bool zeroFill)
{
    TBoardReport report;
    report.ReportId = reportId;
    report.Data.assign(data.begin(), data.end());
    // Only short data is padded: 3 bytes with a length of 8 become 8, the last five zero; longer
    // data is kept as given.
    if (zeroFill && int(report.Data.size()) < FOutputReportLength)
        report.Data.resize(size_t(FOutputReportLength), 0);
    TBaseDevice* autoDriver = nullptr;
    {
        auto state = LockState();
        int index;
        {
            std::lock_guard lock(FLock);
            FReceived.push_back(report);
            index = int(FReceived.size()) - 1;
            // Set before Decode so a Fail inside it is prefixed "report N: ".
            FDecodingIndex = index;
        }
        // Runs with FLock let go, since Fail and Answer take FLock themselves.
        Decode(report.ReportId, TReportReader(report.Data));
        std::lock_guard lock(FLock);
        FDecodingIndex = -1;
        autoDriver = FAutoDriver;
    }
    // Answers made while decoding go out only now, so the driver never sees
    // an answer to a report the board has not finished reading.
    if (autoDriver)
        Deliver(*autoDriver);
}

void TBoardSimulator::ReceiveWithId(const std::vector<uint8_t>& report)
{
    if (report.empty()) {
        // No id byte to split off, so nothing is recorded as received.
        Fail("empty write (no report id)");
        return;
    }
    // The backend hands the report as written, padding included.
    Receive(report[0], std::span<const uint8_t>(report).subspan(1), false);
}

std::vector<TBoardReport> TBoardSimulator::Received() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

int TBoardSimulator::ReceivedCount() const
{
    std::lock_guard lock(FLock);
    return int(FReceived.size());
}

void TBoardSimulator::ClearReceived()
{
    std::lock_guard lock(FLock);
    FReceived.clear();
}

std::vector<std::string> TBoardSimulator::Errors() const
{
    std::lock_guard lock(FLock);
    return FErrors;
}

int TBoardSimulator::CurrentReportIndex() const
{
    std::lock_guard lock(FLock);
    return FDecodingIndex;
}

void TBoardSimulator::Fail(std::string message)
{
    std::lock_guard lock(FLock);
    if (FDecodingIndex >= 0)
        message = "report " + std::to_string(FDecodingIndex) + ": " + message;
    FErrors.push_back(std::move(message));
}

void TBoardSimulator::QueueAnswer(std::vector<uint8_t> report) { Answer(std::move(report)); }

void TBoardSimulator::Answer(std::vector<uint8_t> report)
{
    std::function<void(std::vector<uint8_t>)> sink;
    TBaseDevice* autoDriver = nullptr;
    {
        std::lock_guard lock(FLock);
        // A sink takes every answer directly, bypassing the queue and automatic delivery.
        if (FSink) {
            sink = FSink;
        } else {
            FAnswers.push_back(std::move(report));
            // Inside Decode the delivery waits until the report is decoded.
            if (FDecodingIndex < 0)
                autoDriver = FAutoDriver;
        }
    }
    if (sink)
        sink(std::move(report));
    else if (autoDriver)
        Deliver(*autoDriver);
}

int TBoardSimulator::PendingAnswers() const
{
    std::lock_guard lock(FLock);
    return int(FAnswers.size());
}

bool TBoardSimulator::PopAnswer(std::vector<uint8_t>& report)
{
    std::lock_guard lock(FLock);
    if (FAnswers.empty())
        return false;
    report = std::move(FAnswers.front());
    // Answers leave in the order they were made.
    FAnswers.erase(FAnswers.begin());
    return true;
}

TSimDelivery TBoardSimulator::Deliver(TBaseDevice& driver)
{
    TSimDelivery result;
    {
        std::lock_guard lock(FLock);
        // A delivery already running (further up this thread's stack, or on
        // another thread) takes the new answers in its own loop.
        if (FDelivering)
            return result;
        FDelivering = true;
    }
    std::vector<uint8_t> report;
    for (;;) {
        {
            std::lock_guard lock(FLock);
            if (FAnswers.empty()) {
                // Cleared in the same locked step as the empty check, so an answer queued after it
                // starts its own delivery and none is stranded.
                FDelivering = false;
                break;
            }
            report = std::move(FAnswers.front());
            FAnswers.erase(FAnswers.begin());
        }
        bool positionsChanged = false;
        bool inputsChanged = false;
        // Called without FLock, so answers the driver provokes join the queue and this loop takes
        // them.
        driver.ProcessReport(report, positionsChanged, inputsChanged);
        ++result.Reports;
        result.PositionsChanged = result.PositionsChanged || positionsChanged;
        result.InputsChanged = result.InputsChanged || inputsChanged;
    }
    return result;
}

void TBoardSimulator::SetAutoDeliver(TBaseDevice* driver)
{
    {
        std::lock_guard lock(FLock);
        FAutoDriver = driver;
    }
    // Answers queued before a driver was set go out at once.
    if (driver)
        Deliver(*driver);
}

void TBoardSimulator::SetAnswerSink(std::function<void(std::vector<uint8_t>)> sink)
{
    std::lock_guard lock(FLock);
    FSink = std::move(sink);
}

}  // namespace sim
