/*
 * Builds the spindle tab and moves copy.Spindle between its controls and the working copy. The tab
 * holds speed and acceleration, direction, coefficient, inversion and a PWM group, plus the
 * output-port rows that CreateSpindlePortRows builds. LoadPage, StorePage, EndEdit and RepaintPins
 * also pass to those rows when they exist. The speed box sets the acceleration box's upper bound,
 * both while editing and on load. StorePage reads every control back and then repairs out-of-range
 * values, so the copy never gets an acceleration above the speed, a coefficient outside (0, 1], a
 * non-positive PWM frequency or an axis index past the last axis.
 */
#include "ui/settings/SpindlePage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/Help.h"
#include "ui/settings/NumberEdit.h"
#include "platform/qt/NumTextQt.h"
#include "ui/settings/SettingsPages.h"

namespace {
constexpr int MaxSpindleRpm = 100000;
constexpr int MaxPwmFrequency = 1000000;
constexpr int DefaultPwmFrequency = 5000;
// The last axis index is used when no axis is selected or the stored index is out of range.
constexpr uint8_t DefaultPwmAxis = AxisCount - 1;
constexpr double CoefficientStep = 0.1;
constexpr double DefaultCoefficient = 1.0;
}  // namespace

// The form is only passed on to the port-row factory; the page keeps no reference to it.
TSpindlePage::TSpindlePage(TFormSettings& form, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QGridLayout(this);

    auto* spindleGroup = new QGroupBox(QStringLiteral("Spindle characteristics"), this);
    auto* spindleLayout = new QGridLayout(spindleGroup);
    FSpinEditSpindleSpeed = new TNumberEdit(spindleGroup);
    FSpinEditSpindleSpeed->setObjectName(QStringLiteral("SpinEditSpindleSpeed"));
    FSpinEditSpindleSpeed->SetWhole(1, MaxSpindleRpm);
    FSpinEditSpindleSpeed->SetStep(1000);
    FCheckBoxSpindleUseAcc = new QCheckBox(QStringLiteral("Use acceleration (rpm/10ms)"), spindleGroup);
    FCheckBoxSpindleUseAcc->setObjectName(QStringLiteral("CheckBoxSpindleUseAcc"));
    FSpinEditSpindleAcc = new TNumberEdit(spindleGroup);
    FSpinEditSpindleAcc->setObjectName(QStringLiteral("SpinEditSpindleAcc"));
    FSpinEditSpindleAcc->SetWhole(1, MaxSpindleRpm);
    FSpinEditSpindleAcc->SetStep(100);
    spindleLayout->addWidget(new QLabel(QStringLiteral("Spindle speed (rpm)"), spindleGroup), 0, 0);
    spindleLayout->addWidget(FSpinEditSpindleSpeed, 0, 1);
    spindleLayout->addWidget(FCheckBoxSpindleUseAcc, 1, 0);
    spindleLayout->addWidget(FSpinEditSpindleAcc, 1, 1);
    layout->addWidget(spindleGroup, 0, 0);

    auto* direction = new QGroupBox(QStringLiteral("Direction of rotation of the spindle"), this);
    auto* directionLayout = new QVBoxLayout(direction);
    FRadioButtonCCW = new QRadioButton(QStringLiteral("Counterclockwise, CCW"), direction);
    FRadioButtonCCW->setObjectName(QStringLiteral("RadioButtonCCW"));
    FRadioButtonCW = new QRadioButton(QStringLiteral("Clockwise, CW"), direction);
    FRadioButtonCW->setObjectName(QStringLiteral("RadioButtonCW"));
    directionLayout->addWidget(FRadioButtonCCW);
    directionLayout->addWidget(FRadioButtonCW);
    layout->addWidget(direction, 0, 1);

    auto* coefficient = new QGroupBox(QStringLiteral("Spindle coefficient"), this);
    auto* coefficientLayout = new QGridLayout(coefficient);
    FEditSpindleCoefficient = new TNumberEdit(coefficient);
    FEditSpindleCoefficient->setObjectName(QStringLiteral("EditSpindleCoefficient"));
    FEditSpindleCoefficient->SetStep(CoefficientStep);
    // Typed text outside 0..1 falls back to 1.0 under bnFallback; EditSpindleCoefficientExit also
    // rewrites such text when the field is left.
    FEditSpindleCoefficient->SetBounds(bnFallback, 0, 1, DefaultCoefficient);
    FEditSpindleCoefficient->SetFixOnExit(true);
    coefficientLayout->addWidget(new QLabel(QStringLiteral("Output signal (0.0 - 1.0)"), coefficient), 0, 0);
    coefficientLayout->addWidget(FEditSpindleCoefficient, 0, 1);
    coefficientLayout->addWidget(new QLabel(QStringLiteral("Speed signal multiplier"), coefficient), 1, 0, 1, 2);
    layout->addWidget(coefficient, 1, 0);

    auto* invert = new QGroupBox(QStringLiteral("Invert output"), this);
    auto* invertLayout = new QVBoxLayout(invert);
    FCheckBoxInvertOutput10V = new QCheckBox(QStringLiteral("Invert output signal"), invert);
    FCheckBoxInvertOutput10V->setObjectName(QStringLiteral("CheckBoxInvertOutput10V"));
    invertLayout->addWidget(FCheckBoxInvertOutput10V);
    invertLayout->addWidget(new QLabel(QStringLiteral("Invert 0-10V output"), invert));
    invertLayout->addWidget(new QLabel(QStringLiteral("0 to 10 or 10 to 0"), invert));
    layout->addWidget(invert, 1, 1);

    auto* pwm = new QGroupBox(QStringLiteral("PWM port from Axis"), this);
    SetHelpKeyword(pwm, "HK_SETTINGS_SPINDLE_PWM");
    auto* pwmLayout = new QGridLayout(pwm);
    FCheckBoxUsePWM = new QCheckBox(QStringLiteral("Use axis for PWM signal"), pwm);
    FCheckBoxUsePWM->setObjectName(QStringLiteral("CheckBoxUsePWM"));
    FSpinEditFreqPWM = new TNumberEdit(pwm);
    FSpinEditFreqPWM->setObjectName(QStringLiteral("SpinEditFreqPWM"));
    FSpinEditFreqPWM->SetWhole(1, MaxPwmFrequency);
    FSpinEditFreqPWM->SetStep(1000);
    FComboBoxAxlePWM = new QComboBox(pwm);
    FComboBoxAxlePWM->setObjectName(QStringLiteral("ComboBoxAxlePWM"));
    // One entry per axis letter, so the combo index is the axis index that LoadPage and StorePage
    // use directly.
    for (const char letter : AxisLetters)
        FComboBoxAxlePWM->addItem(QString(QLatin1Char(letter)));
    // Starts with nothing selected; StorePage maps index -1 to DefaultPwmAxis.
    FComboBoxAxlePWM->setCurrentIndex(-1);
    pwmLayout->addWidget(FCheckBoxUsePWM, 0, 0, 1, 2);
    pwmLayout->addWidget(new QLabel(QStringLiteral("STEP signal for frequency"), pwm), 1, 0, 1, 2);
    pwmLayout->addWidget(new QLabel(QStringLiteral("DIR signal for on / off "), pwm), 2, 0, 1, 2);
    pwmLayout->addWidget(new QLabel(QStringLiteral("PWM frequency, Hz"), pwm), 3, 0);
    pwmLayout->addWidget(FSpinEditFreqPWM, 3, 1);
    pwmLayout->addWidget(new QLabel(QStringLiteral("Axis for PWM"), pwm), 4, 0);
    pwmLayout->addWidget(FComboBoxAxlePWM, 4, 1);
    layout->addWidget(pwm, 0, 2, 2, 1);

    auto* ports = new QGroupBox(QStringLiteral("Spindle control output ports"), this);
    auto* portsLayout = new QVBoxLayout(ports);
    const TSettingsPageParts rows = CreateSpindlePortRows(form, ports);
    portsLayout->addWidget(rows.Widget);
    // May be null (no rows to load or store), so each forwarding call below checks it first.
    FPortRows = rows.Page;
    layout->addWidget(ports, 2, 0, 1, 3);
    // The empty stretching row below the groups keeps them packed at the top of the tab.
    layout->setRowStretch(3, 1);

    // Both the speed and the PWM frequency boxes trigger the same handler, which re-bounds the
    // acceleration box by the speed box only.
    connect(FSpinEditSpindleSpeed, &TNumberEdit::NumberChanged, this, [this] { SpinEditSpindleSpeedChange(); });
    connect(FSpinEditFreqPWM, &TNumberEdit::NumberChanged, this, [this] { SpinEditSpindleSpeedChange(); });
    connect(FSpinEditSpindleSpeed, &TNumberEdit::ArrowClicked, this, [this] { SpinEditSpindleSpeedClick(); });
    connect(FSpinEditFreqPWM, &TNumberEdit::ArrowClicked, this, [this] { SpinEditSpindleSpeedClick(); });
    connect(FEditSpindleCoefficient, &TNumberEdit::editingFinished, this, [this] { EditSpindleCoefficientExit(); });
}

// With bnClamp, for example, a speed of 24000 rpm limits the acceleration box to 1..24000.
void TSpindlePage::SpinEditSpindleSpeedChange()
{
    // The acceleration box's maximum follows the speed box.
    FSpinEditSpindleAcc->SetBounds(bnClamp, 1, static_cast<double>(FSpinEditSpindleSpeed->Value()));
}

// Unlike the plain change handler, an arrow click also pulls the current acceleration down. For
// example, arrowing the speed from 2000 to 1000 with an acceleration of 1500 sets the acceleration
// to 1000.
void TSpindlePage::SpinEditSpindleSpeedClick()
{
    SpinEditSpindleSpeedChange();
    if (FSpinEditSpindleAcc->Value() > FSpinEditSpindleSpeed->Value())
        FSpinEditSpindleAcc->SetValue(FSpinEditSpindleSpeed->Value());
}

void TSpindlePage::EditSpindleCoefficientExit()
{
    // Unreadable text reads as 0, which fails the test below and becomes "1"; for example, 1.5
    // becomes "1" and 0.5 stays.
    const double value = FEditSpindleCoefficient->Number(0);
    if (value <= 0 || value > 1)
        FEditSpindleCoefficient->SetText(QStringLiteral("1"));
}

void TSpindlePage::LoadPage(const TSettingsCopy& copy)
{
    const TSpindleSettings& spindle = copy.Spindle;
    FSpinEditSpindleSpeed->SetValue(spindle.MaxSpeed);
    // Re-bound before the acceleration is set; otherwise the acceleration would be clamped to the
    // previous speed's bound.
    SpinEditSpindleSpeedChange();
    FCheckBoxSpindleUseAcc->setChecked(spindle.UseAcceleration != 0);
    FSpinEditSpindleAcc->SetValue(spindle.Acceleration);
    // A direction other than 0 and 1 checks neither button.
    for (QRadioButton* button : {FRadioButtonCCW, FRadioButtonCW})
        button->setAutoExclusive(false);
    FRadioButtonCCW->setChecked(spindle.Direction == 0);
    FRadioButtonCW->setChecked(spindle.Direction == 1);
    for (QRadioButton* button : {FRadioButtonCCW, FRadioButtonCW})
        button->setAutoExclusive(true);
    FEditSpindleCoefficient->SetNumber(spindle.Multiplier);
    FCheckBoxInvertOutput10V->setChecked(spindle.InvertSignal != 0);
    FCheckBoxUsePWM->setChecked(spindle.UseAxisPwm != 0);
    FSpinEditFreqPWM->SetValue(spindle.PwmFrequency);
    // An out-of-range stored axis leaves the selection as it was: the previous load's choice, or
    // none.
    if (spindle.PwmAxis < FComboBoxAxlePWM->count())
        FComboBoxAxlePWM->setCurrentIndex(spindle.PwmAxis);
    if (FPortRows != nullptr)
        FPortRows->LoadPage(copy);
}

void TSpindlePage::StorePage(TSettingsCopy& copy)
{
    // The port rows store first, then the fields below, which belong to copy.Spindle only.
    if (FPortRows != nullptr)
        FPortRows->StorePage(copy);
    TSpindleSettings& spindle = copy.Spindle;
    spindle.MaxSpeed = static_cast<int32_t>(FSpinEditSpindleSpeed->Value());
    spindle.UseAcceleration = FCheckBoxSpindleUseAcc->isChecked() ? 1 : 0;
    // Read against the box's full range: the fix-up below ties it to the speed.
    spindle.Acceleration = static_cast<int32_t>(std::clamp<long long>(
        TextWholeNumber(FSpinEditSpindleAcc->Text(), FSpinEditSpindleAcc->Value()), 1, MaxSpindleRpm));
    // CCW (0) is the result when neither button is checked or both are; only a lone CW check gives
    // 1.
    spindle.Direction = FRadioButtonCW->isChecked() && !FRadioButtonCCW->isChecked() ? 1 : 0;
    spindle.Multiplier = FEditSpindleCoefficient->Number(DefaultCoefficient);
    spindle.InvertSignal = FCheckBoxInvertOutput10V->isChecked() ? 1 : 0;
    spindle.UseAxisPwm = FCheckBoxUsePWM->isChecked() ? 1 : 0;
    spindle.PwmFrequency = static_cast<int32_t>(FSpinEditFreqPWM->Value());
    const int axis = FComboBoxAxlePWM->currentIndex();
    spindle.PwmAxis = axis < 0 ? DefaultPwmAxis : static_cast<uint8_t>(axis);

    // Fix-ups.
    if (spindle.Acceleration > spindle.MaxSpeed)
        spindle.Acceleration = spindle.MaxSpeed;
    const double multiplier = spindle.Multiplier;
    // Written in negated form so that NaN also fails and is replaced by 1.0, as is 0 or 1.2.
    if (!(multiplier > 0 && multiplier <= 1))
        spindle.Multiplier = DefaultCoefficient;
    if (spindle.PwmFrequency <= 0)
        spindle.PwmFrequency = DefaultPwmFrequency;
    // Keeps the stored index within the axes even if the combo offers more entries than AxisCount.
    if (spindle.PwmAxis >= AxisCount)
        spindle.PwmAxis = DefaultPwmAxis;
}

// Only the port rows have in-place edits, so ending edits goes straight to them.
void TSpindlePage::EndEdit()
{
    if (FPortRows != nullptr)
        FPortRows->EndEdit();
}

void TSpindlePage::RepaintPins()
{
    // Skipped while the tab is not shown, so the 200 ms tick does not repaint lamps that nobody
    // can see.
    if (FPortRows != nullptr && isVisible())
        FPortRows->RepaintPins();
}
