// The LF77 driver: the fixed reports, the tagged status items and the
// software-held position. The layouts are drawn in Lf77Driver.h.

#include "devices/Lf77Driver.h"

#include <algorithm>

#include "devices/ReportCodec.h"
#include "platform/MessageLog.h"

namespace {

// The board's own initialisation, poll and motion reports. Their bytes have
// not been published for this board and cannot be worked out from the
// program's side, so the table is empty: a real board is refused rather than
// sent bytes that are only guessed.
constexpr const TLF77Protocol* LF77BoardTables = nullptr;

constexpr std::string_view TextProtocolUnknown =
    "Leafboy77 EDG381: the board's initialisation, poll and motion reports are not known to this "
    "program, so the board cannot be driven. The connection was refused.";

// Width of an item type's value; 0 for types the board's records do not keep.
int ItemValueSize(uint8_t type)
{
    if (type >= TLF77Status::ItemPositionX && type < TLF77Status::ItemPositionX + MotorAxisCount)
        return 4;
    if (type == TLF77Status::ItemInputs || type == TLF77Status::ItemF0 || type == TLF77Status::ItemF1)
        return 2;
    return 0;
}

// Writes value little-endian into the record's kept bytes.
void PutRaw(TDeviceStatus& record, int offset, uint32_t value, int size)
{
    PutLittleEndian(record.Raw, offset, value, size);
}

// Applies one item's value (at valueOffset in the report) to the record.
void ApplyItem(uint8_t type, const TReportReader& reader, int valueOffset, TDeviceStatus& record)
{
    if (type >= TLF77Status::ItemPositionX && type < TLF77Status::ItemPositionX + MotorAxisCount) {
        const int axis = type - TLF77Status::ItemPositionX;
        record.Position[size_t(axis)] = reader.I32(valueOffset);
        PutRaw(record, TLF77Status::Positions + 4 * axis, reader.U32(valueOffset), 4);
    } else if (type == TLF77Status::ItemInputs) {
        record.Inputs = reader.U16(valueOffset);
        PutRaw(record, TLF77Status::Inputs, record.Inputs, 2);
    } else if (type == TLF77Status::ItemF0) {
        PutRaw(record, TLF77Status::ValueF0, reader.U16(valueOffset), 2);
    } else if (type == TLF77Status::ItemF1) {
        PutRaw(record, TLF77Status::ValueF1, reader.U16(valueOffset), 2);
    }
}

}  // namespace

TDevLF77::TDevLF77(const TLF77Protocol* protocol, int historyCapacity)
    : TBaseDevice(Family, historyCapacity), FProtocol(protocol)
{}

const TLF77Protocol* TDevLF77::BoardProtocol() { return LF77BoardTables; }

bool TDevLF77::ConnectBoard(const TConnectSettings& settings)
{
    // A new connection starts without the previous board's records.
    FHistory.Clear();
    TLockGuard lock(FSendLock);
    FConnectionState.store(lf77Idle);
    const TLF77Protocol* protocol = FProtocol.load();
    if (protocol == nullptr) {
        DeviceLogMessage(TextProtocolUnknown, lkError, true);
        return false;
    }
    for (const auto& row : protocol->Initialisation)
        DeviceSendReport(std::span<const uint8_t>(row.data(), TLF77Protocol::ReportLength), InitialisationReportId);
    FConnectionState.store(lf77Connected);
    return true;
}

bool TDevLF77::Poll()
{
    TLockGuard lock(FSendLock);
    const TLF77Protocol* protocol = FProtocol.load();
    if (protocol == nullptr)
        return false;
    if (FProcessedReports.load() > PollSilentReports)
        for (const auto& report : protocol->Poll)
            DeviceSendReport(report, PollReportId);
    return true;
}

bool TDevLF77::GetOutput(int) { return false; }

// The board's fixed reports carry no outputs: a pin in the range is accepted
// and nothing is kept, so no output reads as on that the board never got.
bool TDevLF77::SetOutput(int pin, bool) { return FOutputs.Contains(pin); }

bool TDevLF77::EndOfMotion() { return true; }

// The board's one motion report, whatever the ticks. Without the board's
// tables nothing goes out and the packet counts as not sent.
bool TDevLF77::SendMotion(const TPacketTicks&, int)
{
    TLockGuard lock(FSendLock);
    const TLF77Protocol* protocol = FProtocol.load();
    if (protocol == nullptr)
        return false;
    DeviceSendReport(protocol->Motion, MotionReportId);
    return true;
}

// The items live in the one 64-byte input report; a longer delivery is not
// walked past it.
bool TDevLF77::ReadStatus(TStatusReport& status)
{
    const TReportReader& reader = status.Bytes;
    TDeviceStatus& candidate = status.Record;  // the newest record, all zero while the history is empty
    for (int offset = 0; offset < reader.Size();) {
        const int size = reader.U8(offset);
        if (size < 2)
            break;
        const uint8_t type = reader.U8(offset + 1);
        const int valueSize = ItemValueSize(type);
        if (valueSize > 0 && valueSize <= size - 2 && reader.Has(offset, size))
            ApplyItem(type, reader, offset + 2, candidate);
        offset += size;
    }
    return true;
}

// Once per connection the saved position becomes the software position.
TStatusChange TDevLF77::StatusRules(const TStatusReport& status)
{
    FProcessedReports.fetch_add(1);
    TStatusChange change = status.Change;
    int32_t connected = lf77Connected;
    if (FConnectionState.compare_exchange_strong(connected, lf77Ready)) {
        RestoreSavedPosition();
        change.Positions = true;
    }
    return change;
}
