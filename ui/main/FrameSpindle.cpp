// The spindle frame.

#include "ui/main/FrameSpindle.h"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/Settings.h"
#include "machine/io/MachineIO.h"
#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"
#include "ui/main/FrameWidgets.h"

namespace {

// Passed as the same divisor to both the increase and the decrease handler, so the two buttons
// change the speed by equal steps.
constexpr int SpeedStepDivisor = 10;  // +/- 10 % of full speed

}  // namespace

// The scale factor is worked out in double before it is multiplied, so no integer product can
// overflow. For example, value 25000 with a maximum of 24000 rpm gives 25000 × 0.48 = 12000.
long long SpindleRpmText(int value, int maximumRpm)
{
    return std::llround(double(value) * (double(maximumRpm) / SpindleValueFullScale));
}

// The bar fills from the bottom, so the top pixel maps to full scale and the value falls linearly
// toward the bottom. For example, y 30 on a bar 120 pixels high gives 50000 − 30×50000/120 =
// 37500. The product is taken in long long so it cannot overflow int.
int SpindleValueAtBar(int y, int height)
{
    // A bar squeezed to no height has no point to click.
    if (height <= 0)
        return 0;
    return SpindleValueFullScale - static_cast<int>(static_cast<long long>(y) * SpindleValueFullScale / height);
}

// A non-positive maximum returns 0 before the division by maximumRpm further down can run.
int TypedSpindleValue(const QString& text, int currentValue, int maximumRpm)
{
    if (maximumRpm <= 0)
        return 0;
    // The fallback rpm is truncated, whereas SpindleRpmText rounds, so a text that is not a number
    // keeps the current value up to that difference.
    long long rpm =
        static_cast<long long>(std::trunc(double(currentValue) * (double(maximumRpm) / SpindleValueFullScale)));
    long long typed = 0;
    if (ParseWholeNumber(text, typed))
        rpm = typed;
    // With a maximum of 24000, typing "30000" is clamped to 24000 and gives 50000. Typing "12000"
    // gives 12000 × 50000 / 24000 = 25000.
    rpm = std::clamp<long long>(rpm, 0, maximumRpm);
    return static_cast<int>(std::llround(double(rpm) * SpindleValueFullScale / maximumRpm));
}

TSpindleBar::TSpindleBar(QWidget* parent) : QProgressBar(parent)
{
    setOrientation(Qt::Vertical);
    // The range equals the spindle value's scale, so Refresh can pass the machine value to
    // setValue unchanged.
    setRange(0, SpindleValueFullScale);
    setTextVisible(false);
    setCursor(Qt::PointingHandCursor);
}

void TSpindleBar::mousePressEvent(QMouseEvent* event)
{
    // Only the y position in the bar's own coordinates is passed on. The event is accepted, and
    // the base class handler is not called.
    emit clickedAt(event->position().toPoint().y());
    event->accept();
}

TFrameSpindle::TFrameSpindle(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FrameSpindleCNC"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);

    FBar = new TSpindleBar(this);
    FBar->setObjectName(QStringLiteral("ProgressBarNow"));
    FBar->setFixedWidth(18);
    connect(FBar, &TSpindleBar::clickedAt, this, &TFrameSpindle::ProgressBarNowMouseDown);
    layout->addWidget(FBar);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    auto* caption = new QLabel(QStringLiteral("Speed (rpm)"), this);
    caption->setObjectName(QStringLiteral("Label1"));
    middle->addWidget(caption);
    auto* speedHolder = new QWidget(this);
    auto* speedStack = new QGridLayout(speedHolder);
    speedStack->setContentsMargins(0, 0, 0, 0);
    // The label and the speed editor below share grid cell 0,0 of the same holder.
    FLabelSpeed = new TClickLabel(QStringLiteral("0"), speedHolder);
    FLabelSpeed->setObjectName(QStringLiteral("LabelSpeed"));
    QFont bold = FLabelSpeed->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    FLabelSpeed->setFont(bold);
    connect(FLabelSpeed, &TClickLabel::clicked, this, &TFrameSpindle::LabelSpeedClick);
    FEditSpeed = new TButtonedEdit(speedHolder);
    FEditSpeed->setObjectName(QStringLiteral("ButtonedEditSpeed"));
    FEditSpeed->SetText(QStringLiteral("20000"));
    // Enter in the editor, or its apply action, routes here. SpeedKey filters every key typed into
    // the editor.
    FEditSpeed->OnApply = [this] { ApplySpeedEditor(); };
    FEditSpeed->OnKey = [this](QKeyEvent& key) { return SpeedKey(key); };
    speedStack->addWidget(FLabelSpeed, 0, 0);
    speedStack->addWidget(FEditSpeed, 0, 0);
    middle->addWidget(speedHolder);

    auto button = [this](const char* name, const char* hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(hint));
        b->setIconSize(QSize(28, 28));
        b->setFixedSize(36, 34);
        return b;
    };
    auto* plusMinus = new QHBoxLayout;
    FButtonMinus = button("ButtonMinus", "Reduce the spindle speed");
    FButtonMinus->setText(QStringLiteral("-10%"));
    FButtonPlus = button("ButtonPlus", "Increase spindle speed");
    FButtonPlus->setText(QStringLiteral("+10%"));
    // As wide as their texts need with the button's own padding.
    for (QToolButton* b : {FButtonMinus, FButtonPlus})
        b->setFixedWidth(std::max(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 10));
    plusMinus->addWidget(FButtonMinus);
    plusMinus->addWidget(FButtonPlus);
    plusMinus->addStretch(1);
    middle->addLayout(plusMinus);
    layout->addLayout(middle, 1);

    auto* switches = new QGridLayout;
    switches->setSpacing(2);
    FButtonSpindleOn = button("ButtonSpindleOn", "Turn the spindle");
    FButtonSpindleOff = button("ButtonSpindleOff", "Turn off spindle");
    FButtonCoolingOn = button("ButtonCoolingOn", "Enable cooling");
    FButtonCoolingOff = button("ButtonCoolingOff", "Disable cooling");
    switches->addWidget(FButtonSpindleOn, 0, 0);
    switches->addWidget(FButtonSpindleOff, 0, 1);
    switches->addWidget(FButtonCoolingOn, 1, 0);
    switches->addWidget(FButtonCoolingOff, 1, 1);
    layout->addLayout(switches);

    // These handlers only switch outputs and do not call Refresh, so the buttons' enabled state
    // and pictures change only on the next Refresh.
    connect(FButtonSpindleOn, &QToolButton::clicked, this, [] { SwitchSpindle(true); });
    connect(FButtonSpindleOff, &QToolButton::clicked, this, [] { SwitchSpindle(false); });
    connect(FButtonCoolingOn, &QToolButton::clicked, this, [] { SwitchCooling(true); });
    connect(FButtonCoolingOff, &QToolButton::clicked, this, [] { SwitchCooling(false); });
    connect(FButtonPlus, &QToolButton::clicked, this, [] { IncreaseSpindleValue(SpeedStepDivisor); });
    connect(FButtonMinus, &QToolButton::clicked, this, [] { DecreaseSpindleValue(SpeedStepDivisor); });
    ShowPicture(*FButtonCoolingOn, TPictureSet::Spindle, 2);
    setFixedHeight(90);
    Refresh();
}

// Each call reads the spindle value, the output states and the settings afresh. The frame keeps no
// copy of any of them.
void TFrameSpindle::Refresh()
{
    const int maximum = SpindleSettings.MaxSpeed.Value();
    const int value = GetSpindleValue();
    // The bar is only updated when the value has changed, which avoids resetting an unchanged bar.
    if (FBar->value() != value)
        FBar->setValue(value);
    FLabelSpeed->setText(QString::number(SpindleRpmText(value, maximum)));

    const bool cw = GetOutputFunction(ofSpindleCW);
    const bool ccw = GetOutputFunction(ofSpindleCCW);
    // The spindle counts as on if any of the three spindle outputs is set, so the on button is
    // disabled while the spindle turns in either direction.
    const bool on = GetOutputFunction(ofSpindle) || cw || ccw;
    FButtonSpindleOn->setEnabled(!on);
    int onPicture = 0;
    // While the spindle is on, the picture follows whichever direction output is active. While it
    // is off, it depends on the direction setting and on whether the opposite-direction output is
    // assigned.
    if (on)
        onPicture = cw ? 10 : (ccw ? 11 : 4);
    else if (SpindleSettings.Direction == 0 && IsOutputAssigned(ofSpindleCCW))
        onPicture = 9;
    else if (SpindleSettings.Direction == 1 && IsOutputAssigned(ofSpindleCW))
        onPicture = 8;
    ShowPicture(*FButtonSpindleOn, TPictureSet::Spindle, onPicture);
    // Both off buttons stay enabled in every state, so stopping the spindle or the coolant is
    // always possible.
    FButtonSpindleOff->setEnabled(true);
    ShowPicture(*FButtonSpindleOff, TPictureSet::Spindle, on ? 1 : 5);

    const bool cooling = GetOutputFunction(ofCooling);
    FButtonCoolingOn->setEnabled(!cooling);
    ShowPicture(*FButtonCoolingOn, TPictureSet::Spindle, cooling ? 6 : 2);
    FButtonCoolingOff->setEnabled(true);
    ShowPicture(*FButtonCoolingOff, TPictureSet::Spindle, cooling ? 3 : 7);
}

void TFrameSpindle::ProgressBarNowMouseDown(int y)
{
    // The bar's current height is used, so the mapping follows any resize. Refresh then shows the
    // new value on the bar and in the label at once.
    SetSpindleValue(SpindleValueAtBar(y, FBar->height()));
    Refresh();
}

// The editor opens with the rpm the label shows, so editing starts from the displayed speed.
void TFrameSpindle::LabelSpeedClick() { FEditSpeed->Open(FLabelSpeed->text(), true); }

TEditKey TFrameSpindle::SpeedKey(QKeyEvent& key)
{
    const char c = TypedChar(key);
    // The number filter returns a null character for a rejected key. A non-null result therefore
    // means the key is let through to the box.
    if (c == '\0' || c == '\b' || !FilterNumberKey(QLatin1Char(c), TNumberKeys{false, false}).isNull())
        return TEditKey::Pass;  // keys without a character, Backspace and the digits of a whole speed
    // Enter applies the typed speed, and Escape discards it by closing the editor. In both cases
    // the key is still passed on.
    if (c == '\r') {
        ApplySpeedEditor();
        return TEditKey::Pass;
    }
    if (c == '\x1b') {
        FEditSpeed->Close();
        return TEditKey::Pass;
    }
    // Any other character is swallowed and never reaches the edit box.
    return TEditKey::Swallow;
}

void TFrameSpindle::ApplySpeedEditor()
{
    FEditSpeed->Close();
    // The current value is passed as the fallback, so text that is not a whole number leaves the
    // speed as it was. For example, "abc" keeps the current speed.
    SetSpindleValue(TypedSpindleValue(FEditSpeed->Text(), GetSpindleValue(), SpindleSettings.MaxSpeed.Value()));
    Refresh();
}

QString TFrameSpindle::SpeedText() const { return FLabelSpeed->text(); }

// Qt's findChild returns nullptr when no button has that object name.
QToolButton* TFrameSpindle::Button(const QString& objectName) const { return findChild<QToolButton*>(objectName); }
