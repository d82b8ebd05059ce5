#pragma once
// What every family's simulated board offers beside TBoardSimulator, so that
// the tests common to all drivers (tests/devices/DriverConformanceTest.cpp)
// can drive any of them the same way: the board's step counters in motor
// channel order, its input pins, the spindle value on its own scale, and one
// status report of its current state on demand.
//
// TSimFamilyBoard is the common base of the family simulators written on it: it
// plugs the board into the simulated HID backend, and with auto status on
// (the default) answers every report it reads with one status report, as the
// boards that stream their status do.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "devices/Driver.h"
#include "devices/StatusHistory.h"

namespace sim {

class TSimHidBackend;

class ISimFamilyBoard
{
public:
    virtual ~ISimFamilyBoard() = default;

    virtual TBoardSimulator& Board() = 0;
    // Six counters X..C; channels the board lacks read 0 and are not set.
    virtual TMotorPosition AxisCounters() const = 0;
    virtual void SetAxisCounters(const TMotorPosition& counters) = 0;
    // Pins outside the board's range are ignored.
    virtual void SetInputPin(int pin, bool on) = 0;
    // The spindle value the board last received, on the board's own scale.
    virtual int SpindleOutput() const = 0;
    // Answers one status report of the current state.
    virtual void SendStatus() = 0;
    // On: every report the board reads is answered with one status report.
    virtual void SetAutoStatus(bool on) = 0;
};

// The USB side of a simulated board: ids and report lengths (each counting
// the id byte, as the backend's descriptors do).
struct TSimUsbInterface
{
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    uint16_t InputReportLength = 0;
    uint16_t OutputReportLength = MaxReportPayload + 1;
};

// Plugs a board into the backend as one interface at path: every report
// written there is read by the board, every answer is queued for the reader.
// The backend must outlive the board's use.
void PlugBoardInto(TBoardSimulator& board, TSimHidBackend& backend, const std::string& path,
                   const TSimUsbInterface& usb);

class TSimFamilyBoard : public TBoardSimulator, public ISimFamilyBoard
{
public:
    explicit TSimFamilyBoard(TSimUsbInterface usb);

    TBoardSimulator& Board() override { return *this; }
    const TSimUsbInterface& Usb() const { return FUsb; }

    // Plugs the board into the backend as one interface at path: every report
    // written there is read by the board, every answer is queued for the
    // reader. The backend must outlive the board's use.
    void PlugInto(TSimHidBackend& backend, const std::string& path);

    void SetAutoStatus(bool on) override;
    // The status report the board would send now.
    std::vector<uint8_t> StatusReport() const;
    void SendStatus() override;

protected:
    void Decode(uint8_t reportId, const TReportReader& report) final;
    // The family's decoder, under LockState().
    virtual void DecodeReport(uint8_t reportId, const TReportReader& report) = 0;
    // The family's status report of the current state, under LockState().
    virtual std::vector<uint8_t> BuildStatus() const = 0;

    // Fails unless every byte from first to last (both included) is zero.
    void ExpectZeros(const TReportReader& report, int first, int last, const std::string& what);

    // Number of status reports sent so far (some boards show it in bytes the
    // driver keeps but never interprets).
    uint16_t StatusNumber() const { return FStatusNumber; }

private:
    const TSimUsbInterface FUsb;
    bool FAutoStatus = true;  // guarded by LockState()
    uint16_t FStatusNumber = 0;  // guarded by LockState()
};

// How the tests common to all drivers make a family's driver: from a history
// capacity, or, for a family whose driver needs its board's protocol tables,
// with the simulated board's test tables (specialised beside that board).
template <class TDriver>
struct TTestDriver
{
    static std::unique_ptr<TBaseDevice> Make(int historyCapacity) { return std::make_unique<TDriver>(historyCapacity); }
};

// Adds steps to a step counter, wrapping at 32 bits as the boards' counters do.
inline int32_t AddSteps(int32_t counter, int32_t steps) { return int32_t(uint32_t(counter) + uint32_t(steps)); }

}  // namespace sim
