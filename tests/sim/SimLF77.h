#pragma once
// A simulated LF77 board: it checks every report the driver writes against
// the board's tables (here the test tables of TestProtocol, see
// devices/Lf77Driver.h) and answers with 64-byte status reports of tagged
// items: C0..C5 positions, E0 inputs, F0 and F1 values.
//
// The board's fixed motion report carries no steps, so the simulated board
// counts motion reports and leaves its positions where the test sets them.
//
// Anything the board would reject is recorded with Fail: a report id other
// than 40h or 01h, an initialisation report out of table order, a report 01h
// that is neither the next poll report nor the motion report.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "SimFamilyBoard.h"
#include "devices/Lf77Driver.h"

namespace sim {

class TSimHidBackend;

class TSimLF77 final : public TBoardSimulator
{
public:
    static constexpr uint16_t VendorId = 0x0483;
    static constexpr uint16_t ProductId = 0x5750;
    static constexpr int StatusLength = 64;
    static constexpr uint16_t InputReportLength = StatusLength;
    static constexpr uint16_t OutputReportLength = MaxReportPayload + 1;

    // Test tables: every row different, so a row sent twice or out of order shows.
    static const TLF77Protocol& TestProtocol();

    TSimLF77();

    void PlugInto(TSimHidBackend& backend, const std::string& path);

    // ---- the board's state
    int InitialisationReports() const;  // rows read in order since the last row 0
    bool Initialised() const;  // all 43 rows in order
    int PollSets() const;  // complete sets of the 4 poll reports
    int MotionReports() const;

    // ---- what the board reports
    void SetPositions(const std::array<int32_t, 6>& positions);
    void SetInputs(uint16_t pins);
    void SetAutoStatus(bool on);  // answer every report read (default on)
    // The status report as the board sends it: all six positions, the inputs
    // and the F0/F1 values as items, zeros after them.
    std::vector<uint8_t> StatusReport() const;
    void SendStatus();
    // A report of the given items ([size][type][value]), padded to 64 bytes.
    static std::vector<uint8_t> Items(std::initializer_list<uint8_t> bytes);

protected:
    void Decode(uint8_t reportId, const TReportReader& report) override;

private:
    // Guarded by LockState().
    int FInitRows = 0;
    bool FInitialised = false;
    int FPollIndex = 0;
    int FPollSets = 0;
    int FMotionReports = 0;
    std::array<int32_t, 6> FPositions{};
    uint16_t FInputs = 0;
    bool FAutoStatus = true;
    uint16_t FStatusNumber = 0;
};

// The LF77 board as the tests common to all drivers see it (ISimFamilyBoard). Its
// fixed protocol carries no steps, outputs or spindle value: the counters are
// what the test sets, and the spindle output always reads 0.
class TSimLF77Board final : public ISimFamilyBoard
{
public:
    TBoardSimulator& Board() override { return FBoard; }
    TSimLF77& LF77() { return FBoard; }
    TMotorPosition AxisCounters() const override;
    void SetAxisCounters(const TMotorPosition& counters) override;
    void SetInputPin(int pin, bool on) override;  // pins 1..16
    int SpindleOutput() const override { return 0; }
    void SendStatus() override { FBoard.SendStatus(); }
    void SetAutoStatus(bool on) override { FBoard.SetAutoStatus(on); }

private:
    TSimLF77 FBoard;
    mutable std::mutex FLock;
    TMotorPosition FCounters{};  // guarded by FLock
    uint16_t FInputs = 0;  // guarded by FLock
};

// The conformance suite makes the driver with the simulated board's tables.
template <>
struct TTestDriver<TDevLF77>
{
    static std::unique_ptr<TBaseDevice> Make(int historyCapacity)
    {
        return std::make_unique<TDevLF77>(&TSimLF77::TestProtocol(), historyCapacity);
    }
};

}  // namespace sim
