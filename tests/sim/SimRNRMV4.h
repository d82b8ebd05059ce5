#pragma once
// A simulated RNRMV4 board: it decodes the running-XOR coding of every frame
// the driver writes, reads the frame as the board would (see
// devices/Rnrmv4Driver.h for the layouts), keeps the board's state and
// answers with coded 64-byte status reports (report id 02h in byte 0, as the
// read delivers it).
//
// State: five step counters X..B (set by command 0Bh, moved by the steps of
// every motion frame), the output byte, the spindle word, the inversions of
// the last 0Bh, whether the configuration block, 04h and 0Ch came in that
// order, and the sequence byte of every frame. Inputs, the handwheel count
// and further status bytes are set by the test.
//
// Anything the board would reject or misread is recorded with Fail: a report
// id other than 02h, an unknown kind or command, a sequence byte that is not
// the previous one plus 1, a wrong constant or configuration value, a
// non-zero byte where the board expects zero, a spindle word above 1023.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "SimFamilyBoard.h"
#include "devices/Rnrmv4Driver.h"

namespace sim {

class TSimHidBackend;

class TSimRNRMV4 final : public TBoardSimulator, public ISimFamilyBoard
{
public:
    static constexpr uint16_t VendorId = 0xA720;
    static constexpr uint16_t ProductId = 0xF805;
    static constexpr int StatusLength = 64;  // id byte included
    static constexpr int AxisCount = 5;
    static constexpr uint16_t InputReportLength = StatusLength;
    static constexpr uint16_t OutputReportLength = MaxReportPayload + 1;

    // The configuration value the simulated board expects; a test value, not
    // the real board's.
    static const TRNRMV4Protocol& TestProtocol();

    TSimRNRMV4();

    void PlugInto(TSimHidBackend& backend, const std::string& path);

    // ---- the board's state
    std::array<int32_t, AxisCount> Counters() const;
    uint8_t OutputByte() const;
    uint16_t SpindleWord() const;
    std::array<uint16_t, AxisCount> DirectionWords() const;  // of the last 0Bh
    uint8_t StepInvertBits() const;  // of the last 0Bh
    bool Configured() const;  // configuration block, 04h, 0Ch in order
    int MotionFrames() const;
    int Polls() const;
    int AxisSetups() const;
    std::vector<uint8_t> Sequences() const;
    // The last frame decoded (65 bytes, byte 0 the report id).
    std::vector<uint8_t> LastFrame() const;

    // ---- what the board reports
    void SetCounters(const std::array<int32_t, AxisCount>& counters);
    void SetInputs(uint16_t pins);
    void SetInput(int pin, bool on);
    void SetHandwheel(uint8_t selector, int16_t count);  // inputs 9..16 and the count
    void SetAutoStatus(bool on) override;
    // The status report as the board sends it (coded) and as it means it (plain).
    std::vector<uint8_t> StatusReport() const;
    std::vector<uint8_t> PlainStatus() const;
    void SendStatus() override;

    // ---- the tests common to all drivers (ISimFamilyBoard)
    TBoardSimulator& Board() override { return *this; }
    TMotorPosition AxisCounters() const override;
    void SetAxisCounters(const TMotorPosition& counters) override;
    void SetInputPin(int pin, bool on) override { SetInput(pin, on); }
    int SpindleOutput() const override { return SpindleWord(); }
    // Codes a plain 64-byte report as the board does.
    static std::vector<uint8_t> Code(std::vector<uint8_t> plain);

protected:
    void Decode(uint8_t reportId, const TReportReader& report) override;

private:
    void DecodeCommand(const std::array<uint8_t, 65>& frame);
    void ExpectZeros(const std::array<uint8_t, 65>& frame, int first, int last, const char* what);

    // Guarded by LockState().
    std::array<int32_t, AxisCount> FCounters{};
    uint8_t FOutputByte = 0;
    uint16_t FSpindleWord = 0;
    std::array<uint16_t, AxisCount> FDirections{};
    uint8_t FStepBits = 0;
    int FStartStage = 0;  // 1 after the configuration, 2 after 04h, 3 after 0Ch
    int FMotionFrames = 0;
    int FPolls = 0;
    int FAxisSetups = 0;
    std::vector<uint8_t> FSequences;
    std::array<uint8_t, 65> FLastFrame{};
    uint16_t FInputs = 0;
    int16_t FHandwheel = 0;
    bool FAutoStatus = true;
    uint8_t FStatusNumber = 0;
};

// The tests common to all drivers give the driver the test tables.
template <>
struct TTestDriver<TDevRNRMV4>
{
    static std::unique_ptr<TBaseDevice> Make(int historyCapacity)
    {
        return std::make_unique<TDevRNRMV4>(&TSimRNRMV4::TestProtocol(), historyCapacity);
    }
};

}  // namespace sim
