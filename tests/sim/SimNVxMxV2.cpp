/*
 * Simulates the NVxMxV2 board's receiving side. Decode rebuilds the driver's frames from 64-byte
 * reports: a first report brings the length, the command and up to 60 data bytes, and continuation
 * reports bring the rest. HandleFrame then acts on each whole frame: it adds motion packets to the
 * six counters, keeps display records, splits C9 frames with Items to set outputs and spindle
 * code, and flags status or device-information answers. Decode sends those answers once its lock
 * is released, and FramedReport builds them, numbering the board's own reports.
 */
#include "SimNVxMxV2.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "SimBytes.h"
#include "SimHidBackend.h"

namespace sim {

namespace {

// A first report spends bytes 0-3 on count, sequence, length and command, which leaves 60 data
// bytes; a continuation spends bytes 0-1, which leaves 62.
constexpr int FirstData = 60;
constexpr int ContinuationData = 62;
// A motion packet is its marker, a tick count, then 20 ticks of six int16 step counts: 242 bytes.
constexpr int MotionTicks = 20;
constexpr uint8_t MotionMarker = 0xAB;
constexpr uint8_t DisplayMarker = 0xAC;
// Four 5-byte key items plus the 41 bytes of status items fill exactly the 61 bytes after a status
// report's 3-byte header.
constexpr int KeysPerReport = 4;

// Value lengths of the C9 items the board takes, and of the DE items.
const std::map<uint8_t, int> C9Lengths = {
    {0x15, 4}, {0x16, 4}, {0x17, 8}, {0x1A, 24}, {0x1B, 24}, {0x2E, 24}, {0x21, 6}, {0x22, 4},
    {0x23, 4}, {0x25, 1}, {0x26, 8}, {0x27, 1},  {0x2F, 12}, {0x30, 1},  {0x31, 4}, {0x32, 4},
};
const std::map<uint8_t, int> DELengths = {{0x05, 8}, {0x45, 4}, {0x65, 4}};

}  // namespace

std::ostream& operator<<(std::ostream& out, const TSimItem& item)
{
    out << std::hex << int(item.Prefix) << ' ' << int(item.Tag) << " [";
    for (uint8_t byte : item.Value)
        out << ' ' << int(byte);
    return out << " ]" << std::dec;
}

TSimNVxMxV2::TSimNVxMxV2() : TBoardSimulator(ReportLength) {}

void TSimNVxMxV2::PlugInto(TSimHidBackend& backend, const std::string& path)
{
    PlugBoardInto(*this, backend, path, {VendorId, ProductId, InputReportLength, OutputReportLength});
}

void TSimNVxMxV2::TakeSequence(uint8_t sequence)
{
    // The uint8_t cast accepts 0 after 255. The first report seen sets the starting point.
    if (FSequenceSeen && sequence != uint8_t(FLastSequence + 1))
        Fail("sequence " + std::to_string(sequence) + " after " + std::to_string(FLastSequence));
    FSequenceSeen = true;
    FLastSequence = sequence;
}

void TSimNVxMxV2::ExpectZeros(const TReportReader& report, int first, const char* what)
{
    for (int at = first; at < report.Size(); ++at)
        if (report.U8(at) != 0) {
            Fail(std::string(what) + ": byte " + std::to_string(at) + " beyond the report's own bytes");
            return;
        }
}

void TSimNVxMxV2::Decode(uint8_t reportId, const TReportReader& report)
{
    {
        auto state = LockState();
        if (reportId != 0)
            Fail("report id " + std::to_string(reportId));
        TakeSequence(report.U8(1));
        if (!FFrameOpen) {
            FOpen = TSimFrame{};
            FOpen.Command = report.U8(3);
            // Byte 2 is the data length plus one; the cast wraps, so 0 there stands for 255 data
            // bytes.
            FOpenLength = size_t(uint8_t(report.U8(2) - 1));
            // Example: a 242-byte motion frame has byte 2 = 243 and arrives in four reports
            // carrying 60, 62, 62 and 58 data bytes, whose byte 0 reads 62, 62, 62 and 58.
            const int here = int(std::min(FOpenLength, size_t(FirstData)));
            if (report.U8(0) != here + 2)
                Fail("first report: byte 0 is " + std::to_string(report.U8(0)) + ", data here " + std::to_string(here));
            for (int i = 0; i < here; ++i)
                FOpen.Data.push_back(report.U8(4 + i));
            ExpectZeros(report, 4 + here, "first report");
            FFrameOpen = true;
        } else {
            // Continuation data begins at byte 2, and each continuation takes what the frame still
            // lacks, 62 bytes at most.
            const int here = int(std::min(FOpenLength - FOpen.Data.size(), size_t(ContinuationData)));
            if (report.U8(0) != here)
                Fail("continuation: byte 0 is " + std::to_string(report.U8(0)) + ", data here " + std::to_string(here));
            for (int i = 0; i < here; ++i)
                FOpen.Data.push_back(report.U8(2 + i));
            ExpectZeros(report, 2 + here, "continuation");
        }
        ++FOpen.Reports;
        // A frame with no data (byte 2 = 1) is complete after its first report.
        if (FOpen.Data.size() >= FOpenLength) {
            FFrameOpen = false;
            HandleFrame(std::move(FOpen));
        }
    }
    bool info = false;
    bool status = false;
    {
        auto state = LockState();
        // std::swap reads and clears each flag in one step. SendDeviceInfo and StatusReport lock
        // the state themselves, so they run after the lock is released, with the device info going
        // first when both are due.
        std::swap(info, FInfoDue);
        std::swap(status, FStatusDue);
        status = status && FAutoStatus;
    }
    if (info)
        SendDeviceInfo();
    if (status)
        SendStatus();
}

std::vector<TSimItem> TSimNVxMxV2::Items(const std::vector<uint8_t>& data)
{
    std::vector<TSimItem> items;
    size_t at = 0;
    bool first = true;
    // The first item has no prefix byte and keeps TSimItem's default C9. Each later item begins
    // with its own prefix, C9 or DE, and that prefix picks the length table. Example: 16 00 00 00
    // 00 C9 25 01 gives C9 16 with four bytes and C9 25 with one.
    while (at < data.size()) {
        TSimItem item;
        if (!first) {
            item.Prefix = data[at++];
            if (at >= data.size()) {
                Fail("C9: item cut after its prefix");
                break;
            }
        }
        first = false;
        item.Tag = data[at++];
        const auto& table = item.Prefix == 0xDE ? DELengths : C9Lengths;
        const auto length = table.find(item.Tag);
        // An unknown prefix or tag stops decoding because the next item's position can't be known;
        // the items read so far are still returned.
        if ((item.Prefix != 0xC9 && item.Prefix != 0xDE) || length == table.end()) {
            Fail("C9: unknown item " + std::to_string(item.Prefix) + " " + std::to_string(item.Tag));
            break;
        }
        if (at + size_t(length->second) > data.size()) {
            Fail("C9: item value runs past the frame");
            break;
        }
        item.Value.assign(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + size_t(length->second)));
        at += size_t(length->second);
        items.push_back(std::move(item));
    }
    return items;
}

void TSimNVxMxV2::HandleFrame(TSimFrame frame)
{
    switch (frame.Command) {
    case 0xCA:
        if (!frame.Data.empty() && frame.Data[0] == MotionMarker) {
            if (frame.Data.size() != size_t(2 + MotionTicks * 12)) {
                Fail("motion of " + std::to_string(frame.Data.size()) + " bytes");
                break;
            }
            // Byte 1 counts the ticks in use. All 20 ticks are still added to the counters, and
            // every tick from the count on must carry zeros.
            const int count = frame.Data[1];
            for (int tick = 0; tick < MotionTicks; ++tick)
                for (int axis = 0; axis < 6; ++axis) {
                    const size_t at = size_t(2 + tick * 12 + axis * 2);
                    const int16_t steps = int16_t(frame.Data[at] | (frame.Data[at + 1] << 8));
                    if (tick >= count && steps != 0)
                        Fail("motion: tick " + std::to_string(tick) + " beyond the count " + std::to_string(count) +
                             " carries steps");
                    // As in every counter update, the sum wraps through uint32 rather than
                    // overflowing int32.
                    FCounters[size_t(axis)] = int32_t(uint32_t(FCounters[size_t(axis)]) + uint32_t(int32_t(steps)));
                }
        } else if (frame.Data.size() == size_t(DisplayLength) && frame.Data[0] == DisplayMarker) {
            // A display record is exactly 56 bytes beginning with AC and is copied whole, marker
            // included.
            std::copy(frame.Data.begin(), frame.Data.end(), FLastDisplay.begin());
            ++FDisplays;
        } else {
            Fail("CA frame that is neither motion nor display");
        }
        break;
    case 0xC9: {
        std::vector<TSimItem> items = Items(frame.Data);
        for (const TSimItem& item : items) {
            // DE items inside a C9 frame are kept in FItemFrames but change no state.
            if (item.Prefix != 0xC9)
                continue;
            if (item.Tag == 0x23) {
                // New outputs make a status answer due, just as a DC poll does.
                FOutputs = ReadU32(item.Value, 0);
                FStatusDue = true;
            } else if (item.Tag == 0x16) {
                FSpindleCode = ReadU32(item.Value, 0);
                if (FSpindleCode > 100)
                    Fail("spindle code above 100");
            }
        }
        FItemFrames.push_back(std::move(items));
        break;
    }
    // DC marks a status answer as due and then shares the no-data check of CD, CE, D0 and DD.
    case 0xDC: FStatusDue = true; [[fallthrough]];
    case 0xCD:
    case 0xCE:
    case 0xD0:
    case 0xDD:
        if (!frame.Data.empty())
            Fail("command " + std::to_string(frame.Command) + " with data");
        // A silent board still records the DD frame but sends no device information.
        if (frame.Command == 0xDD && !FSilent)
            FInfoDue = true;
        break;
    case 0xDE:
        if (frame.Data != std::vector<uint8_t>{0xFF})
            Fail("DE without its FF");
        break;
    default: Fail("unknown command " + std::to_string(frame.Command));
    }
    // Every frame is recorded, including those that failed a check or had an unknown command.
    FFrames.push_back(std::move(frame));
}

std::vector<TSimFrame> TSimNVxMxV2::Frames() const
{
    auto state = LockState();
    return FFrames;
}

std::vector<uint8_t> TSimNVxMxV2::Commands() const
{
    auto state = LockState();
    std::vector<uint8_t> commands;
    for (const TSimFrame& frame : FFrames)
        commands.push_back(frame.Command);
    return commands;
}

std::vector<std::vector<TSimItem>> TSimNVxMxV2::ItemFrames() const
{
    auto state = LockState();
    return FItemFrames;
}

std::array<int32_t, 6> TSimNVxMxV2::Counters() const
{
    auto state = LockState();
    return FCounters;
}

uint32_t TSimNVxMxV2::Outputs() const
{
    auto state = LockState();
    return FOutputs;
}

uint32_t TSimNVxMxV2::SpindleCode() const
{
    auto state = LockState();
    return FSpindleCode;
}

int TSimNVxMxV2::Displays() const
{
    auto state = LockState();
    return FDisplays;
}

std::array<uint8_t, TSimNVxMxV2::DisplayLength> TSimNVxMxV2::LastDisplay() const
{
    auto state = LockState();
    return FLastDisplay;
}

std::array<int32_t, 6> TSimNVxMxV2::DisplayCoords() const
{
    auto state = LockState();
    std::array<int32_t, 6> coords{};
    const std::vector<uint8_t> bytes(FLastDisplay.begin(), FLastDisplay.end());
    // The coordinates are six 32-bit values at display bytes 5, 9, ... 25, read from a copy of the
    // last record.
    for (size_t axis = 0; axis < 6; ++axis)
        coords[axis] = int32_t(ReadU32(bytes, 5 + 4 * axis));
    return coords;
}

void TSimNVxMxV2::SetDeviceInfo(uint8_t boardType, uint16_t wordA, uint16_t wordB)
{
    auto state = LockState();
    FBoardType = boardType;
    FWordA = wordA;
    FWordB = wordB;
}

void TSimNVxMxV2::SetSilent(bool silent)
{
    auto state = LockState();
    FSilent = silent;
}

void TSimNVxMxV2::SetCounters(const std::array<int32_t, 6>& counters)
{
    auto state = LockState();
    FCounters = counters;
}

void TSimNVxMxV2::SetInputs(uint32_t inputs)
{
    auto state = LockState();
    FInputs = inputs;
}

void TSimNVxMxV2::SetInputPin(int pin, bool on)
{
    auto state = LockState();
    if (pin >= 0 && pin < 32)
        FInputs = on ? FInputs | (1u << pin) : FInputs & ~(1u << pin);
}

void TSimNVxMxV2::SetAutoStatus(bool on)
{
    auto state = LockState();
    FAutoStatus = on;
}

void TSimNVxMxV2::QueueKey(uint8_t code)
{
    auto state = LockState();
    FKeys.push_back(code);
}

// Pending keys first, then the input word, the status byte and the positions.
std::vector<uint8_t> TSimNVxMxV2::StatusReport()
{
    auto state = LockState();
    std::vector<uint8_t> items;
    // Keys beyond four stay queued, oldest first, for a later status report.
    for (int keys = 0; keys < KeysPerReport && !FKeys.empty(); ++keys) {
        const std::vector<uint8_t> key = KeyItem(FKeys.front());
        items.insert(items.end(), key.begin(), key.end());
        FKeys.pop_front();
    }
    // After the keys come CF 1C with the input word and four zero bytes, CF 1F 00, then CF 20 with
    // six 32-bit counters: 41 bytes in all.
    items.insert(items.end(), {0xCF, 0x1C});
    AppendU32(items, FInputs);
    AppendU32(items, 0);
    items.insert(items.end(), {0xCF, 0x1F, 0x00, 0xCF, 0x20});
    for (int32_t counter : FCounters)
        AppendU32(items, uint32_t(counter));
    return FramedReport(items);
}

std::vector<uint8_t> TSimNVxMxV2::FramedReport(const std::vector<uint8_t>& items)
{
    std::vector<uint8_t> report(ReportLength, 0);
    // Byte 0 is items + 1 because it counts byte 2 as well. The sequence is shared by status and
    // device-information reports and wraps at 256, so callers hold the state lock. Items past 61
    // bytes are cut off.
    report[0] = uint8_t(items.size() + 1);
    report[1] = FStatusSequence++;
    report[2] = uint8_t(items.size());
    std::copy_n(items.begin(), std::min(items.size(), report.size() - 3), report.begin() + 3);
    return report;
}

void TSimNVxMxV2::SendStatus() { Answer(StatusReport()); }

// Five bytes: CA AC, then 02 00, then the key code.
std::vector<uint8_t> TSimNVxMxV2::KeyItem(uint8_t code) { return {0xCA, 0xAC, 0x02, 0x00, code}; }

std::vector<uint8_t> TSimNVxMxV2::InfoItem(uint8_t boardType, uint16_t wordA, uint16_t wordB)
{
    // Eighteen bytes: DD 01 at the start, board type at 10, words A and B low byte first at 11-12
    // and 14-15, and zeros elsewhere.
    std::vector<uint8_t> item(18, 0);
    item[0] = 0xDD;
    item[1] = 0x01;
    item[10] = boardType;
    item[11] = uint8_t(wordA);
    item[12] = uint8_t(wordA >> 8);
    item[14] = uint8_t(wordB);
    item[15] = uint8_t(wordB >> 8);
    return item;
}

void TSimNVxMxV2::SendDeviceInfo()
{
    std::vector<uint8_t> report;
    {
        // FramedReport advances the shared sequence, so it runs under the lock, and the report is
        // sent after the lock is released.
        auto state = LockState();
        report = FramedReport(InfoItem(FBoardType, FWordA, FWordB));
    }
    Answer(std::move(report));
}

}  // namespace sim
