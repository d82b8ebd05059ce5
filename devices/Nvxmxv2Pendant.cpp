// The NVxMxV2 pendant: selector fields, selection frames, keys and display.
// The pendant kinds, the display record and the lock rules are drawn in
// Nvxmxv2Pendant.h.

#include "devices/Nvxmxv2Pendant.h"

#include <cmath>

#include "devices/Driver.h"
#include "devices/Nvxmxv2Driver.h"
#include "devices/ReportCodec.h"

namespace {

// Items of the C9 command that the selection uses.
constexpr uint8_t ItemAxis = 0x25;
// Items 26 and 27 carry the step and the on/off switch; an empty or partial selection sends only
// the items whose part changed.
constexpr uint8_t ItemStep = 0x26;
constexpr uint8_t ItemOnOff = 0x27;

// Step codes the board knows: one count, six counts, 64 counts per detent.
constexpr uint32_t StepCodeSmall = 1;
// Also the codes NVStepCode gives for NV MPG steps 1 and 2; any other step gives the one-count
// code.
constexpr uint32_t StepCodeMiddle = 6;
constexpr uint32_t StepCodeLarge = 64;

// The E-stop button of a standard pendant is input pin 0.
constexpr uint32_t EmergencyStopBit = 1u;
constexpr int AxisLimit = 6;  // selections 0..5 are X..C
constexpr int StepCount = 3;  // NV MPG steps 0, 1, 2
constexpr double DisplayScale = 1000.0;  // coordinates shown in thousandths

struct TBoardLayout
{
    uint8_t BoardType;
    TPendantLayout Layout;
};
constexpr std::array<TBoardLayout, 4> BoardLayouts = {{
    {0, {6, 2, 13}},
    {4, {6, 2, 17}},
    {8, {4, 2, 11}},
    {9, {4, 2, 7}},
}};
// The layout the driver starts with is board type 4's.
constexpr TPendantLayout InitialLayout = {6, 2, 17};

// Packs the three layout fields into one word so FLayout can be stored and loaded atomically
// without the pendant lock; each field must fit in 8 bits. Example: {6, 2, 17} packs to 6 | 2 << 8
// | 17 << 16 = 1114630, and UnpackLayout reverses it.
uint32_t PackLayout(const TPendantLayout& layout)
{
    return uint32_t(layout.AxisWidth) | (uint32_t(layout.StepWidth) << 8) | (uint32_t(layout.AxisLowestBit) << 16);
}

TPendantLayout UnpackLayout(uint32_t packed)
{
    return {int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF)};
}

// Returns 0 for a field starting past bit 31 or of no width, so the shift below never reaches 32;
// a width of 32 or more takes every bit from lowestBit up.
uint32_t FieldOf(uint32_t inputs, int lowestBit, int width)
{
    if (lowestBit >= 32 || width <= 0)
        return 0;
    const uint32_t mask = width >= 32 ? ~0u : (1u << width) - 1u;
    return (inputs >> lowestBit) & mask;
}

uint32_t NVStepCode(uint8_t step) { return step == 1 ? StepCodeMiddle : step == 2 ? StepCodeLarge : StepCodeSmall; }

bool IsAxis(uint8_t axis) { return axis < AxisLimit; }

// The constant bytes of every display record, with the selection "none, 0".
constexpr std::array<uint8_t, 5> DisplayHead = {0xAC, 0x36, 0x00, 0x5A, 0x5A};
constexpr std::array<uint8_t, 4> DisplayMiddle = {0x64, 0x64, 0x64, 0x00};
constexpr std::array<uint8_t, 12> DisplayTail = {0x00, 0x00, 0x00, 0xCC, 0xCC, 0xCC,
                                                 0xCC, 0x0F, 0x00, 0x00, 0x00, 0xCC};
constexpr int DisplayCoords = 5;
constexpr int DisplayInputByte = 30;
constexpr int DisplayRpm = 32;
constexpr int DisplaySpindleOn = 36;
constexpr int DisplayMiddleAt = 37;
constexpr int DisplayTailAt = 44;

}  // namespace

// An unknown board type returns false and leaves layout untouched, so SetBoardType keeps the
// layout already in use.
bool PendantLayoutOf(uint8_t boardType, TPendantLayout& layout)
{
    for (const TBoardLayout& entry : BoardLayouts)
        if (entry.BoardType == boardType) {
            layout = entry.Layout;
            return true;
        }
    return false;
}

// An empty selection gives no data. With the axis part, a selected axis gives the optional
// switch-on item before the axis item, and no axis gives the switch-off item alone. The first
// item's C9 is left out, as TTaggedItems does, because it is the frame's command byte.
std::vector<uint8_t> SelectionItems(const TPendantSelection& selection)
{
    TTaggedItems items;
    if (selection.AxisPart) {
        if (selection.AxisSelected) {
            if (selection.Enable)
                items.Item(ItemOnOff).U8(1);
            items.Item(ItemAxis).U8(selection.Axis);
        } else {
            items.Item(ItemOnOff).U8(0);
        }
    }
    if (selection.StepPart)
        items.Item(ItemStep).U32(0).U32(selection.StepCode);
    return items.Data();
}

// FLastDisplay starts as the record with no axis and step 0, so the first UpdateDisplay sends the
// selection and display only where they differ from that.
TNVxMxV2Pendant::TNVxMxV2Pendant(TDevNVxMxV2& driver)
    : FDriver(driver), FMode(TConnectSettings{}.DeviceMode), FLayout(PackLayout(InitialLayout)),
      FLastDisplay(InitialDisplay())
{}

// Called from ReadStatus when a DD 01 item arrives; later Fields calls read the new layout.
void TNVxMxV2Pendant::SetBoardType(uint8_t boardType)
{
    TPendantLayout layout;
    if (PendantLayoutOf(boardType, layout))
        FLayout.store(PackLayout(layout));
}

TPendantLayout TNVxMxV2Pendant::Layout() const { return UnpackLayout(FLayout.load()); }

// The step field lies directly above the axis field. Example with {6, 2, 17}: axis is bits 17-22,
// step bits 23-24. The E-stop counts only in the two E-stop modes.
THandwheelFields TNVxMxV2Pendant::Fields(uint32_t inputs, int mode) const
{
    const TPendantLayout layout = Layout();
    THandwheelFields fields;
    fields.Axis = FieldOf(inputs, layout.AxisLowestBit, layout.AxisWidth);
    fields.Step = FieldOf(inputs, layout.AxisLowestBit + layout.AxisWidth, layout.StepWidth);
    fields.EmergencyStop = mode != NVModeStdNoEStop && (inputs & EmergencyStopBit) != 0;
    return fields;
}

// Called from StatusRules with the previous record's inputs (0 when there is none); nothing is
// sent unless one of the three fields changed.
void TNVxMxV2Pendant::StandardReport(uint32_t oldInputs, uint32_t newInputs)
{
    const int mode = Mode();
    const THandwheelFields before = Fields(oldInputs, mode);
    const THandwheelFields after = Fields(newInputs, mode);
    if (before == after)
        return;

    // Called with no lock held: the stop takes the run and jog locks.
    if (!before.EmergencyStop && after.EmergencyStop)
        DeviceEmergencyStop();
    else if (before.EmergencyStop && !after.EmergencyStop)
        FDriver.SendFrame(TDevNVxMxV2::CmdReleased, {});

    TPendantSelection selection;
    // An E-stop change resends the axis, switched on again when an axis is held, so releasing the
    // stop restores the pendant's selection.
    selection.AxisPart = before.Axis != after.Axis || before.EmergencyStop != after.EmergencyStop;
    selection.AxisSelected = after.Axis != 0;
    for (int bit = 0; bit < AxisLimit; ++bit)
        if ((after.Axis >> bit) & 1u) {
            selection.Axis = uint8_t(bit);
            break;
        }
    // Example: axis field 0 before and 000100 after gives items 27 01 and 25 02, the lowest set
    // bit being axis 2.
    selection.Enable = before.Axis == 0 || before.EmergencyStop != after.EmergencyStop;
    selection.StepPart = before.Step != after.Step;
    // Bit 0 wins over bit 1 when both are set; neither gives the one-count code.
    selection.StepCode = (after.Step & 1u) ? StepCodeMiddle : (after.Step & 2u) ? StepCodeLarge : StepCodeSmall;
    if (!selection.Empty())
        FDriver.SendFrame(TDevNVxMxV2::CmdConfigure, SelectionItems(selection));
}

void TNVxMxV2Pendant::Key(uint8_t code)
{
    uint8_t axis;
    {
        TLockGuard lock(FLock);
        switch (code) {
        case keyPreviousAxis:
            // Axes 1..5 step down; 0 wraps to 255, and any value from 129 up becomes axis 5.
            FSelectedAxis = FSelectedAxis < 129 ? uint8_t(FSelectedAxis - 1) : uint8_t(AxisLimit - 1);
            break;
        case keyNextAxis:
            // Axis 5 and values up to 126 become NoAxis; other values step up, 255 wrapping to 0.
            FSelectedAxis = FSelectedAxis >= 5 && FSelectedAxis <= 126 ? NoAxis : uint8_t(FSelectedAxis + 1);
            break;
        case keyNextStep:
            FSelectedStep = FSelectedStep >= StepCount - 1 ? uint8_t(0) : uint8_t(FSelectedStep + 1);
            break;
        default: break;
        }
        // The axis is copied under the lock so the action below uses the selection this key left,
        // even if another key arrives meanwhile.
        axis = FSelectedAxis;
    }

    // The actions run with no lock of the driver held (see the header).
    switch (code) {
    case keyStart: DeviceStart(); break;
    case keySpindle: DeviceToggleSpindle(); break;
    case keyGotoZero:
        if (IsAxis(axis))
            DeviceGotoAxisZero(axis);
        break;
    case keyZero:
        if (IsAxis(axis))
            DeviceZeroAxis(axis);
        break;
    case keyDivide:
        if (IsAxis(axis))
            DeviceDivideAxis(axis, 2);
        break;
    case keyEmergencyStop: DeviceEmergencyStop(); break;
    default: break;
    }
    // Runs after every key, unknown codes included, so a selection change reaches the board and
    // the display at once.
    UpdateDisplay();
}

TNVxMxV2Pendant::TDisplayValues TNVxMxV2Pendant::ReadDisplayValues()
{
    TDisplayValues values;
    DeviceGetDisplayCoords(values.Coords);
    values.InputPin = DeviceGetInputPin(DisplayInputPin);
    values.SpindleRpm = DeviceGetSpindleRpm();
    values.SpindleOn = DeviceIsSpindleOn();
    return values;
}

// Coordinates are scaled to thousandths and truncated, e.g. 12.3456 becomes 12345; the remaining
// fields are written at their fixed offsets.
TNVxMxV2Pendant::TDisplay TNVxMxV2Pendant::BuildDisplay(const TDisplayValues& values, uint8_t axis, uint8_t step)
{
    TReportBuilder<DisplayLength> record(DisplayLength);
    record.Bytes(DisplayHead);
    for (double coord : values.Coords)
        record.I32(TruncateToI32(coord * DisplayScale));
    record.PutU8(DisplayInputByte, values.InputPin ? 1 : 0);
    record.PutU32(DisplayRpm, uint32_t(values.SpindleRpm));
    record.PutU8(DisplaySpindleOn, values.SpindleOn ? 1 : 0);
    // Seek moves the write position to the offset so the middle and tail bytes land at their fixed
    // places.
    record.Seek(DisplayMiddleAt);
    record.Bytes(DisplayMiddle);
    record.PutU8(DisplayAxisByte, axis);
    record.PutU8(DisplayStepByte, step);
    record.Seek(DisplayTailAt);
    record.Bytes(DisplayTail);
    TDisplay display{};
    std::copy_n(record.Report().begin(), DisplayLength, display.begin());
    return display;
}

TNVxMxV2Pendant::TDisplay TNVxMxV2Pendant::InitialDisplay() { return BuildDisplay({}, NoAxis, 0); }

void TNVxMxV2Pendant::UpdateDisplay()
{
    // The program's values are read before the lock: the queries take locks
    // of the machine layer, which must never wait behind the pendant.
    const TDisplayValues values = ReadDisplayValues();

    TLockGuard lock(FLock);
    const uint8_t shownAxis = FLastDisplay[DisplayAxisByte];
    const uint8_t shownStep = FLastDisplay[DisplayStepByte];
    TPendantSelection selection;
    // The shown selection is read from the last record sent, so only the parts that differ from
    // what the pendant shows are sent.
    selection.AxisPart = shownAxis != FSelectedAxis;
    selection.AxisSelected = IsAxis(FSelectedAxis);
    selection.Axis = FSelectedAxis;
    // Switch-on is sent only when the pendant showed no axis before.
    selection.Enable = shownAxis >= AxisLimit;
    selection.StepPart = shownStep != FSelectedStep;
    selection.StepCode = NVStepCode(FSelectedStep);
    if (!selection.Empty())
        FDriver.SendFrame(TDevNVxMxV2::CmdConfigure, SelectionItems(selection));

    const TDisplay display = BuildDisplay(values, FSelectedAxis, FSelectedStep);
    // FLastDisplay changes only after a record is sent, so an unchanged record costs no frame.
    if (display == FLastDisplay)
        return;
    FDriver.SendFrame(TDevNVxMxV2::CmdMotion, display);
    FLastDisplay = display;
}

uint8_t TNVxMxV2Pendant::SelectedAxis() const
{
    TLockGuard lock(FLock);
    return FSelectedAxis;
}

uint8_t TNVxMxV2Pendant::SelectedStep() const
{
    TLockGuard lock(FLock);
    return FSelectedStep;
}

TNVxMxV2Pendant::TDisplay TNVxMxV2Pendant::LastDisplay() const
{
    TLockGuard lock(FLock);
    return FLastDisplay;
}

// The last display is kept, so the next UpdateDisplay sends whatever the reset changed.
void TNVxMxV2Pendant::ResetSelection()
{
    TLockGuard lock(FLock);
    FSelectedAxis = NoAxis;
    FSelectedStep = 0;
}
