/*
 * Simulates the LF77 board for driver tests. Decode checks each report the driver writes against
 * the TestProtocol tables and tracks initialisation rows, completed poll sets and motion reports.
 * When auto status is on, it answers each report with a status report built from the set positions
 * and inputs. PlugInto connects the simulator to a TSimHidBackend, so writes arrive through the
 * write handler and answers return as queued input. TSimLF77Board keeps axis counters and input
 * pins and pushes them to the simulator.
 */
#include "SimLF77.h"

#include <algorithm>
#include <string>

#include "SimHidBackend.h"

namespace sim {

namespace {

bool Matches(const TReportReader& report, std::span<const uint8_t> row)
{
    for (int i = 0; i < MaxReportPayload; ++i)
        if (report.U8(i) != row[size_t(i)])
            return false;
    return true;
}

// Writes one item and advances offset: a length byte of 2 + size, the type byte, then the low size
// bytes of value, least significant first. For example, size 2 with value 0x1234 writes 4, type,
// 0x34, 0x12.
void PutItem(std::vector<uint8_t>& bytes, size_t& offset, uint8_t type, uint32_t value, int size)
{
    bytes[offset++] = uint8_t(2 + size);
    bytes[offset++] = type;
    for (int i = 0; i < size; ++i)
        bytes[offset++] = uint8_t(value >> (8 * i));
}

}  // namespace

const TLF77Protocol& TSimLF77::TestProtocol()
{
    // Built once on first use and shared by every simulator; static local initialisation is
    // thread-safe. Driver reports match only if they carry these same bytes.
    static const TLF77Protocol protocol = [] {
        TLF77Protocol tables;
        for (int row = 0; row < TLF77Protocol::InitialisationReports; ++row)
            for (int i = 0; i < TLF77Protocol::InitialisationRowLength; ++i)
                tables.Initialisation[size_t(row)][size_t(i)] = uint8_t(row * 7 + i * 13 + 1);
        for (int row = 0; row < TLF77Protocol::PollReports; ++row)
            for (int i = 0; i < TLF77Protocol::ReportLength; ++i)
                tables.Poll[size_t(row)][size_t(i)] = uint8_t(0xA0 + row + i * 3);
        for (int i = 0; i < TLF77Protocol::ReportLength; ++i)
            tables.Motion[size_t(i)] = uint8_t(0x55 ^ i);
        return tables;
    }();
    return protocol;
}

TSimLF77::TSimLF77() : TBoardSimulator(MaxReportPayload) {}

void TSimLF77::PlugInto(TSimHidBackend& backend, const std::string& path)
{
    backend.Plug(TSimHidBackend::Interface(path, VendorId, ProductId, InputReportLength, OutputReportLength));
    backend.SetWriteHandler(path, [this](const std::vector<uint8_t>& report) { ReceiveWithId(report); });
    // Plug runs first because it clears any earlier write handler, and setting a handler on an
    // unknown path is ignored. The handler captures this and the sink captures backend by
    // reference, so both must outlive writes to the interface.
    SetAnswerSink([&backend, path](std::vector<uint8_t> report) { backend.QueueInput(path, std::move(report)); });
}

int TSimLF77::InitialisationReports() const
{
    auto s = LockState();
    return FInitRows;
}
bool TSimLF77::Initialised() const
{
    auto s = LockState();
    return FInitialised;
}
int TSimLF77::PollSets() const
{
    auto s = LockState();
    return FPollSets;
}
int TSimLF77::MotionReports() const
{
    auto s = LockState();
    return FMotionReports;
}
void TSimLF77::SetPositions(const std::array<int32_t, 6>& positions)
{
    auto s = LockState();
    FPositions = positions;
}
void TSimLF77::SetInputs(uint16_t pins)
{
    auto s = LockState();
    FInputs = pins;
}
void TSimLF77::SetAutoStatus(bool on)
{
    auto s = LockState();
    FAutoStatus = on;
}

std::vector<uint8_t> TSimLF77::Items(std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> report(bytes);
    report.resize(StatusLength, 0);
    return report;
}

std::vector<uint8_t> TSimLF77::StatusReport() const
{
    auto s = LockState();
    // The layout is one 2-byte item, six 4-byte axis items and one 2-byte input item, 4 + 36 + 4 =
    // 44 bytes; the rest stays zero.
    std::vector<uint8_t> bytes(StatusLength, 0);
    size_t offset = 0;
    PutItem(bytes, offset, 0xF0, FStatusNumber, 2);  // a value the driver keeps without reading
    for (int axis = 0; axis < 6; ++axis)
        PutItem(bytes, offset, uint8_t(0xC0 + axis), uint32_t(FPositions[size_t(axis)]), 4);
    PutItem(bytes, offset, 0xE0, FInputs, 2);
    return bytes;
}

void TSimLF77::SendStatus()
{
    // The report is built with the current number, the number is then raised, and the answer is
    // sent with no state lock held.
    std::vector<uint8_t> report = StatusReport();
    {
        auto s = LockState();
        ++FStatusNumber;
    }
    Answer(std::move(report));
}

void TSimLF77::Decode(uint8_t reportId, const TReportReader& report)
{
    bool answer;
    {
        auto s = LockState();
        const TLF77Protocol& tables = TestProtocol();
        if (report.Size() != MaxReportPayload)
            Fail("report of " + std::to_string(report.Size()) + " bytes, the board reads 64");
        if (reportId == TDevLF77::InitialisationReportId) {
            // Row 0 always restarts the sequence, so the driver may re-initialise at any time.
            // After rows 0 and 1, FInitRows is 2 and row 2 is expected next; row 0 again resets it
            // to 1.
            if (Matches(report, tables.Initialisation[0])) {
                FInitRows = 1;
                FInitialised = false;
            } else if (FInitRows < TLF77Protocol::InitialisationReports &&
                       Matches(report, tables.Initialisation[size_t(FInitRows)])) {
                ++FInitRows;
            } else {
                Fail("initialisation report out of table order after row " + std::to_string(FInitRows));
            }
            FInitialised = FInitRows == TLF77Protocol::InitialisationReports;
        } else if (reportId == TDevLF77::PollReportId) {
            // Poll rows must arrive in cyclic order, and wrapping back to index 0 completes one
            // set.
            if (Matches(report, tables.Poll[size_t(FPollIndex)])) {
                FPollIndex = (FPollIndex + 1) % TLF77Protocol::PollReports;
                if (FPollIndex == 0)
                    ++FPollSets;
            } else if (FPollIndex == 0 && Matches(report, tables.Motion)) {
                // Reached only when FPollIndex is 0, so a motion report is accepted between poll
                // sets but not inside one.
                ++FMotionReports;
            } else {
                Fail("report 01h is neither poll report " + std::to_string(FPollIndex) + " nor the motion report");
            }
        } else {
            Fail("unknown report id " + std::to_string(reportId));
        }
        // Read under the lock; SendStatus runs after the lock is released because it locks the
        // state itself.
        answer = FAutoStatus;
    }
    if (answer)
        SendStatus();
}

TMotorPosition TSimLF77Board::AxisCounters() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCounters;
}

void TSimLF77Board::SetAxisCounters(const TMotorPosition& counters)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCounters = counters;
    }
    // Forwarded outside FLock, so the two locks are never held together.
    FBoard.SetPositions(counters);
}

void TSimLF77Board::SetInputPin(int pin, bool on)
{
    if (!TDevLF77::Family.Inputs.Contains(pin))
        return;
    uint16_t inputs = 0;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // For example, a pin whose Bit is 3 sets or clears 0x0008 in the 16-bit mask.
        const auto bit = uint16_t(1u << TDevLF77::Family.Inputs.Bit(pin));
        FInputs = on ? uint16_t(FInputs | bit) : uint16_t(FInputs & ~bit);
        inputs = FInputs;
    }
    FBoard.SetInputs(inputs);
}

}  // namespace sim
