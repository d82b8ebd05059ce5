#pragma once
// A simulated NVUMSKV1 board: it reassembles the driver's transfers report by
// report as the board would (see devices/Nvumskv1Driver.h), decodes their
// commands or motion data, keeps the board's state and answers status
// requests with a 64-byte status report (CC 08 inputs, CC 0C positions).
//
// Checked on the way (Fail): report id 0, bytes 0-1 repeating the previous
// report's 62-63 (zeros in a transfer's first report), every command known
// with its parameter length, the end word, zeros between the end word and the
// closing FF DD AA BB in bytes 60-63 of the last report, and the closing word
// in the report where the stream ends or, when there was no room, alone in
// one further report.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "SimFamilyBoard.h"

namespace sim {

class TSimHidBackend;

// One command as the board read it.
struct TSimCommand
{
    uint8_t Command = 0;
    std::vector<uint8_t> Parameters;

    bool operator==(const TSimCommand&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TSimCommand& command);

// One whole transfer.
struct TSimTransfer
{
    bool Motion = false;
    int Reports = 0;
    std::vector<TSimCommand> Commands;  // command transfers
    std::vector<int16_t> Steps;  // motion: 30 ticks × six step counts
};

class TSimNVUMSKV1 final : public TBoardSimulator, public ISimFamilyBoard
{
public:
    static constexpr uint16_t VendorId = 0xC252;
    static constexpr uint16_t ProductId = 0x3302;
    static constexpr int ReportLength = 64;
    static constexpr uint16_t InputReportLength = ReportLength + 1;
    static constexpr uint16_t OutputReportLength = ReportLength + 1;

    TSimNVUMSKV1();

    void PlugInto(TSimHidBackend& backend, const std::string& path);

    // ---- the board's state, as decoded so far
    std::vector<TSimTransfer> Transfers() const;
    std::array<int32_t, 6> Counters() const;
    uint32_t Outputs() const;
    uint16_t PwmWord() const;
    uint8_t DirMask() const;
    uint8_t StepMask() const;
    int StatusRequests() const;

    // ---- what the board reports
    void SetCounters(const std::array<int32_t, 6>& counters);
    void SetInputs(uint32_t inputs);
    void SetAutoStatus(bool on) override;
    std::vector<uint8_t> StatusReport() const;
    void SendStatus() override;

    // ---- the face every simulated board shows
    TBoardSimulator& Board() override { return *this; }
    TMotorPosition AxisCounters() const override { return Counters(); }
    void SetAxisCounters(const TMotorPosition& counters) override { SetCounters(counters); }
    void SetInputPin(int pin, bool on) override;
    int SpindleOutput() const override { return PwmWord(); }

protected:
    void Decode(uint8_t reportId, const TReportReader& report) override;

private:
    void EndTransfer();
    void DecodeCommands(TSimTransfer& transfer);
    bool DecodeMotion(TSimTransfer& transfer);
    void ExpectZeros(size_t first, size_t last, const char* what);

    // Guarded by LockState().
    std::vector<uint8_t> FStream;  // bytes 2-63 of the reports of the open transfer
    std::array<uint8_t, 2> FCarry{};  // bytes 62-63 of the previous report
    int FReports = 0;  // reports of the open transfer
    std::vector<TSimTransfer> FTransfers;
    std::array<int32_t, 6> FCounters{};
    uint32_t FOutputs = 0;
    uint16_t FPwmWord = 0;
    uint8_t FDirMask = 0;
    uint8_t FStepMask = 0;
    int FStatusRequests = 0;
    uint32_t FInputs = 0;
    bool FAutoStatus = true;
    bool FAnswerDue = false;
};

}  // namespace sim
