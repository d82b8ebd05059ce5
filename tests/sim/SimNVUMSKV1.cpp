/*
 * Simulates the NVUMSKV1 board's receiving side. Decode checks each 64-byte output report, appends
 * its bytes 2-63 to the open stream, and a closing word in bytes 60-63 ends the transfer.
 * EndTransfer reads the stream either as one motion block, which moves the six counters, or as a
 * chain of CC-marked commands, which set the spindle word, masks and outputs. It records the
 * result as a TSimTransfer. A status request command makes Decode answer with StatusReport once
 * the report has been read, and the getters and setters each take LockState for their call.
 */
#include "SimNVUMSKV1.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "SimBytes.h"
#include "SimHidBackend.h"

namespace sim {

namespace {

// Bytes 0-1 of each report repeat the previous report's bytes 62-63, so each report adds only its
// bytes 2-63, 62 bytes, to the stream.
constexpr int RepeatedBytes = 2;
constexpr int ClosingOffset = 60;
constexpr std::array<uint8_t, 4> ClosingWord = {0xFF, 0xDD, 0xAA, 0xBB};
constexpr std::array<uint8_t, 3> EndTail = {0xDD, 0xAA, 0xBB};
constexpr uint8_t Marker = 0xCC;
constexpr uint8_t MotionEnd = 0xEE;
constexpr int MotionTicks = 30;
// A motion block is 30 ticks of six 16-bit step counts, 360 bytes, followed by EE DD AA BB at
// stream bytes 360-363.
constexpr int MotionBytes = MotionTicks * 12;

// Parameter lengths of the commands the board takes.
const std::map<uint8_t, int> CommandLengths = {
    {0x00, 4}, {0x01, 1},  {0x02, 1},  {0x03, 4}, {0x04, 4}, {0x05, 5},  {0x06, 24}, {0x07, 24}, {0x0E, 2},
    {0x0F, 4}, {0x13, 24}, {0x14, 24}, {0x17, 1}, {0x18, 0}, {0x1B, 16}, {0x1C, 8},  {0x1F, 54},
};

// Reports a stream of length bytes takes: 62 stream bytes each, and one more
// when the last leaves no room for the closing word in bytes 60-63.
int ReportsFor(size_t length)
{
    // Example: the 364-byte motion stream needs (364+61)/62 = 6 reports, and the last of them uses
    // 364 - 5*62 = 54 stream bytes. Those end at report byte 56, so the closing word at 60 still
    // fits and 6 stands. A 60-byte stream would end at report byte 62 and needs a second report.
    const int reports = int((length + 61) / 62);
    const size_t lastUsed = length - size_t(reports - 1) * 62;
    // Stream byte k of a report sits at report byte 2+k, so the last report's stream bytes end at
    // 2 + lastUsed, which must not pass offset 60.
    return RepeatedBytes + lastUsed > size_t(ClosingOffset) ? reports + 1 : reports;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const TSimCommand& command)
{
    // Writes the command and its parameters in hex, then sets the stream back to decimal.
    out << "CC " << std::hex << int(command.Command) << " [";
    for (uint8_t byte : command.Parameters)
        out << ' ' << int(byte);
    return out << " ]" << std::dec;
}

TSimNVUMSKV1::TSimNVUMSKV1() : TBoardSimulator(ReportLength) {}

void TSimNVUMSKV1::PlugInto(TSimHidBackend& backend, const std::string& path)
{
    PlugBoardInto(*this, backend, path, {VendorId, ProductId, InputReportLength, OutputReportLength});
}

void TSimNVUMSKV1::ExpectZeros(size_t first, size_t last, const char* what)
{
    // The scan stops at the stream's end even when last lies beyond it, and only the first nonzero
    // byte is reported.
    for (size_t at = first; at < last && at < FStream.size(); ++at)
        if (FStream[at] != 0) {
            Fail(std::string(what) + ": stream byte " + std::to_string(at) + " is not 0");
            return;
        }
}

void TSimNVUMSKV1::Decode(uint8_t reportId, const TReportReader& report)
{
    {
        auto state = LockState();
        if (reportId != 0)
            Fail("report id " + std::to_string(reportId));
        if (report.Size() != ReportLength)
            Fail("report of " + std::to_string(report.Size()) + " bytes");
        // FCarry is zeroed when a transfer ends, so the first report of every transfer must start
        // with two zeros.
        if (report.U8(0) != FCarry[0] || report.U8(1) != FCarry[1])
            Fail("bytes 0-1 do not repeat the previous report's 62-63");
        for (int at = RepeatedBytes; at < ReportLength; ++at)
            FStream.push_back(report.U8(at));
        // Bytes 62-63 also stay in the stream; the carry serves only to check that the next report
        // repeats them.
        FCarry = {report.U8(ReportLength - 2), report.U8(ReportLength - 1)};
        ++FReports;
        bool closed = true;
        // All four bytes at 60-63 must match; FF DD AA BB anywhere else in a report does not close
        // the transfer.
        for (int i = 0; i < 4; ++i)
            closed = closed && report.U8(ClosingOffset + i) == ClosingWord[size_t(i)];
        if (closed)
            EndTransfer();
    }
    // StatusReport takes the state lock itself, so the answer is decided under the lock and sent
    // after it is released. Clearing FAnswerDue means several status commands in one transfer give
    // one answer, and none at all when auto status is off.
    bool answer;
    {
        auto state = LockState();
        answer = FAnswerDue && FAutoStatus;
        FAnswerDue = false;
    }
    if (answer)
        SendStatus();
}

// The stream is complete: the closing word is its last four bytes.
void TSimNVUMSKV1::EndTransfer()
{
    TSimTransfer transfer;
    transfer.Reports = FReports;
    // The last report adds its bytes 2-63, so the closing word is always the last four stream
    // bytes; what remains is the stream plus its padding zeros.
    FStream.resize(FStream.size() - ClosingWord.size());
    // Motion is tried first, and a stream without motion's end word is read as commands. The
    // resets below make the next report open a new transfer.
    if (!DecodeMotion(transfer))
        DecodeCommands(transfer);
    FTransfers.push_back(std::move(transfer));
    FStream.clear();
    FCarry = {};
    FReports = 0;
}

bool TSimNVUMSKV1::DecodeMotion(TSimTransfer& transfer)
{
    // The size check comes before the end-word check, so the reads at 360-363 stay in range.
    if (FStream.size() < size_t(MotionBytes + 4) || FStream[MotionBytes] != MotionEnd ||
        !std::equal(EndTail.begin(), EndTail.end(), FStream.begin() + MotionBytes + 1))
        return false;
    transfer.Motion = true;
    for (int i = 0; i < MotionTicks * 6; ++i) {
        // Steps are little-endian int16s in tick-major order, so i % 6 is the axis: i = 7 is tick
        // 1, axis 1.
        const int16_t steps = int16_t(FStream[size_t(2 * i)] | (FStream[size_t(2 * i + 1)] << 8));
        transfer.Steps.push_back(steps);
        // The sum is taken in uint32 so that it wraps modulo 2^32 instead of overflowing a signed
        // int.
        FCounters[size_t(i % 6)] = int32_t(uint32_t(FCounters[size_t(i % 6)]) + uint32_t(int32_t(steps)));
    }
    ExpectZeros(MotionBytes + 4, FStream.size(), "after the motion end word");
    if (transfer.Reports != ReportsFor(MotionBytes + 4))
        Fail("motion in " + std::to_string(transfer.Reports) + " reports");
    return true;
}

void TSimNVUMSKV1::DecodeCommands(TSimTransfer& transfer)
{
    size_t at = 0;
    for (;;) {
        // Each command starts with the CC marker. The loop walks from command to command by each
        // command's table length and ends only at the end word or at the first rejected byte.
        if (at + 2 > FStream.size() || FStream[at] != Marker) {
            Fail("command stream: no marker at stream byte " + std::to_string(at));
            return;
        }
        const uint8_t command = FStream[at + 1];
        // The end word CC DD AA BB reads as command DD, which has no entry in CommandLengths.
        // After the end word only zeros may follow, and the report count must match the stream up
        // to it.
        if (command == EndTail[0]) {
            if (at + 4 > FStream.size() || FStream[at + 2] != EndTail[1] || FStream[at + 3] != EndTail[2])
                Fail("command stream: broken end word");
            ExpectZeros(at + 4, FStream.size(), "after the end word");
            if (transfer.Reports != ReportsFor(at + 4))
                Fail("command stream of " + std::to_string(at + 4) + " bytes in " + std::to_string(transfer.Reports) +
                     " reports");
            return;
        }
        const auto length = CommandLengths.find(command);
        if (length == CommandLengths.end()) {
            Fail("unknown command " + std::to_string(command));
            return;
        }
        if (at + 2 + size_t(length->second) > FStream.size()) {
            Fail("command stream: parameters run past the stream");
            return;
        }
        TSimCommand decoded{command,
                            std::vector<uint8_t>(FStream.begin() + ptrdiff_t(at + 2),
                                                 FStream.begin() + ptrdiff_t(at + 2 + length->second))};
        switch (command) {
        case 0x00:
            // Parameters 2-3 form the PWM word, low byte first. It is stored before the checks, so
            // a rejected value still shows in PwmWord and SpindleOutput.
            FPwmWord = uint16_t(decoded.Parameters[2] | (decoded.Parameters[3] << 8));
            if (decoded.Parameters[0] != 0x5D || decoded.Parameters[1] != 0x09)
                Fail("spindle: prefix is not 5D 09");
            if (FPwmWord > 2303)
                Fail("spindle: PWM word above 2303");
            break;
        case 0x01: FDirMask = decoded.Parameters[0]; break;
        case 0x02: FStepMask = decoded.Parameters[0]; break;
        case 0x05:
            // Only a flag is set here; the answer goes out in Decode after the whole report has
            // been read.
            ++FStatusRequests;
            FAnswerDue = true;
            break;
        case 0x0F:
            FOutputs = ReadU32(decoded.Parameters, 0);
            if (FOutputs & 1u)
                Fail("outputs: bit 0 carries no pin");
            break;
        default: break;
        }
        transfer.Commands.push_back(std::move(decoded));
        // Moves past the marker, command byte and parameters; for example, command 0F moves on by
        // 6.
        at += 2 + size_t(length->second);
    }
}

std::vector<TSimTransfer> TSimNVUMSKV1::Transfers() const
{
    auto state = LockState();
    return FTransfers;
}

std::array<int32_t, 6> TSimNVUMSKV1::Counters() const
{
    auto state = LockState();
    return FCounters;
}

uint32_t TSimNVUMSKV1::Outputs() const
{
    auto state = LockState();
    return FOutputs;
}

uint16_t TSimNVUMSKV1::PwmWord() const
{
    auto state = LockState();
    return FPwmWord;
}

uint8_t TSimNVUMSKV1::DirMask() const
{
    auto state = LockState();
    return FDirMask;
}

uint8_t TSimNVUMSKV1::StepMask() const
{
    auto state = LockState();
    return FStepMask;
}

int TSimNVUMSKV1::StatusRequests() const
{
    auto state = LockState();
    return FStatusRequests;
}

void TSimNVUMSKV1::SetCounters(const std::array<int32_t, 6>& counters)
{
    auto state = LockState();
    FCounters = counters;
}

void TSimNVUMSKV1::SetInputs(uint32_t inputs)
{
    auto state = LockState();
    FInputs = inputs;
}

void TSimNVUMSKV1::SetInputPin(int pin, bool on)
{
    auto state = LockState();
    // Pins outside 0-31 are ignored, since shifting the 32-bit word further would be undefined.
    if (pin >= 0 && pin < 32)
        FInputs = on ? FInputs | (1u << pin) : FInputs & ~(1u << pin);
}

void TSimNVUMSKV1::SetAutoStatus(bool on)
{
    auto state = LockState();
    FAutoStatus = on;
}

std::vector<uint8_t> TSimNVUMSKV1::StatusReport() const
{
    auto state = LockState();
    // Layout: CC 08 with the 32-bit input word, then CC 0C with six 32-bit counters, 32 bytes in
    // all, then zeros up to 64.
    std::vector<uint8_t> bytes = {Marker, 0x08};
    AppendU32(bytes, FInputs);
    bytes.push_back(Marker);
    bytes.push_back(0x0C);
    for (int32_t counter : FCounters)
        AppendU32(bytes, uint32_t(counter));
    bytes.resize(ReportLength, 0);
    return bytes;
}

void TSimNVUMSKV1::SendStatus() { Answer(StatusReport()); }

}  // namespace sim
