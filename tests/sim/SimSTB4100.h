#pragma once
// A simulated STB4100 board: it reads the driver's reports byte by byte as the
// board would (see devices/Stb4100Driver.h for the layouts), keeps the board's
// state and answers with 49-byte status reports.
//
// State: four step counters X..A (set by set-position reports, moved by the
// steps of every motion report at once, as if each tick ran the moment it
// arrived), the output word, the spindle word, the configuration (invert
// bits, pulse width and period ids), whether both start commands followed the
// last configuration, and every sequence number seen. Input pins, the
// handwheel counter and the not-ready marks of the status report are set by
// the test.
//
// Anything the board would reject or misread is recorded with Fail: an
// unknown report id or command, a non-zero byte where the board expects zero,
// a wrong constant, a sequence number repeated, more than 480 steps in a tick.
//
// With auto status on (the default) the board answers every report it reads
// with one status report; otherwise only SendStatus answers.

#include <array>
#include <cstdint>
#include <vector>

#include "SimBoard.h"
#include "SimFamilyBoard.h"
#include "devices/StatusHistory.h"

#include <string>

namespace sim {

class TSimHidBackend;

class TSimSTB4100 final : public TBoardSimulator, public ISimFamilyBoard
{
public:
    static constexpr uint16_t VendorId = 0xA720;
    static constexpr uint16_t ProductId = 0xF803;
    static constexpr int StatusLength = 49;  // bytes of a status report
    static constexpr int AxisCount = 4;  // X, Y, Z, A
    // The board's one HID interface: unnumbered 49-byte status reports in,
    // numbered reports of 64 bytes out (each length counts the id byte).
    static constexpr uint16_t InputReportLength = StatusLength + 1;
    static constexpr uint16_t OutputReportLength = MaxReportPayload + 1;

    // How a status report tells that it cannot complete the connection.
    enum class TNotReady
    {
        Flag,  // byte 2 = 1
        Word,  // bytes 3-4 = FFFFh
    };

    TSimSTB4100();

    // Plugs the board into the simulated HID backend as one interface at path:
    // every report written there is read by the board, every answer is queued
    // for the reader. The backend must outlive the board's use.
    void PlugInto(TSimHidBackend& backend, const std::string& path);

    // ---- the board's state, as decoded so far
    std::array<int32_t, AxisCount> Counters() const;
    uint32_t OutputWord() const;
    uint16_t SpindleWord() const;
    uint8_t InvertBits() const;
    uint8_t PulseWidthId() const;
    uint8_t PulsePeriodId() const;
    int Configurations() const;  // configuration templates read
    bool Started() const;  // start command 1 then 2 after the last configuration
    int MotionReports() const;
    int SetPositionReports() const;
    uint16_t MotionOutputByte() const;  // the output word's low byte of the last motion report
    std::vector<uint16_t> Sequences() const;

    // ---- what the board reports
    // The counters the board starts with (as after power-up with a position).
    void SetCounters(const std::array<int32_t, AxisCount>& counters);
    void SetInputs(uint16_t pins);  // bit n-1 = input n
    void SetInput(int pin, bool on);
    void SetHandwheelCounter(int16_t counter);
    // The next count status reports carry the not-ready mark.
    void SetNotReady(int count, TNotReady kind);

    void SetAutoStatus(bool on) override;
    // The status report the board would send now (the not-ready count is not used up).
    std::vector<uint8_t> StatusReport() const;
    // Answers one status report.
    void SendStatus() override;

    // ---- the common face of the simulated boards (B and C read 0)
    TBoardSimulator& Board() override { return *this; }
    TMotorPosition AxisCounters() const override;
    void SetAxisCounters(const TMotorPosition& counters) override;
    void SetInputPin(int pin, bool on) override { SetInput(pin, on); }
    int SpindleOutput() const override { return SpindleWord(); }

protected:
    void Decode(uint8_t reportId, const TReportReader& report) override;

private:
    void DecodeCommand(const TReportReader& report);
    void DecodeStart(const TReportReader& report);
    void ExpectZeros(const TReportReader& report, int first, int last, const char* what);
    void TakeSequence(const TReportReader& report);
    std::vector<uint8_t> BuildStatus() const;

    // Guarded by LockState().
    std::array<int32_t, AxisCount> FCounters{};
    uint32_t FOutputWord = 0;
    uint16_t FSpindleWord = 0;
    uint8_t FInvertBits = 0;
    uint8_t FPulseWidthId = 0;
    uint8_t FPulsePeriodId = 0;
    int FConfigurations = 0;
    int FStartStage = 0;  // 0 none, 1 after start command 1, 2 after both
    int FMotionReports = 0;
    int FSetPositionReports = 0;
    uint16_t FMotionOutputByte = 0;
    std::vector<uint16_t> FSequences;
    uint16_t FInputs = 0;
    int16_t FHandwheel = 0;
    int FNotReadyCount = 0;
    TNotReady FNotReadyKind = TNotReady::Flag;
    bool FAutoStatus = true;
    uint16_t FStatusNumber = 0;  // bytes 0-1: kept by the driver, never interpreted
};

}  // namespace sim
