#pragma once
// A simulated NVxMxV2 board with its pendant: it reassembles the driver's
// frames report by report (see devices/Nvxmxv2Driver.h), decodes commands
// and C9 items, keeps the board's state, answers the device-information
// request (or stays silent), answers polls with a status report and carries
// injected pendant keys in it.
//
// Checked on the way (Fail): report id 0, the 8-bit sequence running on by
// one over every report, byte 0 of each report matching the data it carries,
// zeros after a report's own bytes, every C9 item known with its length, and
// no tick beyond a motion packet's count carrying steps.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "SimFamilyBoard.h"

namespace sim {

class TSimHidBackend;

// One frame as the board read it.
struct TSimFrame
{
    uint8_t Command = 0;
    std::vector<uint8_t> Data;
    int Reports = 0;
};

// One C9 item: its prefix (C9 or DE), tag and value bytes.
struct TSimItem
{
    uint8_t Prefix = 0xC9;
    uint8_t Tag = 0;
    std::vector<uint8_t> Value;

    bool operator==(const TSimItem&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TSimItem& item);

class TSimNVxMxV2 final : public TBoardSimulator, public ISimFamilyBoard
{
public:
    static constexpr uint16_t VendorId = 0xC251;
    static constexpr uint16_t ProductId = 0x1234;
    static constexpr int ReportLength = 64;
    static constexpr uint16_t InputReportLength = ReportLength + 1;
    static constexpr uint16_t OutputReportLength = ReportLength + 1;
    static constexpr int DisplayLength = 56;

    TSimNVxMxV2();

    void PlugInto(TSimHidBackend& backend, const std::string& path);

    // ---- the board's state, as decoded so far
    std::vector<TSimFrame> Frames() const;
    std::vector<uint8_t> Commands() const;  // the frames' commands in order
    // The items of a C9 frame's data (a test can decode any frame's data).
    std::vector<TSimItem> Items(const std::vector<uint8_t>& data);
    std::vector<std::vector<TSimItem>> ItemFrames() const;  // the items of every C9 frame read
    std::array<int32_t, 6> Counters() const;
    uint32_t Outputs() const;
    uint32_t SpindleCode() const;
    int Displays() const;  // display records read
    std::array<uint8_t, DisplayLength> LastDisplay() const;
    std::array<int32_t, 6> DisplayCoords() const;  // of the last display record, × 1000

    // ---- what the board reports
    // The answer to DD; silent: no answer at all.
    void SetDeviceInfo(uint8_t boardType, uint16_t wordA, uint16_t wordB);
    void SetSilent(bool silent);
    void SetCounters(const std::array<int32_t, 6>& counters);
    void SetInputs(uint32_t inputs);
    void SetAutoStatus(bool on) override;
    // A pendant key for the next status report (at most four ride in one).
    void QueueKey(uint8_t code);
    std::vector<uint8_t> StatusReport();
    void SendStatus() override;
    // A report with only the device information item (no status item).
    void SendDeviceInfo();

    // The items as the board sends them: a pendant key (CA AC), the device
    // information (DD 01, 18 bytes).
    static std::vector<uint8_t> KeyItem(uint8_t code);
    static std::vector<uint8_t> InfoItem(uint8_t boardType, uint16_t wordA, uint16_t wordB);

    // ---- the face every simulated board shows; the spindle on the board's
    // scale is its speed 0..100, the code inverted
    TBoardSimulator& Board() override { return *this; }
    TMotorPosition AxisCounters() const override { return Counters(); }
    void SetAxisCounters(const TMotorPosition& counters) override { SetCounters(counters); }
    void SetInputPin(int pin, bool on) override;
    int SpindleOutput() const override { return 100 - int(SpindleCode()); }

protected:
    void Decode(uint8_t reportId, const TReportReader& report) override;

private:
    void TakeSequence(uint8_t sequence);
    void HandleFrame(TSimFrame frame);
    void ExpectZeros(const TReportReader& report, int first, const char* what);
    // Byte 0 counts the bytes after byte 1, byte 1 is the board's own report
    // number, byte 2 the length of the item area from byte 3; 64 bytes in all.
    std::vector<uint8_t> FramedReport(const std::vector<uint8_t>& items);

    // Guarded by LockState().
    bool FSequenceSeen = false;
    uint8_t FLastSequence = 0;
    TSimFrame FOpen;  // the frame being reassembled
    size_t FOpenLength = 0;  // its data length
    bool FFrameOpen = false;
    std::vector<TSimFrame> FFrames;
    std::vector<std::vector<TSimItem>> FItemFrames;
    std::array<int32_t, 6> FCounters{};
    uint32_t FOutputs = 0;
    uint32_t FSpindleCode = 100;
    int FDisplays = 0;
    std::array<uint8_t, DisplayLength> FLastDisplay{};
    uint8_t FBoardType = 4;
    uint16_t FWordA = 0;
    uint16_t FWordB = 848;
    bool FSilent = false;
    uint32_t FInputs = 0;
    bool FAutoStatus = true;
    bool FInfoDue = false;
    bool FStatusDue = false;
    std::deque<uint8_t> FKeys;
    uint8_t FStatusSequence = 0;
};

}  // namespace sim
