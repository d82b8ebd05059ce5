#pragma once
// A simulated STB5100 board of either variant: plain, or masked with a test
// masking table. It reads each 64-byte report by its kind byte as the board
// would (see devices/Stb5100Driver.h for the layouts), answers the opening
// report with 62h (plain) or 90h (masked), or not at all, and answers status
// requests with status reports, masked when the board is.
//
// State: five step counters X..B (set by the set-position report, moved by
// every motion tick as direction bit and magnitude give it), the control
// flags and spindle byte, the inversion bytes and scale values of the last
// set-up, the direction bits of every tick read, and the kinds of the
// reports read. Input pins are set by the test (pin n of 1..24).
//
// Anything the board would reject or misread is recorded with Fail: a report
// id other than 0, a length other than 64, an unknown kind, a fixed byte
// that differs from the board's, more than 200 steps in a tick, a masked report to a plain board and so on.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "SimFamilyBoard.h"
#include "devices/Stb5100Driver.h"

namespace sim {

class TSimHidBackend;

class TSimSTB5100 final : public TBoardSimulator, public ISimFamilyBoard
{
public:
    static constexpr uint16_t VendorId = 0x3698;
    static constexpr uint16_t ProductId = 0x0107;
    static constexpr int ReportLength = 64;
    static constexpr int AxisCount = 5;
    static constexpr uint16_t InputReportLength = ReportLength;
    static constexpr uint16_t OutputReportLength = ReportLength + 1;

    enum class TVariant
    {
        Plain,
        Masked,
    };

    // The masking table of the simulated masked board; a test value, not the
    // real board's.
    static const TSTB5100Protocol& TestProtocol();

    explicit TSimSTB5100(TVariant variant = TVariant::Plain);

    void PlugInto(TSimHidBackend& backend, const std::string& path);

    // ---- the board's state
    std::array<int32_t, AxisCount> Counters() const;
    uint32_t ControlFlags() const;
    uint8_t SpindleByte() const;
    uint8_t DirectionInvert() const;
    uint8_t StepInvert() const;
    std::array<uint16_t, AxisCount> Scale() const;
    bool Opened() const;  // the opening report was read
    int Configurations() const;  // control reports of kind 63h
    int StatusRequests() const;
    int MotionReports() const;
    std::vector<uint8_t> Kinds() const;  // kind byte of every report read (unmasked)
    std::vector<uint8_t> TickDirections() const;  // direction byte of every tick read
    // The last report read of a kind, unmasked; empty when none came.
    std::vector<uint8_t> LastOfKind(uint8_t kind) const;

    // ---- what the board does
    void SetVariant(TVariant variant);
    void SetAnswerOpening(bool on);  // off: the opening report goes unanswered
    void SetCounters(const std::array<int32_t, AxisCount>& counters);
    void SetInput(int pin, bool on);
    void SetAutoStatus(bool on) override;  // answer every status request (default on)
    // The status report as the board means it (plain) and as it sends it.
    std::vector<uint8_t> PlainStatus() const;
    std::vector<uint8_t> StatusReport() const;
    void SendStatus() override;

    // ---- the tests common to all drivers (ISimFamilyBoard)
    TBoardSimulator& Board() override { return *this; }
    TMotorPosition AxisCounters() const override;
    void SetAxisCounters(const TMotorPosition& counters) override;
    void SetInputPin(int pin, bool on) override { SetInput(pin, on); }
    int SpindleOutput() const override { return SpindleByte(); }
    // The answer to the opening report, as the board sends it.
    std::vector<uint8_t> OpeningAnswer() const;

protected:
    void Decode(uint8_t reportId, const TReportReader& report) override;

private:
    using TReport = std::array<uint8_t, 64>;
    // Every byte is the fixed value given, or 0, except in the variable
    // ranges [first, last].
    void ExpectLayout(const TReport& report, std::initializer_list<std::pair<int, uint8_t>> fixed,
                      std::initializer_list<std::pair<int, int>> variable, const char* what);
    void DecodeMotion(const TReport& report);

    // Guarded by LockState().
    TVariant FVariant;
    bool FAnswerOpening = true;
    bool FAutoStatus = true;
    bool FOpened = false;
    std::array<int32_t, AxisCount> FCounters{};
    uint32_t FControlFlags = 0;
    uint8_t FSpindle = 0;
    uint8_t FDirInvert = 0;
    uint8_t FStepInvert = 0;
    std::array<uint16_t, AxisCount> FScale{};
    int FConfigurations = 0;
    int FStatusRequests = 0;
    int FMotionReports = 0;
    std::vector<uint8_t> FKinds;
    std::vector<uint8_t> FTickDirections;
    std::array<std::vector<uint8_t>, 256> FLastOfKind;
    uint32_t FInputs = 0;  // bit n-1 = pin n
    uint8_t FStatusNumber = 0;
};

// The tests common to all drivers give the driver the test tables.
template <>
struct TTestDriver<TDevSTB5100>
{
    static std::unique_ptr<TBaseDevice> Make(int historyCapacity)
    {
        return std::make_unique<TDevSTB5100>(&TSimSTB5100::TestProtocol(), nullptr, historyCapacity);
    }
};

}  // namespace sim
