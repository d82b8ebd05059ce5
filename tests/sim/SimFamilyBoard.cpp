/*
 * Joins a family board to the simulated HID backend and runs the decode-and-answer path the
 * families share: Decode runs the family's DecodeReport under LockState and, with auto status on,
 * sends one status report for each report read.
 */
#include "SimFamilyBoard.h"

#include "SimHidBackend.h"

namespace sim {

TSimFamilyBoard::TSimFamilyBoard(TSimUsbInterface usb)
    : TBoardSimulator(usb.OutputReportLength > 0 ? usb.OutputReportLength - 1 : 0), FUsb(usb)
{}

void PlugBoardInto(TBoardSimulator& board, TSimHidBackend& backend, const std::string& path,
                   const TSimUsbInterface& usb)
{
    backend.Plug(
        TSimHidBackend::Interface(path, usb.VendorId, usb.ProductId, usb.InputReportLength, usb.OutputReportLength));
    // The board and the backend are captured by reference; the path is copied into the sink.
    backend.SetWriteHandler(path, [&board](const std::vector<uint8_t>& report) { board.ReceiveWithId(report); });
    board.SetAnswerSink([&backend, path](std::vector<uint8_t> report) { backend.QueueInput(path, std::move(report)); });
}

void TSimFamilyBoard::PlugInto(TSimHidBackend& backend, const std::string& path)
{
    PlugBoardInto(*this, backend, path, FUsb);
}

void TSimFamilyBoard::SetAutoStatus(bool on)
{
    auto state = LockState();
    FAutoStatus = on;
}

std::vector<uint8_t> TSimFamilyBoard::StatusReport() const
{
    auto state = LockState();
    return BuildStatus();
}

void TSimFamilyBoard::SendStatus()
{
    std::vector<uint8_t> report;
    {
        auto state = LockState();
        report = BuildStatus();
        // The number goes up after building, so the first status carries 0; Answer runs only after
        // the lock is released.
        ++FStatusNumber;
    }
    Answer(std::move(report));
}

void TSimFamilyBoard::Decode(uint8_t reportId, const TReportReader& report)
{
    bool answer;
    {
        auto state = LockState();
        DecodeReport(reportId, report);
        answer = FAutoStatus;
    }
    if (answer)
        SendStatus();
}

void TSimFamilyBoard::ExpectZeros(const TReportReader& report, int first, int last, const std::string& what)
{
    // Only the first non-zero byte is recorded; a first past last checks nothing.
    for (int offset = first; offset <= last; ++offset)
        if (report.U8(offset) != 0) {
            Fail(what + ": byte " + std::to_string(offset) + " is " + std::to_string(report.U8(offset)) +
                 ", the board expects 0");
            return;
        }
}

}  // namespace sim
