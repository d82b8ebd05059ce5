// The WiXHC driver: checksummed frames, big-endian status decoding, the
// controller's own re-initialisation and power messages. The frame and
// report layouts are drawn in WixhcDriver.h.

#include "devices/WixhcDriver.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/MessageLog.h"

namespace {

constexpr uint8_t InitCommand = 0x04;
constexpr uint8_t SetPositionCommand = 0xA0;
constexpr uint8_t AxisSetupCommand = 0xCA;
constexpr uint8_t TimingSetupCommand = 0xC8;
constexpr uint8_t InvertCommand = 0xB1;
constexpr uint8_t OutputsCommand = 0xAF;
constexpr uint8_t SpindleCommand = 0xB0;
constexpr uint8_t MotionCommand = 0x69;

constexpr int DataStart = 6;  // first data byte of most commands
constexpr int AxisSetupStride = 4;  // record 3: 03h at 6, 10, ..., 26
constexpr uint8_t AxisSetupValue = 0x03;
constexpr int SpindlePercentByte = 6;
constexpr int SpindleValueByte = 10;
constexpr int MotionBlockStride = 16;  // tick blocks at 1, 17, 33
constexpr int MotionBlockHeader = 4;  // 69h 00 00 00

// Record 4's bytes: offset, value.
constexpr std::array<std::pair<int, uint8_t>, 5> TimingSetup = {
    {{6, 0xDF}, {18, 0x10}, {19, 0x32}, {26, 0x07}, {27, 0x80}}};

// Connect waits this long before each initialisation record.
constexpr double InitRecordGapMs = 1.0;

constexpr std::string_view PowerConnectedText = "Power supply connected to the controller!";
constexpr std::string_view PowerMissingText = "Please connect the power supply to the controller!";

uint8_t Flags(const TDeviceStatus& record) { return record.Raw[TDevWiXHC::FlagsByte]; }

}  // namespace

TDevWiXHC::TDevWiXHC(int historyCapacity) : TBaseDevice(Family, historyCapacity) {}

bool TDevWiXHC::SendFrame(TFrame& frame)
{
    TLockGuard lock(FSendLock);
    frame.SetLength(FrameLength);
    frame.PutU8(0, FSequence.NextSkipping(AvoidedSequence));
    uint8_t sum = 0;
    for (int i = 0; i < ChecksumByte; ++i)
        sum = uint8_t(sum + frame.At(i));
    frame.PutU8(ChecksumByte, sum);
    return DeviceSendReport(frame.Report());
}

void TDevWiXHC::SendInitialisation()
{
    FLastInitialisation.store(GetClock().Now());
    TFrame init;
    init.PutU8(1, InitCommand);
    TFrame zeroPosition;
    zeroPosition.PutU8(1, SetPositionCommand);
    TFrame axisSetup;
    axisSetup.PutU8(1, AxisSetupCommand);
    for (int axis = 0; axis < MotorAxisCount; ++axis)
        axisSetup.PutU8(DataStart + axis * AxisSetupStride, AxisSetupValue);
    TFrame timingSetup;
    timingSetup.PutU8(1, TimingSetupCommand);
    for (const auto& [offset, value] : TimingSetup)
        timingSetup.PutU8(offset, value);

    for (TFrame* frame : {&init, &zeroPosition, &axisSetup, &timingSetup}) {
        GetClock().SleepMs(InitRecordGapMs);
        SendFrame(*frame);
    }

    TFrame invert;
    invert.PutU8(1, InvertCommand);
    invert.PutU16(DataStart, InvertBits());
    SendFrame(invert);
}

bool TDevWiXHC::ConnectBoard(const TConnectSettings& settings)
{
    // One transfer: no other frame of this driver falls between the records.
    TLockGuard lock(FSendLock);
    // A new connection starts without the previous controller's records.
    FHistory.Clear();
    {
        TLockGuard known(FKnownLock);
        FHasLastKnown = false;
    }
    FQueueEnd.store(0);
    FRequestPending.store(false);
    FConnectionState.store(wixConnecting);
    SendInitialisation();
    FConnectionState.store(wixConnected);
    return true;
}

void TDevWiXHC::Reinitialise(const TMotorPosition* lastKnown)
{
    TLockGuard lock(FSendLock);
    SendInitialisation();
    if (lastKnown == nullptr) {
        // Nothing known yet: the fresh connection's restore of the saved position.
        FConnectionState.store(wixConnected);
        return;
    }
    SetPosition(*lastKnown);
    FConnectionState.store(wixReady);
}

bool TDevWiXHC::MotionQueued() const { return GetClock().Now() < FQueueEnd.load(); }

bool TDevWiXHC::Disconnect()
{
    FHistory.Clear();
    return true;
}

bool TDevWiXHC::SetPosition(const TMotorPosition& position)
{
    {
        TLockGuard known(FKnownLock);
        FKnownBase = position;
        FStepsSinceKnown = {};
        FHasLastKnown = true;
    }
    TFrame frame;
    frame.PutU8(1, SetPositionCommand);
    for (int axis = 0; axis < MotorAxisCount; ++axis)
        frame.PutI32(DataStart + 4 * axis, position[size_t(axis)]);
    SendFrame(frame);
    return true;
}

// Outputs and the spindle go out as they change; the poll has nothing to send.
bool TDevWiXHC::Poll() { return true; }

// The word is changed and sent under the send lock, so two threads setting
// outputs at once cannot leave the controller with the older word.
bool TDevWiXHC::SetOutput(int pin, bool on)
{
    TLockGuard lock(FSendLock);
    if (!FOutputs.Set(pin, on))
        return false;
    TFrame frame;
    frame.PutU8(1, OutputsCommand);
    frame.PutU16(DataStart, uint16_t(~FOutputs.Word()));
    return SendFrame(frame);
}

// Both scalings in 64 bits: value × 65535 passes 2^31 from 32,769 on.
bool TDevWiXHC::SetSpindlePwm(int value)
{
    TLockGuard lock(FSendLock);
    FSpindle.Set(value);
    TFrame frame;
    frame.PutU8(1, SpindleCommand);
    frame.PutU8(SpindlePercentByte, uint8_t(ScaleSpindleValue(value, SpindlePercentScale)));
    frame.PutU16(SpindleValueByte, uint16_t(FSpindle.Scaled()));
    return SendFrame(frame);
}

bool TDevWiXHC::EndOfMotion() { return true; }

bool TDevWiXHC::IsEmergencyStop()
{
    TDeviceStatus newest;
    return FHistory.GetNewest(newest) && (Flags(newest) & FlagPowerMissing) != 0;
}

// Ticks 0..2; a packet of fewer ticks sends zero blocks for the rest.
bool TDevWiXHC::SendMotion(const TPacketTicks& ticks, int count)
{
    const int used = std::clamp(count, 0, Family.Packet.TicksPerPacket);
    // The controller runs its queue one packet period after another: this
    // packet is done one period after the later of now and the queue's end.
    TClock& clock = GetClock();
    const int64_t now = clock.Now();
    const int64_t period = clock.MsToTicks(Family.Packet.PeriodMs);
    int64_t end = FQueueEnd.load();
    while (!FQueueEnd.compare_exchange_weak(end, std::max(end, now) + period)) {
    }
    {
        TLockGuard known(FKnownLock);
        for (int t = 0; t < used; ++t)
            for (size_t axis = 0; axis < FStepsSinceKnown.size(); ++axis)
                FStepsSinceKnown[axis] += ticks[size_t(t)].Steps[axis];
    }
    TFrame frame;
    for (int t = 0; t < Family.Packet.TicksPerPacket; ++t) {
        const int block = 1 + t * MotionBlockStride;
        frame.PutU8(block, MotionCommand);
        for (int axis = 0; axis < MotorAxisCount && t < used; ++axis)
            frame.PutI16(block + MotionBlockHeader + 2 * axis, ticks[size_t(t)].Steps[size_t(axis)]);
    }
    return SendFrame(frame);
}

// Reports longer than a status, or too short to hold one (missing bytes would
// read as positions 0 and could complete the connection), never get here.
bool TDevWiXHC::ReadStatus(TStatusReport& status)
{
    TDeviceStatus& candidate = status.Record;
    const uint16_t kept = status.Bytes.U16BE(KeptWord);
    std::memcpy(candidate.Raw.data() + KeptWord, &kept, sizeof(kept));
    // An uninitialised controller's counters mean nothing: its record keeps
    // the previous record's position.
    if ((Flags(candidate) & FlagInitialised) == 0 && status.HasPrevious)
        candidate.Position = status.Previous.Position;
    return true;
}

TStatusChange TDevWiXHC::StatusRules(const TStatusReport& status)
{
    const bool hasPrevious = status.HasPrevious;
    const uint8_t flags = Flags(status.Record);
    const uint8_t previousFlags = hasPrevious ? Flags(status.Previous) : 0;
    const bool initialised = (flags & FlagInitialised) != 0;
    const bool flagsChanged = !hasPrevious || flags != previousFlags;
    TMotorPosition lastKnown{};
    bool hasLastKnown = false;
    {
        TLockGuard known(FKnownLock);
        if (initialised && !MotionQueued()) {
            FKnownBase = status.Record.Position;
            FStepsSinceKnown = {};
            FHasLastKnown = true;
        }
        for (size_t axis = 0; axis < lastKnown.size(); ++axis)
            lastKnown[axis] = int32_t(FKnownBase[axis] + FStepsSinceKnown[axis]);
        hasLastKnown = FHasLastKnown;
    }

    // Initialised again on every report that says it is not (and when it asks
    // for it), at most once per gap, and only once its queue has run out.
    if ((flags & FlagReinitialise) != 0 && (!hasPrevious || (previousFlags & FlagReinitialise) == 0))
        FRequestPending.store(true);
    if (!initialised || FRequestPending.load()) {
        TClock& clock = GetClock();
        const int64_t sinceLast = clock.Now() - FLastInitialisation.load();
        if (sinceLast >= clock.MsToTicks(ReinitialiseGapMs) && !MotionQueued()) {
            FRequestPending.store(false);
            Reinitialise(hasLastKnown ? &lastKnown : nullptr);
        }
    }

    if (!hasPrevious || ((flags ^ previousFlags) & FlagPowerMissing) != 0) {
        if (flags & FlagPowerMissing)
            DeviceLogMessage(PowerMissingText, lkError, true);
        else
            DeviceLogMessage(PowerConnectedText, lkInformation, true);
    }

    if (FConnectionState.load() == wixConnected) {
        if (AllZero(status.Record.Position))
            RestoreSavedPosition();
        else
            FConnectionState.store(wixReady);
    }

    // The changes are reported in the restore phase too: an emergency stop
    // must be handled however the positions stand.
    return {status.Change.Positions, status.Change.Inputs || flagsChanged};
}
