/*
 * Builds and fills the two per-axis rows of the settings dialog: one with motor numbers,
 * inversions, backlash, slave and remap controls, and one with travel, soft limits and homing.
 * Each constructor places its widgets on a grid inside group boxes. LoadPage and StorePage move
 * values between those widgets and the row of the TSettingsCopy chosen by the frame's axis index.
 * Loading ends with UpdateEnabledStates, so enablement matches the loaded check boxes, and three
 * of the check boxes call it again on each click. Storing the motor numbers also writes a rounded
 * integer copy into the older axis row.
 */
#include "ui/settings/AxisFrames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/NumText.h"
#include "platform/qt/Help.h"
#include "ui/settings/NumberEdit.h"
#include "platform/qt/NumTextQt.h"
#include "ui/settings/SettingsPages.h"

namespace {
constexpr double MaxMotorValue = 10000000;  // pulses, velocity and acceleration above this become 1
// The value a motor box falls back to, both as its bound fallback and as the number StorePage
// takes when a box holds no number.
constexpr double DefaultMotorValue = 1;
constexpr double BacklashStep = 0.1;
// Homing speeds stored when their boxes hold no number; unlike the motor default they are not used
// as a bound fallback.
constexpr double DefaultHomeSpeed = 300;
constexpr double DefaultHomeReturnSpeed = 100;
// Highest home order the order box accepts; the lowest is 1.
constexpr int MaxHomeOrder = 6;
// Item data of the "-" slave entry, and the slave index stored when no entry is selected.
constexpr int NoSlave = -1;
// Upper bound for the clamped size boxes, so they are limited only below, at 0.
constexpr double Unbounded = std::numeric_limits<double>::infinity();

// Creates a pulses, velocity or acceleration box. With the fallback bounds 0 and MaxMotorValue and
// default 1, a result of 0, a negative one or one above 10,000,000 turns into 1, so 0 and
// 20,000,000 both become 1.
TNumberEdit* MotorBox(QWidget* parent, const char* name)
{
    auto* box = new TNumberEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->SetBounds(bnFallback, 0, MaxMotorValue, DefaultMotorValue);
    // The bound check also applies to a value typed in when focus leaves the box, not only to
    // arrow steps.
    box->SetFixOnExit(true);
    return box;
}

// Creates a machine-size box: signed boxes accept a typed minus and have no bounds, while unsigned
// ones are clamped to 0 and above.
TNumberEdit* SizeBox(QWidget* parent, const char* name, bool signedValue)
{
    auto* box = new TNumberEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    if (signedValue)
        box->SetMinusAllowed(true);
    else
        box->SetBounds(bnClamp, 0, Unbounded);
    return box;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Check boxes are stored as byte flags, 0 or 1.
uint8_t Flag(const QCheckBox& box) { return box.isChecked() ? 1 : 0; }

// Converts a double for the older integer row. NaN and infinities give 0; other values are rounded
// half away from zero and clamped to the int32 range, so 2.5 gives 3, -2.5 gives -3 and 3e9 gives
// 2147483647.
int32_t RoundedToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int32_t>(std::clamp(std::round(value), double(INT32_MIN), double(INT32_MAX)));
}
}  // namespace

// Returns the character of AxisLetters at the axis index, or an empty string for an index outside
// 0..AxisCount-1, in which case captions end without a letter.
QString AxisLetter(int axis)
{
    return axis >= 0 && axis < AxisCount ? QString(QLatin1Char(AxisLetters[std::size_t(axis)])) : QString();
}

// ---- axis frame -------------------------------------------------------------------------

TFrameAxsis::TFrameAxsis(int axis, QWidget* parent) : QWidget(parent), FAxis(axis)
{
    // Object names carry the axis letter, so the per-axis frames can be told apart.
    setObjectName(QStringLiteral("FrameAxsis") + AxisLetter(axis));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The placeholder title is replaced by LoadPage once the axis letter is applied.
    FGroupBoxAxle = new QGroupBox(QStringLiteral("Setting the axis ..."), this);
    FGroupBoxAxle->setObjectName(QStringLiteral("GroupBoxAxle"));
    outer->addWidget(FGroupBoxAxle);
    auto* grid = new QGridLayout(FGroupBoxAxle);
    grid->setContentsMargins(6, 2, 6, 2);

    FCheckBoxEnable = Check(FGroupBoxAxle, "CheckBoxEnable", QStringLiteral("Enabled"));
    FCheckBoxEnable->setToolTip(QStringLiteral("Enabled"));
    FEditPulse = MotorBox(FGroupBoxAxle, "EditPulse");
    FEditPulse->setToolTip(QStringLiteral("Impulses at 1 unit"));
    FEditVelocity = MotorBox(FGroupBoxAxle, "EditVelocity");
    FEditVelocity->setToolTip(QStringLiteral("Speed unit/min"));
    FEditAccel = MotorBox(FGroupBoxAxle, "EditAccel");
    FEditAccel->setToolTip(QStringLiteral("Acceleration unit/min"));
    // autoDefault is turned off so the button does not become the dialog's default button when it
    // gets focus.
    auto* calibrate = new QPushButton(QStringLiteral("..."), FGroupBoxAxle);
    calibrate->setObjectName(QStringLiteral("ImageCalibrate"));
    calibrate->setToolTip(QStringLiteral("Calibrate impulses"));
    calibrate->setCursor(Qt::PointingHandCursor);
    calibrate->setAutoDefault(false);
    calibrate->setFixedWidth(28);
    FImageCalibrate = calibrate;
    connect(calibrate, &QPushButton::clicked, this,
            [this] { ShowCalibrateAxis(this, FAxis, *FEditPulse->findChild<QLineEdit*>()); });
    FCheckBoxDir = Check(FGroupBoxAxle, "CheckBoxDir", QStringLiteral("Dir Invert"));
    FCheckBoxStep = Check(FGroupBoxAxle, "CheckBoxStep", QStringLiteral("Step Invert"));
    FCheckBoxBacklash = Check(FGroupBoxAxle, "CheckBoxBacklash", QStringLiteral("Backlash mm"));
    FEditBacklash = new TNumberEdit(FGroupBoxAxle);
    FEditBacklash->setObjectName(QStringLiteral("EditBacklash"));
    FEditBacklash->SetStep(BacklashStep);
    FCheckBoxSlave = Check(FGroupBoxAxle, "CheckBoxSlave", QStringLiteral("Slave axis"));
    FComboBoxSlave = new QComboBox(FGroupBoxAxle);
    FComboBoxSlave->setObjectName(QStringLiteral("ComboBoxSlave"));
    FCheckBoxRemapMotor = Check(FGroupBoxAxle, "CheckBoxRemapMotor", QStringLiteral("Remap motor"));
    FComboBoxRemapMotor = new QComboBox(FGroupBoxAxle);
    FComboBoxRemapMotor->setObjectName(QStringLiteral("ComboBoxRemapMotor"));
    // One remap item per motor, in motor order, so the combo index is the motor channel that
    // StorePage writes.
    for (int motor = 0; motor < AxisCount; ++motor)
        FComboBoxRemapMotor->addItem(QStringLiteral("Motor ") + AxisLetter(motor));

    auto label = [this](const char* name, const char* caption) {
        auto* text = new QLabel(QString::fromUtf8(caption), FGroupBoxAxle);
        text->setObjectName(QString::fromLatin1(name));
        return text;
    };
    // Row 0 holds captions and row 1 the controls; the enable box spans both rows in column 0.
    grid->addWidget(FCheckBoxEnable, 0, 0, 2, 1);
    grid->addWidget(label("LabelPulse", "Impulses at 1 mm"), 0, 1);
    grid->addWidget(FEditPulse, 1, 1);
    grid->addWidget(FImageCalibrate, 1, 2);
    grid->addWidget(label("LabelSpeed", "Speed mm/min"), 0, 3);
    grid->addWidget(FEditVelocity, 1, 3);
    grid->addWidget(label("LabelAccel", "Acceleration mm/s\u00B2"), 0, 4);
    grid->addWidget(FEditAccel, 1, 4);
    grid->addWidget(label("LabelDir", "Invert direction"), 0, 5);
    grid->addWidget(FCheckBoxDir, 1, 5);
    grid->addWidget(label("LabelStep", "Invert step"), 0, 6);
    grid->addWidget(FCheckBoxStep, 1, 6);
    grid->addWidget(FCheckBoxBacklash, 0, 7);
    grid->addWidget(FEditBacklash, 1, 7);
    grid->addWidget(FCheckBoxSlave, 0, 8);
    grid->addWidget(FComboBoxSlave, 1, 8);
    grid->addWidget(FCheckBoxRemapMotor, 0, 9);
    grid->addWidget(FComboBoxRemapMotor, 1, 9);

    // Only these three boxes change which controls are enabled; the slave, direction and step
    // boxes do not.
    for (QCheckBox* box : {FCheckBoxEnable, FCheckBoxBacklash, FCheckBoxRemapMotor})
        connect(box, &QCheckBox::clicked, this, [this] { UpdateEnabledStates(); });
    // Fills the slave list with "-" selected until LoadPage passes the stored index.
    RebuildSlaveList(NoSlave);
}

// Lists "-" first, then every other axis with its index as item data, and selects the item whose
// data equals slaveIndex, else "-". For axis 1 the items are "-", 0, 2, 3 and so on, so a stored 2
// selects combo index 2. A stored 1 (the axis itself) or any unknown index leaves "-" selected.
void TFrameAxsis::RebuildSlaveList(int32_t slaveIndex)
{
    FComboBoxSlave->clear();
    FComboBoxSlave->addItem(QStringLiteral("-"), NoSlave);
    for (int other = 0; other < AxisCount; ++other)
        if (other != FAxis)
            FComboBoxSlave->addItem(AxisLetter(other), other);
    FComboBoxSlave->setCurrentIndex(0);
    const int found = FComboBoxSlave->findData(static_cast<int>(slaveIndex));
    if (found >= 0)
        FComboBoxSlave->setCurrentIndex(found);
}

// Every direct child of the group box except the enable box follows the enable box, so the row can
// always be switched back on. The backlash box and the remap combo also need their own check box.
// An unticked remap box resets the combo to the axis' own motor, so StorePage then writes a
// MotorChannel equal to the axis index.
void TFrameAxsis::UpdateEnabledStates()
{
    const bool enabled = FCheckBoxEnable->isChecked();
    for (QWidget* child : FGroupBoxAxle->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != FCheckBoxEnable)
            child->setEnabled(enabled);
    FEditBacklash->setEnabled(enabled && FCheckBoxBacklash->isChecked());
    FComboBoxRemapMotor->setEnabled(enabled && FCheckBoxRemapMotor->isChecked());
    if (!FCheckBoxRemapMotor->isChecked())
        FComboBoxRemapMotor->setCurrentIndex(FAxis);
}

void TFrameAxsis::LoadPage(const TSettingsCopy& copy)
{
    const std::size_t row = static_cast<std::size_t>(FAxis);
    const TAxisSettings& axis = copy.Axes[row];
    FCheckBoxEnable->setChecked(axis.Enabled != 0);
    FEditPulse->SetNumber(axis.PulsesPerMm);
    FEditVelocity->SetNumber(axis.Velocity);
    FEditAccel->SetNumber(axis.Acceleration);
    FCheckBoxDir->setChecked(axis.InvertDirection != 0);
    FCheckBoxStep->setChecked(axis.InvertStep != 0);
    FCheckBoxRemapMotor->setChecked(axis.RemapMotor != 0);
    // A stored channel at or above AxisCount has no combo item, so the axis' own motor is shown
    // instead.
    FComboBoxRemapMotor->setCurrentIndex(axis.MotorChannel < AxisCount ? axis.MotorChannel : FAxis);
    FCheckBoxBacklash->setChecked(copy.Backlash[row].Enabled != 0);
    FEditBacklash->SetNumber(copy.Backlash[row].Backlash);
    // Only bit 0 of the slave flags is shown; StorePage writes back 0 or 1, so the other bits are
    // cleared on saving.
    FCheckBoxSlave->setChecked((copy.Slaves[row].Enabled & 1) != 0);
    // Rebuilt on each load so the stored slave index picks its item.
    RebuildSlaveList(copy.Slaves[row].SlaveIndex);
    // Must come after the check boxes are set. When remapping is off, it may also reset the remap
    // combo chosen above.
    UpdateEnabledStates();
    FGroupBoxAxle->setTitle(QStringLiteral("Setting the axis ") + AxisLetter(FAxis));
}

void TFrameAxsis::StorePage(TSettingsCopy& copy)
{
    const std::size_t row = static_cast<std::size_t>(FAxis);
    TAxisSettings& axis = copy.Axes[row];
    axis.Enabled = Flag(*FCheckBoxEnable);
    // Number gives the passed default when the box holds no number.
    axis.PulsesPerMm = FEditPulse->Number(DefaultMotorValue);
    axis.Velocity = FEditVelocity->Number(DefaultMotorValue);
    axis.Acceleration = FEditAccel->Number(DefaultMotorValue);
    // The older axis row keeps its flags; its numbers follow, rounded.
    TOldAxisSettings& old = copy.OldAxes[row];
    // Rounded as in RoundedToInt, so 80.5 pulses store 81 in the older row.
    old.PulsesPerMm = RoundedToInt(axis.PulsesPerMm);
    old.Velocity = RoundedToInt(axis.Velocity);
    old.Acceleration = RoundedToInt(axis.Acceleration);
    axis.InvertDirection = Flag(*FCheckBoxDir);
    axis.InvertStep = Flag(*FCheckBoxStep);
    axis.RemapMotor = Flag(*FCheckBoxRemapMotor);
    // A combo without a selection (index -1) stores the axis' own motor.
    const int motor = FComboBoxRemapMotor->currentIndex();
    axis.MotorChannel = static_cast<uint8_t>(motor < 0 ? FAxis : motor);
    copy.Backlash[row].Enabled = Flag(*FCheckBoxBacklash);
    // An empty backlash box stores 0.
    copy.Backlash[row].Backlash = FEditBacklash->Number(0);
    copy.Slaves[row].Enabled = Flag(*FCheckBoxSlave);
    const int selected = FComboBoxSlave->currentIndex();
    // The selected item's data is the other axis' index, or -1 for "-".
    copy.Slaves[row].SlaveIndex = selected < 0 ? NoSlave : FComboBoxSlave->itemData(selected).toInt();
}

// ---- machine-size frame -------------------------------------------------------------------

TFrameAxsisSize::TFrameAxsisSize(int axis, QWidget* parent) : QWidget(parent), FAxis(axis)
{
    setObjectName(QStringLiteral("FrameAxsisSize") + AxisLetter(axis));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto label = [](QWidget* parent, const char* name, const char* caption) {
        auto* text = new QLabel(QString::fromLatin1(caption), parent);
        text->setObjectName(QString::fromLatin1(name));
        return text;
    };

    // Three group boxes sit side by side with stretch 2, 2 and 4, each with its own help keyword;
    // LoadPage adds the axis letter to their titles.
    FGroupBoxAxleSize = new QGroupBox(QStringLiteral("Size axis ..."), this);
    FGroupBoxAxleSize->setObjectName(QStringLiteral("GroupBoxAxleSize"));
    SetHelpKeyword(FGroupBoxAxleSize, "HK_SETTINGS_MACHINE_SIZE_AXLE");
    auto* sizeGrid = new QGridLayout(FGroupBoxAxleSize);
    // Minimum and maximum accept a minus and have no bounds; the safe distance and both homing
    // speeds are clamped to 0 and above.
    FEditMin = SizeBox(FGroupBoxAxleSize, "EditMin", true);
    FEditMax = SizeBox(FGroupBoxAxleSize, "EditMax", true);
    sizeGrid->addWidget(label(FGroupBoxAxleSize, "LabelMin", "Axis minimum, mm"), 0, 0);
    sizeGrid->addWidget(FEditMin, 1, 0);
    sizeGrid->addWidget(label(FGroupBoxAxleSize, "LabelMax", "Axis maximum, mm"), 0, 1);
    sizeGrid->addWidget(FEditMax, 1, 1);
    row->addWidget(FGroupBoxAxleSize, 2);

    FGroupBoxSoftLimit = new QGroupBox(QStringLiteral("Soft Limit for ... axis"), this);
    FGroupBoxSoftLimit->setObjectName(QStringLiteral("GroupBoxSoftLimit"));
    SetHelpKeyword(FGroupBoxSoftLimit, "HK_SETTINGS_MACHINE_SIZE_LIMIT");
    auto* limitGrid = new QGridLayout(FGroupBoxSoftLimit);
    FCheckBoxLimitMin = Check(FGroupBoxSoftLimit, "CheckBoxLimitMin", QStringLiteral("Min"));
    FCheckBoxLimitMax = Check(FGroupBoxSoftLimit, "CheckBoxLimitMax", QStringLiteral("Max"));
    FEditSafe = SizeBox(FGroupBoxSoftLimit, "EditSafe", false);
    limitGrid->addWidget(label(FGroupBoxSoftLimit, "LabelUseSoft", "Use for"), 0, 0, 1, 2);
    limitGrid->addWidget(FCheckBoxLimitMin, 1, 0);
    limitGrid->addWidget(FCheckBoxLimitMax, 1, 1);
    limitGrid->addWidget(label(FGroupBoxSoftLimit, "LabelSafe", "Safe, slow, mm"), 0, 2);
    limitGrid->addWidget(FEditSafe, 1, 2);
    row->addWidget(FGroupBoxSoftLimit, 2);

    FGroupBoxHomeFunc = new QGroupBox(QStringLiteral("Home ...-axis function"), this);
    FGroupBoxHomeFunc->setObjectName(QStringLiteral("GroupBoxHomeFunc"));
    SetHelpKeyword(FGroupBoxHomeFunc, "HK_SETTINGS_MACHINE_SIZE_HOME");
    auto* homeGrid = new QGridLayout(FGroupBoxHomeFunc);
    FCheckBoxUseHomeMin = Check(FGroupBoxHomeFunc, "CheckBoxUseHomeMin", QStringLiteral("To min"));
    FCheckBoxUseHomeMax = Check(FGroupBoxHomeFunc, "CheckBoxUseHomeMax", QStringLiteral("To max"));
    // The home order is an editable whole-number box limited to 1..MaxHomeOrder, drawn bold and
    // right-aligned.
    FLabelHomeOrder = new TNumberEdit(FGroupBoxHomeFunc);
    FLabelHomeOrder->setObjectName(QStringLiteral("LabelHomeOrder"));
    FLabelHomeOrder->SetWhole(1, MaxHomeOrder);
    FLabelHomeOrder->setAlignment(Qt::AlignRight);
    QFont bold = FLabelHomeOrder->font();
    bold.setBold(true);
    FLabelHomeOrder->setFont(bold);
    FEditHomeSpeed = SizeBox(FGroupBoxHomeFunc, "EditHomeSpeed", false);
    FEditHomeReturnSpeed = SizeBox(FGroupBoxHomeFunc, "EditHomeReturnSpeed", false);
    homeGrid->addWidget(label(FGroupBoxHomeFunc, "LabelHomeDirection", "Home direction"), 0, 0, 1, 2);
    homeGrid->addWidget(FCheckBoxUseHomeMin, 1, 0);
    homeGrid->addWidget(FCheckBoxUseHomeMax, 1, 1);
    homeGrid->addWidget(label(FGroupBoxHomeFunc, "LabelHome", "Home order"), 0, 2);
    homeGrid->addWidget(FLabelHomeOrder, 1, 2);
    homeGrid->addWidget(label(FGroupBoxHomeFunc, "LabelHomeSpeed", "Speed, mm/min"), 0, 3);
    homeGrid->addWidget(FEditHomeSpeed, 1, 3);
    homeGrid->addWidget(label(FGroupBoxHomeFunc, "Label1", "Return, mm/min"), 0, 4);
    homeGrid->addWidget(FEditHomeReturnSpeed, 1, 4);
    row->addWidget(FGroupBoxHomeFunc, 4);
}

// Shows the axis' size row and sets the three group titles from the axis letter.
void TFrameAxsisSize::LoadPage(const TSettingsCopy& copy)
{
    const TAxisSizeSettings& size = copy.AxisSizes[static_cast<std::size_t>(FAxis)];
    FEditMin->SetNumber(size.Min);
    FEditMax->SetNumber(size.Max);
    FCheckBoxLimitMin->setChecked(size.SoftLimitMin != 0);
    FCheckBoxLimitMax->setChecked(size.SoftLimitMax != 0);
    FEditSafe->SetNumber(size.SafeDistance);
    FCheckBoxUseHomeMin->setChecked(size.HomeToMin != 0);
    FCheckBoxUseHomeMax->setChecked(size.HomeToMax != 0);
    // The home order is put in as text, in its decimal form.
    FLabelHomeOrder->SetText(QString::number(size.HomeOrder));
    FEditHomeSpeed->SetNumber(size.HomingSpeed);
    FEditHomeReturnSpeed->SetNumber(size.HomingReturnSpeed);
    const QString letter = AxisLetter(FAxis);
    FGroupBoxAxleSize->setTitle(QStringLiteral("Size axis ") + letter);
    FGroupBoxSoftLimit->setTitle(QStringLiteral("Soft Limit for ") + letter + QStringLiteral(" axis"));
    FGroupBoxHomeFunc->setTitle(QStringLiteral("Home ") + letter + QStringLiteral("-axis function"));
}

void TFrameAxsisSize::StorePage(TSettingsCopy& copy)
{
    TAxisSizeSettings& size = copy.AxisSizes[static_cast<std::size_t>(FAxis)];
    // Rounded to six decimals, so a typed 12.3456785 is stored as 12.345679; empty boxes store 0.
    size.Min = RoundToSixDecimals(FEditMin->Number(0));
    size.Max = RoundToSixDecimals(FEditMax->Number(0));
    // Absolute values are stored even if a negative number reaches these boxes; empty homing boxes
    // store 300 and 100.
    size.SafeDistance = std::fabs(RoundToSixDecimals(FEditSafe->Number(0)));
    size.HomingSpeed = std::fabs(RoundToSixDecimals(FEditHomeSpeed->Number(DefaultHomeSpeed)));
    size.HomingReturnSpeed = std::fabs(RoundToSixDecimals(FEditHomeReturnSpeed->Number(DefaultHomeReturnSpeed)));
    size.SoftLimitMin = Flag(*FCheckBoxLimitMin);
    size.SoftLimitMax = Flag(*FCheckBoxLimitMax);
    size.HomeToMin = Flag(*FCheckBoxUseHomeMin);
    size.HomeToMax = Flag(*FCheckBoxUseHomeMax);
    // The text is read as a whole number, or 1 when it holds none. It is clamped to 0..255 before
    // the byte cast so it cannot wrap: "300" stores 255.
    size.HomeOrder = static_cast<uint8_t>(std::clamp(TextWholeNumber(FLabelHomeOrder->Text(), 1), 0LL, 255LL));
}
