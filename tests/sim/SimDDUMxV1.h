#pragma once
// A simulated DDUMxV1 board: it reads the driver's reports byte by byte as
// the board would (see devices/Ddumxv1Driver.h for the layouts), keeps the
// board's state and answers with status reports.
//
// State: six step counters X..C (set by set-position reports, moved by every
// tick of a motion report at once), the outputs, the spindle PWM byte, the
// inversion mask and the pulse width and period ids; the initialisation
// (1A 01, 1D 02, 01, width, period, 19 18, 0C, 13, empty report) counts as
// done only when its reports arrive in that order. Input pins and the
// further status bytes are set by the test.
//
// Failures recorded: an unknown command, a non-zero byte past a report's
// length, an initialisation report out of order, differing width bytes, a
// signs byte with other bits than 7 and 3, a poll sequence that is not one
// more than the previous poll's.
//
// Status reports are 64 bytes: 0-3 and 37-63 carry the report number (the
// driver must not read them), 4-27 the counters, 28-31 the inputs, 32-36 the
// further status bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "SimFamilyBoard.h"

namespace sim {

class TSimDDUMxV1 final : public TSimFamilyBoard
{
public:
    static constexpr uint16_t VendorId = 0x8888;
    static constexpr uint16_t ProductId = 0x0006;
    static constexpr int StatusLength = 64;

    TSimDDUMxV1();

    // ---- the board's state, as decoded so far
    TMotorPosition AxisCounters() const override;
    uint32_t Outputs() const;
    int SpindleOutput() const override;  // the PWM byte
    uint16_t InversionMask() const;
    int PulseWidthId() const;
    int32_t PulsePeriodId() const;
    int Initialisations() const;  // complete initialisations read
    int MotionReports() const;
    int SetPositionReports() const;
    int Polls() const;

    // ---- what the board reports
    void SetAxisCounters(const TMotorPosition& counters) override;
    void SetInputPin(int pin, bool on) override;  // pins 1..32
    void SetFurtherStatus(const std::array<uint8_t, 5>& bytes);

protected:
    void DecodeReport(uint8_t reportId, const TReportReader& report) override;
    std::vector<uint8_t> BuildStatus() const override;

private:
    void InitStep(int stage, const char* what);
    void DecodeMotion(const TReportReader& report);

    // Guarded by LockState().
    TMotorPosition FCounters{};
    uint32_t FOutputs = 0;
    uint8_t FPwm = 0;
    uint16_t FMask = 0;
    int FWidth = 0;
    int32_t FPeriod = 0;
    int FInitStage = 0;
    int FInitialisations = 0;
    int FMotionReports = 0;
    int FSetPositionReports = 0;
    int FPolls = 0;
    std::optional<uint16_t> FLastPollSequence;
    uint32_t FInputs = 0;
    std::array<uint8_t, 5> FFurther{};
};

}  // namespace sim
