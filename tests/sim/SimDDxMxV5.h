#pragma once
// A simulated DDxMxV5 board: it reads the driver's reports byte by byte as
// the board would (see devices/Ddxmxv5Driver.h for the layouts), keeps the
// board's state and answers with 38-byte status reports.
//
// The board is set to one device mode, as the operator sets the real one
// (SetDeviceMode; 1 is the six-tick DDUMxV5 coding, any other the ten-tick
// DDSMxV5 coding). It rebuilds each tick's counts from the deltas: a low byte
// per axis, to which each d is added, read as a signed 8-bit count; in the
// six-tick coding an axis marked 7/FF has no steps and its low byte becomes 0.
// The counters move by every tick of a packet at once. Counters are set only
// by the test (the driver never sets them).
//
// Failures recorded: a report sequence that is not one more than the one
// before (the first report may carry any number), an unknown command, a
// non-zero byte past a report's length, an initialisation report out of
// order, a flags nibble that does not match its d, a zero mark on a byte that
// is not FF.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "SimFamilyBoard.h"

namespace sim {

class TSimDDxMxV5 final : public TSimFamilyBoard
{
public:
    static constexpr uint16_t VendorId = 0xC251;
    static constexpr uint16_t ProductId = 0x2201;
    static constexpr int StatusLength = 38;

    TSimDDxMxV5();

    void SetDeviceMode(int mode);

    // ---- the board's state, as decoded so far
    TMotorPosition AxisCounters() const override;
    uint32_t Outputs() const;
    int SpindleOutput() const override;  // the PWM byte
    uint16_t InversionMask() const;
    int PulseWidthId() const;
    int32_t PulsePeriodId() const;
    int Initialisations() const;
    int MotionReports() const;
    int Polls() const;
    std::vector<uint16_t> Sequences() const;
    // The counts of the last tick rebuilt, X..C.
    std::array<int, MotorAxisCount> LastTick() const;

    // ---- what the board reports
    void SetAxisCounters(const TMotorPosition& counters) override;
    void SetInputPin(int pin, bool on) override;  // pins 0..31
    void SetStatusWord(uint16_t word);

protected:
    void DecodeReport(uint8_t reportId, const TReportReader& report) override;
    std::vector<uint8_t> BuildStatus() const override;

private:
    bool DecodeInit(const TReportReader& report);
    void DecodeMotion(const TReportReader& report);
    void Step(size_t axis, uint8_t delta);

    // Guarded by LockState().
    int FMode = 0;
    TMotorPosition FCounters{};
    std::array<uint8_t, MotorAxisCount> FLowBytes{};
    std::array<int, MotorAxisCount> FLastTick{};
    uint32_t FOutputs = 0;
    uint8_t FPwm = 0;
    uint16_t FMask = 0;
    int FWidth = 0;
    int32_t FPeriod = 0;
    int FInitStage = 0;
    int FInitialisations = 0;
    int FMotionReports = 0;
    int FPolls = 0;
    std::vector<uint16_t> FSequences;
    uint32_t FInputs = 0;
    uint16_t FStatusWord = 0;
};

}  // namespace sim
