#pragma once
// A simulated WiXHC controller: it reads the driver's 50-byte frames byte by
// byte as the controller would (see devices/WixhcDriver.h for the layouts),
// keeps the controller's state and answers with 39-byte status reports.
//
// Every frame's checksum is checked, its sequence byte must not be A5h and
// must follow the previous frame's (one more, A5h skipped, FFh wrapping to
// 00h; the first frame may carry any). The controller reports itself
// initialised (flags bit 0) only after the initialisation frames 04h, A0h,
// CAh, C8h and B1h have arrived in that order; LoseInitialisation clears it,
// as a controller reset does. A0h sets the six counters, 69h moves them by its
// three ticks at once. The power-missing flag and the re-initialisation
// request are set by the test.
//
// Status reports: 0-1, 3-5, 30-31 and 36-38 carry the report number (the
// driver must not read them), 2 the flags, 6-29 the counters big-endian,
// 32-33 the input pins 0..15 big-endian, 34-35 a kept word.

#include <cstdint>
#include <optional>
#include <vector>

#include "SimFamilyBoard.h"

namespace sim {

class TSimWiXHC final : public TSimFamilyBoard
{
public:
    static constexpr uint16_t VendorId = 0x10CE;
    static constexpr uint16_t ProductId = 0xEB7A;
    static constexpr int StatusLength = 39;
    static constexpr int FrameLength = 50;

    TSimWiXHC();

    // ---- the controller's state, as decoded so far
    TMotorPosition AxisCounters() const override;
    uint16_t OutputWord() const;  // bit n - 1 = output pin n on (as the driver holds it)
    int SpindleOutput() const override;  // the 0..65535 value
    int SpindlePercent() const;
    uint16_t InvertBits() const;
    bool Initialised() const;
    int Initialisations() const;
    int SetPositionFrames() const;  // A0h frames, the initialisation's included
    int MotionFrames() const;
    std::vector<uint8_t> Sequences() const;

    // ---- what the controller reports
    void SetAxisCounters(const TMotorPosition& counters) override;
    void SetInputPin(int pin, bool on) override;  // pins 0..15
    void SetPowerMissing(bool on);
    void SetReinitialiseRequest(bool on);
    void LoseInitialisation();
    void SetKeptWord(uint16_t word);

protected:
    void DecodeReport(uint8_t reportId, const TReportReader& report) override;
    std::vector<uint8_t> BuildStatus() const override;

private:
    void InitStep(int stage, const char* what);

    // Guarded by LockState().
    TMotorPosition FCounters{};
    uint16_t FOutputs = 0;
    int FSpindleValue = 0;
    int FSpindlePercent = 0;
    uint16_t FInvertBits = 0;
    int FInitStage = 0;
    bool FInitialised = false;
    int FInitialisations = 0;
    int FSetPositionFrames = 0;
    int FMotionFrames = 0;
    std::vector<uint8_t> FSequences;
    uint16_t FInputs = 0;
    bool FPowerMissing = false;
    bool FReinitialise = false;
    uint16_t FKeptWord = 0;
};

}  // namespace sim
