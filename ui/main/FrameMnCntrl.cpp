// The manual control frame.

#include "ui/main/FrameMnCntrl.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "machine/jog/JogState.h"
#include "machine/jog/OperatorCommands.h"
#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"
#include "ui/main/FrameWidgets.h"

namespace {

constexpr double MmPerInch = 25.4;
constexpr int JogButtonSize = 30;
// The speed steps: by 10 up to 100 mm/min, by 100 above.
constexpr int SmallSpeedStep = 10;
constexpr int LargeSpeedStep = 100;
constexpr int SpeedStepLimit = 100;

// Returns 1, -1 or 0. A zero target velocity counts as stopped.
int Sign(double value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

}  // namespace

// Speed 0 shows "min". In inches the value is rounded up to two decimals: 1000 mm/min gives
// ceil(3937.007…) / 100 = 39.38.
QString JogSpeedText(int speed, bool inch)
{
    if (speed == 0)
        return QStringLiteral("min");
    if (!inch)
        return QString::number(speed);
    return FloatText(std::ceil(speed / MmPerInch * 100.0) / 100.0);
}

// Text that is not a whole number falls back to the rapid speed. For example, rapid 5000 in inch
// display gives trunc(196.85) = 196, then ceil(196 × 25.4) = 4979 mm/min.
int TypedJogSpeed(const QString& text, bool inch)
{
    const double rapid = GeneralSettings.RapidSpeed.Value();
    long long value = inch ? static_cast<long long>(std::trunc(rapid / MmPerInch)) : static_cast<long long>(rapid);
    long long typed = 0;
    if (ParseWholeNumber(text, typed))
        value = typed;
    const double speed = inch ? std::ceil(double(value) * MmPerInch) : double(value);
    // Far outside any axis' speed either way; the jog engine clamps it further.
    return static_cast<int>(std::clamp(speed, -2147483648.0, 2147483647.0));
}

// Picks one of nine JogPad pictures from the signs of the X and Y targets. For example, X+ Y-
// gives 17, and both stopped give 10.
int CenterPicture(double xTarget, double yTarget)
{
    const int x = Sign(xTarget);
    const int y = Sign(yTarget);
    if (x > 0)
        return y > 0 ? 18 : (y < 0 ? 17 : 12);
    if (x < 0)
        return y < 0 ? 15 : (y > 0 ? 16 : 11);
    return y > 0 ? 14 : (y < 0 ? 13 : 10);
}

// Single-axis centre pictures: 26 for a positive target, 25 for a negative one, 24 when stopped.
int AxisCenterPicture(double target) { return target > 0 ? 26 : (target < 0 ? 25 : 24); }

TFrameMnCntrl::TFrameMnCntrl(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FrameMnCntrlCNC"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(2);

    // ShowSpeedUnit replaces this text with the inch or mm caption.
    FLabelInchMM = new QLabel(QStringLiteral("Manual speed mm/min"), this);
    FLabelInchMM->setObjectName(QStringLiteral("LabelInchMM"));
    FLabelInchMM->setToolTip(QStringLiteral("Manual control speed"));
    FLabelInchMM->setAlignment(Qt::AlignCenter);
    layout->addWidget(FLabelInchMM);

    auto* speedRow = new QHBoxLayout;
    auto* minus = new QToolButton(this);
    minus->setObjectName(QStringLiteral("ButtonSpeedMinus"));
    minus->setText(QStringLiteral("-"));
    minus->setToolTip(QStringLiteral("Decrease speed"));
    auto* plus = new QToolButton(this);
    plus->setObjectName(QStringLiteral("ButtonSpeedPlus"));
    plus->setText(QStringLiteral("+"));
    plus->setToolTip(QStringLiteral("Increase a speed"));
    for (QToolButton* button : {minus, plus})
        button->setFixedSize(28, 24);
    connect(minus, &QToolButton::clicked, this, &TFrameMnCntrl::ButtonSpeedMinusClick);
    connect(plus, &QToolButton::clicked, this, &TFrameMnCntrl::ButtonSpeedPlusClick);
    auto* speedHolder = new QWidget(this);
    // As in the coordinate rows, label and editor share one cell, and the open editor covers the
    // speed.
    auto* speedStack = new QGridLayout(speedHolder);
    speedStack->setContentsMargins(0, 0, 0, 0);
    FLabelSpeed = new TClickLabel(QStringLiteral("---"), speedHolder);
    FLabelSpeed->setObjectName(QStringLiteral("LabelSpeed"));
    FLabelSpeed->setAlignment(Qt::AlignCenter);
    QFont speedFont = FLabelSpeed->font();
    speedFont.setBold(true);
    speedFont.setPixelSize(16);
    FLabelSpeed->setFont(speedFont);
    connect(FLabelSpeed, &TClickLabel::clicked, this, &TFrameMnCntrl::LabelSpeedClick);
    FEditSpeed = new TButtonedEdit(speedHolder);
    FEditSpeed->setObjectName(QStringLiteral("ButtonedEditSpeed"));
    FEditSpeed->OnApply = [this] { ApplySpeedEditor(); };
    FEditSpeed->OnKey = [this](QKeyEvent& key) { return SpeedKey(key); };
    speedStack->addWidget(FLabelSpeed, 0, 0);
    speedStack->addWidget(FEditSpeed, 0, 0);
    speedRow->addWidget(minus);
    speedRow->addWidget(speedHolder, 1);
    speedRow->addWidget(plus);
    layout->addLayout(speedRow);

    // x1, x10, x100: the active picture and the clickable other two.
    auto* multipliers = new QHBoxLayout;
    multipliers->addStretch(1);
    static const char* const offNames[] = {"ImageOffX1", "ImageOffX10", "ImageOffX100"};
    static const char* const onNames[] = {"ImageOnX1", "ImageOnX10", "ImageOnX100"};
    static const char* const hints[] = {"Set X1 speed", "Set X10 speed", "Set X100 speed"};
    // Each multiplier has an Off and an On picture stacked in one place. ShowMultiplier shows
    // exactly one of them.
    for (int i = 0; i < 3; ++i) {
        auto* holder = new QWidget(this);
        auto* stack = new QStackedLayout(holder);
        stack->setStackingMode(QStackedLayout::StackAll);
        auto* off = new TClickLabel(QString(), holder);
        off->setObjectName(QString::fromLatin1(offNames[i]));
        off->setToolTip(QString::fromLatin1(hints[i]));
        ShowPicture(*off, TPictureSet::Multiplier, i + 1);
        auto* on = new QLabel(holder);
        on->setObjectName(QString::fromLatin1(onNames[i]));
        on->setToolTip(QString::fromLatin1(hints[i]));
        ShowPicture(*on, TPictureSet::Multiplier, i + 11);
        stack->addWidget(off);
        stack->addWidget(on);
        FImageOff[std::size_t(i)] = off;
        FImageOn[std::size_t(i)] = on;
        // Only the Off picture is clickable. Picture i stands for mode i + 1.
        connect(off, &TClickLabel::clicked, this, [this, i] { MultiplierClicked(i + 1); });
        multipliers->addWidget(holder);
    }
    multipliers->addStretch(1);
    layout->addLayout(multipliers);

    // The two pads at the same place.
    auto* pads = new QWidget(this);
    auto* padStack = new QStackedLayout(pads);
    FPanelXYZ = new QWidget(pads);
    FPanelXYZ->setObjectName(QStringLiteral("PanelXYZ"));
    FPanelABC = new QWidget(pads);
    FPanelABC->setObjectName(QStringLiteral("PanelABC"));
    padStack->addWidget(FPanelXYZ);
    padStack->addWidget(FPanelABC);

    auto* xyz = new QGridLayout(FPanelXYZ);
    xyz->setContentsMargins(0, 0, 0, 0);
    xyz->setSpacing(1);
    using D = std::array<int, AxisCount>;
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonXminusYplus", "X- Y+", D{-1, 1}), 0, 0);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonYplus", "Y+", D{0, 1}), 0, 1);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonXplusYplus", "X+ Y+", D{1, 1}), 0, 2);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonXminus", "X-", D{-1, 0}), 1, 0);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonXplus", "X+", D{1, 0}), 1, 2);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonXminusYminus", "X- Y-", D{-1, -1}), 2, 0);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonYminus", "Y-", D{0, -1}), 2, 1);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonXplusYminus", "X+ Y-", D{1, -1}), 2, 2);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonZplus", "Z+", D{0, 0, 1}), 0, 4);
    xyz->addWidget(AddJogButton(FPanelXYZ, "ButtonZminus", "Z-", D{0, 0, -1}), 2, 4);
    auto center = [this](QWidget* panel, const char* name, const char* hint) {
        auto* button = new QToolButton(panel);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(QString::fromLatin1(hint));
        button->setFixedSize(JogButtonSize, JogButtonSize);
        button->setIconSize(QSize(JogButtonSize - 4, JogButtonSize - 4));
        button->setAutoRaise(true);
        return button;
    };
    FButtonCenter = center(FPanelXYZ, "ButtonCenter", "XY stop");
    // The XY centre stops both axes and hands focus to the window, so the arrow keys jog again.
    connect(FButtonCenter, &QToolButton::clicked, this, [this] { StopAxes({axX, axY}, true); });
    xyz->addWidget(FButtonCenter, 1, 1);
    FAxisCenter[axZ] = center(FPanelXYZ, "ButtonZCenter", "Z stop");
    connect(FAxisCenter[axZ], &QToolButton::clicked, this, [this] { StopAxes({axZ}, true); });
    xyz->addWidget(FAxisCenter[axZ], 1, 4);
    xyz->setColumnMinimumWidth(3, 8);
    auto* imageABC = new TClickLabel(QStringLiteral("ABC"), FPanelXYZ);
    imageABC->setObjectName(QStringLiteral("ImageABC"));
    // Both pads sit in one stacked layout, and the ABC and XYZ labels switch between them.
    connect(imageABC, &TClickLabel::clicked, this, [padStack, this] { padStack->setCurrentWidget(FPanelABC); });
    xyz->addWidget(imageABC, 0, 5, 3, 1, Qt::AlignCenter);

    auto* abc = new QGridLayout(FPanelABC);
    abc->setContentsMargins(0, 0, 0, 0);
    abc->setSpacing(1);
    static const char* const plusNames[] = {"ButtonAplus", "ButtonBplus", "ButtonCplus"};
    static const char* const minusNames[] = {"ButtonAminus", "ButtonBminus", "ButtonCminus"};
    static const char* const plusTexts[] = {"A+", "B+", "C+"};
    static const char* const minusTexts[] = {"A-", "B-", "C-"};
    static const char* const centreNames[] = {"ButtonAcenter", "ButtonBcenter", "ButtonCcenter"};
    static const char* const centreHints[] = {"A stop", "B stop", "C center"};
    for (int i = 0; i < 3; ++i) {
        const int axis = axA + i;
        D up{};
        up[std::size_t(axis)] = 1;
        D down{};
        down[std::size_t(axis)] = -1;
        abc->addWidget(AddJogButton(FPanelABC, plusNames[i], plusTexts[i], up), 0, i);
        FAxisCenter[std::size_t(axis)] = center(FPanelABC, centreNames[i], centreHints[i]);
        // The A, B and C centres stop only their own axis and leave the focus where it is.
        connect(FAxisCenter[std::size_t(axis)], &QToolButton::clicked, this, [this, axis] { StopAxes({axis}, false); });
        abc->addWidget(FAxisCenter[std::size_t(axis)], 1, i);
        abc->addWidget(AddJogButton(FPanelABC, minusNames[i], minusTexts[i], down), 2, i);
    }
    auto* imageXYZ = new TClickLabel(QStringLiteral("XYZ"), FPanelABC);
    imageXYZ->setObjectName(QStringLiteral("ImageXYZ"));
    connect(imageXYZ, &TClickLabel::clicked, this, [padStack, this] { padStack->setCurrentWidget(FPanelXYZ); });
    abc->addWidget(imageXYZ, 0, 3, 3, 1, Qt::AlignCenter);
    padStack->setCurrentWidget(FPanelXYZ);
    layout->addWidget(pads);

    // The full multiplier is the starting picture. RefreshIndicators then replaces it with the jog
    // engine's current mode.
    ShowMultiplier(JogModeFull);
    RefreshIndicators();
    // The height is fixed to what the finished layout asks for.
    setFixedHeight(sizeHint().height());
}

QToolButton* TFrameMnCntrl::AddJogButton(QWidget* panel, const char* name, const char* text,
                                         std::array<int, AxisCount> directions)
{
    auto* button = new QToolButton(panel);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(text));
    button->setToolTip(QString::fromLatin1(text));
    button->setFixedSize(JogButtonSize, JogButtonSize);
    QFont font = button->font();
    font.setPixelSize(9);
    button->setFont(font);
    // Press starts the jog and release stops it. Each lambda holds its own copy of the directions.
    connect(button, &QToolButton::pressed, this, [this, directions] { Jog(directions, true); });
    connect(button, &QToolButton::released, this, [this, directions] { Jog(directions, false); });
    return button;
}

// A diagonal button sends one call per non-zero axis. The direction is given on press and 0 on
// release, and the indicators are redrawn after each call.
void TFrameMnCntrl::Jog(const std::array<int, AxisCount>& directions, bool press)
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        const int direction = directions[std::size_t(axis)];
        if (direction == 0)
            continue;
        OperatorJogAxis(axis, press ? direction : 0, false);
        RefreshIndicators();
    }
}

void TFrameMnCntrl::StopAxes(std::initializer_list<int> axes, bool focusWindow)
{
    for (int axis : axes) {
        OperatorJogAxis(axis, 0, false);
        RefreshIndicators();
    }
    // The main window itself takes the keys then, so that the arrows jog.
    if (focusWindow && window() != nullptr)
        window()->setFocus(Qt::OtherFocusReason);
}

// This is the keyboard path. A direction of 0 stops the axis.
void TFrameMnCntrl::JogKey(int axis, int direction)
{
    OperatorJogAxis(axis, direction, false);
    RefreshIndicators();
}

void TFrameMnCntrl::ButtonSpeedPlusClick()
{
    // Below 100 the step asked is 10, and from 100 up it is 100. Minus uses <= so that 100 → 90
    // and 200 → 100, mirroring 90 → 100 and 100 → 200.
    IncreaseJogSpeed(GetJogSpeed() < SpeedStepLimit ? SmallSpeedStep : LargeSpeedStep);
    ShowSpeed();
}

void TFrameMnCntrl::ButtonSpeedMinusClick()
{
    DecreaseJogSpeed(GetJogSpeed() <= SpeedStepLimit ? SmallSpeedStep : LargeSpeedStep);
    ShowSpeed();
}

// The picture is updated before the jog mode is set.
void TFrameMnCntrl::MultiplierClicked(int mode)
{
    ShowMultiplier(mode);
    SetJogMode(mode);
}

// A mode outside JogModeFine..JogModeFull is shown as JogModeFull, and FMultiplier keeps that
// replacement.
void TFrameMnCntrl::ShowMultiplier(int mode)
{
    if (mode < JogModeFine || mode > JogModeFull)
        mode = JogModeFull;
    FMultiplier = mode;
    for (int i = 0; i < 3; ++i) {
        FImageOn[std::size_t(i)]->setVisible(i + 1 == mode);
        FImageOff[std::size_t(i)]->setVisible(i + 1 != mode);
    }
}

void TFrameMnCntrl::ShowSpeed() { FLabelSpeed->setText(JogSpeedText(GetJogSpeed(), WorkState.InchDisplay != 0)); }

// The open speed editor is closed because its text would otherwise be read in the new unit.
void TFrameMnCntrl::ShowSpeedUnit()
{
    FLabelInchMM->setText(WorkState.InchDisplay != 0 ? QStringLiteral("Manual speed inch/min")
                                                     : QStringLiteral("Manual speed mm/min"));
    FEditSpeed->Close();
}

// Refresh also sets the unit caption. RefreshIndicators redraws speed, multiplier and centre
// pictures from the jog state.
void TFrameMnCntrl::Refresh()
{
    ShowSpeed();
    ShowSpeedUnit();
    ShowMultiplier(GetJogMode());
}

void TFrameMnCntrl::RefreshIndicators()
{
    ShowSpeed();
    ShowMultiplier(GetJogMode());
    TJogMotion motion;
    // A copy of the jog state is taken, so every picture below comes from one snapshot of target
    // velocities.
    CopyJogState(motion);
    const auto target = [&motion](int axis) { return motion.Axes[std::size_t(axis)].TargetVelocity; };
    ShowPicture(*FButtonCenter, TPictureSet::JogPad, CenterPicture(target(axX), target(axY)));
    for (int axis = axZ; axis < AxisCount; ++axis)
        ShowPicture(*FAxisCenter[std::size_t(axis)], TPictureSet::JogPad, AxisCenterPicture(target(axis)));
}

QString TFrameMnCntrl::SpeedText() const { return FLabelSpeed->text(); }

QString TFrameMnCntrl::SpeedUnitText() const { return FLabelInchMM->text(); }

// Returns nullptr when no tool button has that object name.
QToolButton* TFrameMnCntrl::Button(const QString& objectName) const { return findChild<QToolButton*>(objectName); }

int TFrameMnCntrl::CenterPictureShown(int axis) const
{
    // X and Y share the XY centre, so asking for either returns the same picture.
    return ShownPicture(axis <= axY ? *FButtonCenter : *FAxisCenter[std::size_t(axis)]);
}

bool TFrameMnCntrl::ABCShown() const { return FPanelABC->isVisibleTo(const_cast<TFrameMnCntrl*>(this)); }

// The editor opens on the shown text. If that text is "min", applying it unchanged falls back to
// the rapid speed.
void TFrameMnCntrl::LabelSpeedClick() { FEditSpeed->Open(FLabelSpeed->text(), false); }

TEditKey TFrameMnCntrl::SpeedKey(QKeyEvent& key)
{
    const char c = TypedChar(key);
    if (c == '\0' || c == '\b' || !FilterNumberKey(QLatin1Char(c), TNumberKeys{false, false}).isNull())
        return TEditKey::Pass;  // keys without a character, Backspace and the digits of a whole speed
    if (c == '\r') {
        ApplySpeedEditor();
        return TEditKey::Pass;
    }
    if (c == '\x1b') {
        FEditSpeed->Close();
        return TEditKey::Pass;
    }
    // Everything else is dropped, including "-", "." and ",": a jog speed is a whole number.
    return TEditKey::Swallow;
}

void TFrameMnCntrl::ApplySpeedEditor()
{
    // The editor's text is read after Close, as in the coordinate rows.
    FEditSpeed->Close();
    SetJogSpeed(TypedJogSpeed(FEditSpeed->Text(), WorkState.InchDisplay != 0));
    ShowSpeed();
}
