// The coordinate panel and its axis rows.

#include "ui/main/FrameCoords.h"

#include <atomic>
#include <cmath>
#include <limits>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "machine/reactions/InputReactions.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"
#include "machine/run/MacroMoves.h"
#include "machine/run/RunStack.h"
#include "platform/MessageLog.h"
#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"
#include "ui/main/FrameWidgets.h"

namespace {

constexpr double MmPerInch = 25.4;
constexpr int ValueFontPixels = 17;  // the value's size while it fits
// This is the smallest size the fitting loop in ShowValueText reaches. A text that is still too
// wide there is set at this size untested.
constexpr int MinValueFontPixels = 8;

const char* const CoordsNotConnectedText = "The device is not connected. The coordinates are not changed.";
const char* const CoordsNotAcceptedText = "The device did not accept the new coordinates.";
const char* const CoordsUnknownText = "The position of the device is not known yet. The coordinates are not changed.";

// The position the change of one axis starts from; false (and said) when
// there is none: the other axes must not be set from zeros.
bool ReadPanelCoordinates(TAxisValues& values, int system)
{
    // Connection is checked first, so a missing board is reported as such and not as an unknown
    // position.
    if (!HidConnected.load()) {
        AddLogMessage(CoordsNotConnectedText, lkError, false);
        return false;
    }
    if (!GetCoordinates(values, system)) {
        AddLogMessage(CoordsUnknownText, lkError, false);
        return false;
    }
    return true;
}

// Sets the coordinates and says so when they did not take: no board, or a
// board that refused them. True when they took.
bool SetPanelCoordinates(const TAxisValues& values, int system)
{
    // This follows the same order as ReadPanelCoordinates. It returns false without writing
    // anything while no board is connected.
    if (!HidConnected.load()) {
        AddLogMessage(CoordsNotConnectedText, lkError, false);
        return false;
    }
    if (!SetCoordinates(values, system)) {
        AddLogMessage(CoordsNotAcceptedText, lkError, false);
        return false;
    }
    return true;
}
constexpr int StripHeight = 26;
constexpr int BottomStripHeight = 74;

// Written by the GUI thread only, read by the pendants' threads.
std::atomic<int> ShownSystem{csWork};
std::atomic<bool> ShownInch{false};

// The value of an axis as shown: steps / pulses per mm, in inches when asked.
double AxisValue(int32_t steps, int axis, bool inch)
{
    // For example, 1600 steps at 400 pulses per mm give 4 mm, or 4 / 25.4 = 0.157480 in inch
    // display.
    const double value = double(steps) / PanelPulsesPerMm(axis);
    return inch ? value / MmPerInch : value;
}

// This is the silent form used by the periodic refresh: it logs nothing. GetCoordinates is not
// asked while no board is connected.
bool ConnectedCoordinates(TAxisValues& values, int system)
{
    return HidConnected.load() && GetCoordinates(values, system);
}

// Each lamp starts hidden, in bold 9-pixel orange text. RefreshLamps later shows or hides it.
QLabel* MakeLamp(const QString& name, const QString& text, QWidget* parent)
{
    auto* lamp = new QLabel(text, parent);
    lamp->setObjectName(name);
    QFont font = lamp->font();
    font.setBold(true);
    font.setPixelSize(9);
    lamp->setFont(font);
    QPalette palette = lamp->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFF, 0x80, 0x00));
    lamp->setPalette(palette);
    lamp->hide();
    return lamp;
}

}  // namespace

// It reads only the atomic, so reader and status-poll threads can call it.
int PanelCoordSystem() { return ShownSystem.load(); }

bool PanelDisplayCoords(std::array<double, AxisCount>& coords)
{
    // The array is zeroed first, so a false return always leaves all axes at 0.
    coords.fill(0.0);
    TAxisValues values{};
    if (!ConnectedCoordinates(values, ShownSystem.load()))
        return false;
    const bool inch = ShownInch.load();
    for (int axis = 0; axis < AxisCount; ++axis)
        coords[std::size_t(axis)] = AxisValue(values[std::size_t(axis)], axis, inch);
    return true;
}

// The axis index is used unchecked to pick the settings entry. Callers pass 0..AxisCount-1.
double PanelPulsesPerMm(int axis) { return UsablePulsesPerMm(AxisSettings[std::size_t(axis)].PulsesPerMm.Value()); }

// Example: "12,5" in mm at 400 pulses per mm gives 5000 steps. "1" in inch display at 400 gives
// 25.4 × 400 = 10160 steps.
bool EditorTextToSteps(const QString& text, bool inch, double pulsesPerMm, int32_t& steps)
{
    double value = NumberOrZero(text);
    if (inch)
        value *= MmPerInch;
    // The same divisor as the display: 0 pulses per mm count as 1.
    const double pulses = pulsesPerMm == 0.0 ? 1.0 : pulsesPerMm;
    // isfinite is tested first because a NaN would fail the size comparison and slip through. At
    // 1000 pulses per mm the bound is about 2147483.647 mm.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<int32_t>::max()) / std::fabs(pulses))
        return false;
    // trunc rounds toward zero, so 0.0009 mm at 1000 pulses per mm gives 0 steps, and -0.0009 mm
    // gives 0 steps as well.
    steps = static_cast<int32_t>(std::trunc(value * pulses));
    return true;
}

// The "-" key flips the sign of the whole text. "12.5" becomes -12.5, written with six decimals.
QString NegatedEditorText(const QString& text) { return FixedText(-NumberOrZero(text), 6); }

// ---- one axis row ---------------------------------------------------------------------------

TFrameCoord::TFrameCoord(int axis, QWidget* parent) : QWidget(parent)
{
    // The height is fixed because TFrameCoords::UpdateAxisSet adds RowHeight per shown row to size
    // the panel.
    setFixedHeight(RowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(2);

    FButtonZero = new QToolButton(this);
    FButtonZero->setObjectName(QStringLiteral("ButtonZero"));
    FButtonZero->setToolTip(QStringLiteral("Set to zero"));
    FButtonZero->setIconSize(QSize(26, 26));
    FButtonZero->setAutoRaise(true);
    connect(FButtonZero, &QToolButton::clicked, this, &TFrameCoord::ActionZeroExecute);
    layout->addWidget(FButtonZero);

    // The value, with its editor laid over it while the operator types.
    auto* valueHolder = new QWidget(this);
    // The label and the editor share grid cell 0,0. The opened editor covers the value, and the
    // closed one leaves the label visible.
    auto* valueLayout = new QGridLayout(valueHolder);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    FLabelCoord = new TClickLabel(QStringLiteral("---"), valueHolder);
    FLabelCoord->setObjectName(QStringLiteral("LabelCoord"));
    FLabelCoord->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont valueFont = FLabelCoord->font();
    valueFont.setPixelSize(ValueFontPixels);
    valueFont.setBold(true);
    FLabelCoord->setFont(valueFont);
    connect(FLabelCoord, &TClickLabel::clicked, this, &TFrameCoord::LabelCoordClick);
    FEditor = new TButtonedEdit(valueHolder);
    FEditor->setObjectName(QStringLiteral("ButtonedEditCoord"));
    // The editor reports Apply and each key through these callbacks. EditorKey decides whether a
    // key reaches the editor.
    FEditor->OnApply = [this] { ApplyEditor(); };
    FEditor->OnKey = [this](QKeyEvent& key) { return EditorKey(key); };
    valueLayout->addWidget(FLabelCoord, 0, 0);
    valueLayout->addWidget(FEditor, 0, 0);
    layout->addWidget(valueHolder, 1);

    auto* lamps = new QVBoxLayout;
    lamps->setSpacing(0);
    FLabelLimitPlus = MakeLamp(QStringLiteral("LabelLimitPlus"), QStringLiteral("limit++"), this);
    FLabelHome = MakeLamp(QStringLiteral("LabelHome"), QStringLiteral("home"), this);
    FLabelLimitMinus = MakeLamp(QStringLiteral("LabelLimitMinus"), QStringLiteral("limit - -"), this);
    // Hidden lamps keep their space, so a lamp coming or going does not shift the value column.
    for (QLabel* lamp : {FLabelLimitPlus, FLabelHome, FLabelLimitMinus}) {
        QSizePolicy policy = lamp->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        lamp->setSizePolicy(policy);
        lamps->addWidget(lamp);
    }
    layout->addLayout(lamps);

    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    FButtonUp = new QToolButton(this);
    FButtonUp->setObjectName(QStringLiteral("ButtonUp"));
    FButtonUp->setArrowType(Qt::UpArrow);
    FButtonUp->setToolTip(QStringLiteral("Increase"));
    FButtonDown = new QToolButton(this);
    FButtonDown->setObjectName(QStringLiteral("ButtonDown"));
    FButtonDown->setArrowType(Qt::DownArrow);
    FButtonDown->setToolTip(QStringLiteral("Decrease"));
    for (QToolButton* button : {FButtonUp, FButtonDown}) {
        button->setFixedSize(18, 15);
        button->setAutoRaise(true);
        arrows->addWidget(button);
    }
    connect(FButtonUp, &QToolButton::clicked, this, &TFrameCoord::ActionUpExecute);
    connect(FButtonDown, &QToolButton::clicked, this, &TFrameCoord::ActionDownExecute);
    layout->addLayout(arrows);

    // SetAxis runs last because it draws on FButtonZero, which must already exist.
    SetAxis(axis);
}

void TFrameCoord::SetAxis(int axis)
{
    FAxis = axis;
    // The row's object name is "FrameCoord" followed by the axis letter, so each row can be found
    // by name.
    setObjectName(QStringLiteral("FrameCoord") + QLatin1Char(AxisLetters[std::size_t(axis)]));
    ShowPicture(*FButtonZero, TPictureSet::AxisZero, axis);
}

void TFrameCoord::SetUnits(bool inch)
{
    // The open editor is closed because its text would otherwise be applied in the new unit.
    FInch = inch;
    FEditor->Close();
}

void TFrameCoord::SetCoordSystem(int system)
{
    FSystem = system;
    // This closes the editor for the same reason: an edit begun in one system must not land in
    // another.
    FEditor->Close();
}

// The row shows "---" whenever the board is absent or its position is not known.
void TFrameCoord::Refresh()
{
    TAxisValues values{};
    if (ConnectedCoordinates(values, FSystem))
        ShowValueText(FixedText(AxisValue(values[std::size_t(FAxis)], FAxis, FInch), 6));
    else
        ShowValueText(QStringLiteral("---"));
}

// A value too long for the row (thousands of mm with six decimals) is shown
// whole in a smaller size rather than cut. Only a change of the text or of
// the label's width is measured: the status timer calls this every tick.
void TFrameCoord::ShowValueText(const QString& text)
{
    const int width = FLabelCoord->contentsRect().width();
    // The periodic refresh mostly lands here, and nothing is measured or set.
    if (text == FLabelCoord->text() && width == FFittedWidth)
        return;
    FLabelCoord->setText(text);
    FFittedWidth = width;
    QFont font = FLabelCoord->font();
    int pixels = ValueFontPixels;
    // Sizes from 17 down to 9 are tried; the first that fits wins. If none fits, the loop ends at
    // 8 without testing it.
    for (; pixels > MinValueFontPixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    // The font is set only when the size differs, so an unchanged size causes no relayout.
    if (FLabelCoord->font().pixelSize() != pixels) {
        font.setPixelSize(pixels);
        FLabelCoord->setFont(font);
    }
}

void TFrameCoord::RefreshLamps()
{
    // Each axis has InputsPerAxis inputs: limit+ at axis × InputsPerAxis, limit- one after, home
    // two after.
    const int limitPlus = FAxis * InputsPerAxis;
    const int limitMinus = limitPlus + 1;
    bool plus = false;
    bool minus = false;
    // The shared-switch reading is used only while no program runs. During a run, both lamps
    // follow the live input functions.
    if (!IsRunning() && IsSharedSwitch(limitPlus, limitMinus)) {
        // One switch for both ends: the side it was hit on says which lamp lights.
        GetLimitLamps(FAxis, plus, minus);
        // Soft limits light the same lamps as the switch. Either source is enough.
        plus = plus || IsSoftLimitHit(limitPlus);
        minus = minus || IsSoftLimitHit(limitMinus);
    } else {
        plus = IsInputFunctionActive(limitPlus);
        minus = IsInputFunctionActive(limitMinus);
    }
    FLabelLimitPlus->setVisible(plus);
    FLabelLimitMinus->setVisible(minus);
    FLabelHome->setVisible(IsInputFunctionActive(limitPlus + 2));
}

bool TFrameCoord::LampShown(int lamp) const
{
    const QLabel* labels[] = {FLabelLimitPlus, FLabelHome, FLabelLimitMinus};
    // isVisibleTo(this) ignores whether the window itself is shown, so a lamp's state reads the
    // same before the window appears.
    return labels[lamp]->isVisibleTo(const_cast<TFrameCoord*>(this));
}

QString TFrameCoord::ValueText() const { return FLabelCoord->text(); }

bool TFrameCoord::EditorShown() const { return FEditor->isVisibleTo(const_cast<TFrameCoord*>(this)); }

// No editing while a program runs or the position is unknown. The editor opens with the text now
// shown.
void TFrameCoord::LabelCoordClick()
{
    TAxisValues values{};
    if (IsRunning() || !ConnectedCoordinates(values, FSystem))
        return;
    FEditor->Open(FLabelCoord->text(), false);
}

// Pass lets the editor handle the key, and Swallow drops it. Enter and Escape are passed after
// this code has applied or closed.
TEditKey TFrameCoord::EditorKey(QKeyEvent& key)
{
    const char c = TypedChar(key);
    if (c == '\0' || c == '\b')
        return TEditKey::Pass;  // keys without a character (arrows, Delete) and Backspace
    if (c == '\r') {
        ApplyEditor();
        return TEditKey::Pass;
    }
    if (c == '\x1b') {
        FEditor->Close();
        return TEditKey::Pass;
    }
    if (c == '-') {
        FEditor->SetText(NegatedEditorText(FEditor->Text()));
        return TEditKey::Swallow;
    }
    // Digits, a point and a comma go in as typed: the editor's text is read
    // with either as the decimal point.
    if (!FilterNumberKey(QLatin1Char(c), TNumberKeys{}).isNull())
        return TEditKey::Pass;
    return TEditKey::Swallow;
}

// The text is converted before anything is read. Text out of step range leaves the coordinates
// untouched and logs nothing.
void TFrameCoord::ApplyEditor()
{
    FEditor->Close();
    int32_t steps = 0;
    if (!EditorTextToSteps(FEditor->Text(), FInch, AxisSettings[std::size_t(FAxis)].PulsesPerMm.Value(), steps))
        return;
    TAxisValues values{};
    if (!ReadPanelCoordinates(values, FSystem))
        return;
    // Only this axis is replaced. The others are written back as the board reported them, never as
    // zeros.
    values[std::size_t(FAxis)] = steps;
    SetPanelCoordinates(values, FSystem);
    Refresh();
}

// While a program runs, the arrows and zero do nothing.
void TFrameCoord::StepAxis(int delta, bool toZero)
{
    if (IsRunning())
        return;
    TAxisValues values{};
    if (!ReadPanelCoordinates(values, FSystem))
        return;
    int32_t& value = values[std::size_t(FAxis)];
    // Steps wrap at 32 bits as the board's counters do.
    value = toZero ? 0 : static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
    SetPanelCoordinates(values, FSystem);
    Refresh();
}

void TFrameCoord::ActionUpExecute() { StepAxis(1, false); }

void TFrameCoord::ActionDownExecute() { StepAxis(-1, false); }

void TFrameCoord::ActionZeroExecute() { StepAxis(0, true); }

// ---- the panel ----------------------------------------------------------------------------

TFrameCoords::TFrameCoords(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FrameCoordsCNC"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    // Work / machine and inch / mm: the shown choice and the clickable other one.
    FTopStrip = new QWidget(this);
    FTopStrip->setObjectName(QStringLiteral("PanelCoordsTop"));
    FTopStrip->setFixedHeight(StripHeight);
    auto* top = new QHBoxLayout(FTopStrip);
    top->setContentsMargins(2, 0, 2, 0);
    top->setSpacing(2);
    // Each top-strip picture is a clickable label. In CoordsView, odd indexes are the active
    // pictures and even ones the clickable alternatives.
    auto picture = [this, top](const char* name, const char* hint, int index) {
        auto* label = new TClickLabel(QString(), FTopStrip);
        label->setObjectName(QString::fromLatin1(name));
        label->setToolTip(QString::fromLatin1(hint));
        ShowPicture(*label, TPictureSet::CoordsView, index);
        top->addWidget(label);
        return label;
    };
    FImageWorkOn = picture("ImageWorkOn", "Display work coordinates", 1);
    FImageWorkOff = picture("ImageWorkOff", "Display work coordinates", 0);
    FImageMachineOn = picture("ImageMachineOn", "Display machine coordinates", 3);
    FImageMachineOff = picture("ImageMachineOff", "Display machine coordinates", 2);
    top->addStretch(1);
    FImageInchOn = picture("ImageInchOn", "Set coordinates in inches", 5);
    FImageInchOff = picture("ImageInchOff", "Set coordinates in inches", 4);
    FImageMmOn = picture("ImageMmOn", "Set coordinates in millimeters", 7);
    FImageMmOff = picture("ImageMmOff", "Set coordinates in millimeters", 6);
    // Only the Off pictures are wired. The On picture of the current choice does nothing when
    // clicked.
    connect(FImageWorkOff, &TClickLabel::clicked, this, [this] { SetCoordSystem(csWork); });
    connect(FImageMachineOff, &TClickLabel::clicked, this, [this] { SetCoordSystem(csMachine); });
    connect(FImageInchOff, &TClickLabel::clicked, this, [this] { SetUnits(true); });
    connect(FImageMmOff, &TClickLabel::clicked, this, [this] { SetUnits(false); });
    layout->addWidget(FTopStrip);

    // A row is made for every axis. UpdateAxisSet later hides those that are disabled or carry the
    // spindle.
    for (int axis = 0; axis < AxisCount; ++axis) {
        FRows[std::size_t(axis)] = new TFrameCoord(axis, this);
        layout->addWidget(FRows[std::size_t(axis)]);
    }

    FBottomStrip = new QWidget(this);
    FBottomStrip->setObjectName(QStringLiteral("PanelCoordsBottom"));
    FBottomStrip->setFixedHeight(BottomStripHeight);
    auto* bottom = new QGridLayout(FBottomStrip);
    bottom->setContentsMargins(2, 2, 2, 2);
    bottom->setSpacing(2);
    // The helper takes a member-function pointer, so each bottom button is connected to its own
    // action.
    auto button = [this](const char* name, const char* text, void (TFrameCoords::*handler)()) {
        auto* b = new QPushButton(QString::fromLatin1(text), FBottomStrip);
        b->setObjectName(QString::fromLatin1(name));
        QFont font = b->font();
        font.setPixelSize(11);
        b->setFont(font);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    bottom->addWidget(button("ButtonZeroAll", "Zero all", &TFrameCoords::ActionZeroAllExecute), 0, 0);
    bottom->addWidget(button("ButtonGotoZero", "Goto zero", &TFrameCoords::ActionGotoZeroExecute), 0, 1);
    bottom->addWidget(button("ButtonGotoX0Y0", "Goto X0Y0", &TFrameCoords::ActionGotoX0Y0Execute), 0, 2);
    auto* caption = new QLabel(QStringLiteral("Home functions"), FBottomStrip);
    caption->setAlignment(Qt::AlignCenter);
    bottom->addWidget(caption, 1, 0, 1, 3);
    bottom->addWidget(button("ButtonHomeAll", "All home", &TFrameCoords::ActionHomeAllExecute), 2, 0);
    bottom->addWidget(button("ButtonHomeXY", "X Y home", &TFrameCoords::ActionHomeXYExecute), 2, 1);
    bottom->addWidget(button("ButtonSafeZ", "Safe Z", &TFrameCoords::ActionSafeZExecute), 2, 2);
    layout->addWidget(FBottomStrip);

    // The rows exist by now. SetCoordSystem sets work coordinates on them, and UpdateAxisSet
    // applies the settings' axes and unit.
    ShownSystem.store(FSystem);
    SetCoordSystem(csWork);
    UpdateAxisSet();
}

// The answer comes from the settings' flag, not from ShownInch.
bool TFrameCoords::InchDisplay() const { return WorkState.InchDisplay != 0; }

// ShownInch is stored before the rows refresh, so pendant threads see the new unit no later than
// the panel.
void TFrameCoords::SetUnits(bool inch)
{
    FImageInchOn->setVisible(inch);
    FImageInchOff->setVisible(!inch);
    FImageMmOn->setVisible(!inch);
    FImageMmOff->setVisible(inch);
    ShownInch.store(inch);
    for (TFrameCoord* row : FRows) {
        row->SetUnits(inch);
        row->Refresh();
    }
    // The callback fires only when the settings' flag changes. UpdateAxisSet reapplying the same
    // unit does not fire it.
    if (inch != (WorkState.InchDisplay != 0)) {
        WorkState.InchDisplay = inch ? 1 : 0;
        if (FUnitsChanged)
            FUnitsChanged();
    }
}

void TFrameCoords::SetCoordSystem(int system)
{
    FSystem = system;
    ShownSystem.store(system);
    // Only csWork and csMachine have pictures. Any other system shows both Off pictures.
    FImageWorkOn->setVisible(system == csWork);
    FImageWorkOff->setVisible(system != csWork);
    FImageMachineOn->setVisible(system == csMachine);
    FImageMachineOff->setVisible(system != csMachine);
    for (TFrameCoord* row : FRows) {
        row->SetCoordSystem(system);
        row->Refresh();
    }
}

bool TFrameCoords::GetDisplayCoords(std::array<double, AxisCount>& coords) const { return PanelDisplayCoords(coords); }

void TFrameCoords::Refresh()
{
    for (TFrameCoord* row : FRows)
        row->Refresh();
}

void TFrameCoords::RefreshLamps()
{
    for (TFrameCoord* row : FRows)
        row->RefreshLamps();
}

// Height is both strips + 3 + 35 per shown row. With 26 + 74 + 3 and three rows: 103 + 105 = 208.
void TFrameCoords::UpdateAxisSet()
{
    int height = FTopStrip->height() + FBottomStrip->height() + 3;
    for (int axis = 0; axis < AxisCount; ++axis) {
        // The axis channel that carries the spindle's pulses has no row.
        const bool spindleChannel = SpindleSettings.UseAxisPwm != 0 && SpindleSettings.PwmAxis == axis;
        const bool shown = AxisSettings[std::size_t(axis)].Enabled != 0 && !spindleChannel;
        FRows[std::size_t(axis)]->setVisible(shown);
        if (shown)
            height += TFrameCoord::RowHeight;
    }
    setFixedHeight(height);
    // Re-applying the settings' unit refreshes every row, including rows just made visible.
    SetUnits(WorkState.InchDisplay != 0);
}

// While a program runs, this is ignored.
void TFrameCoords::ActionZeroAllExecute()
{
    if (IsRunning())
        return;
    // Success is reported only when the board took the zeros.
    if (!SetPanelCoordinates(TAxisValues{}, FSystem)) {
        Refresh();
        return;
    }
    const std::string_view name =
        FSystem >= 0 && FSystem < CoordSystemCount ? CoordSystemNames[std::size_t(FSystem)] : std::string_view();
    AddLogMessage("All " + std::string(name) + " coordinates are set to zero.", lkInformation, false);
    Refresh();
}

void TFrameCoords::ActionGotoZeroExecute() { RunPanelMacro(GotoZeroLines(), GotoZeroTitle); }

void TFrameCoords::ActionGotoX0Y0Execute() { RunPanelMacro(GotoX0Y0Lines(), GotoX0Y0Title); }

void TFrameCoords::ActionHomeAllExecute() { RunHomingProgram(HomeAllEntries(), HomeAllTitle); }

void TFrameCoords::ActionHomeXYExecute() { RunHomingProgram(HomeXYEntries(), HomeXYTitle); }

void TFrameCoords::ActionSafeZExecute() { RunHomingProgram(SafeZEntries(), SafeZTitle); }
