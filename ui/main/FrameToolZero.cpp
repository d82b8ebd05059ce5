// The tool-zero frame.

#include "ui/main/FrameToolZero.h"

#include <cmath>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/Settings.h"
#include "machine/run/ToolZero.h"
#include "machine/run/RunStack.h"
#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"
#include "ui/main/FrameWidgets.h"

namespace {

constexpr double MmPerInch = 25.4;
constexpr double InchStep = 0.01;
constexpr double MmStep = 0.1;

// The setting is read on every call, so the unit always follows the current display setting rather
// than one cached in the frame.
bool InchShown() { return WorkState.InchDisplay != 0; }

bool MeasurementRunning() { return IsToolZeroRunning(); }

}  // namespace

// Not rounded here, because HeightFieldText does the rounding for display.
double InchesFromMm(double mm) { return mm / MmPerInch; }

// For example, 0.1811 inch gives 4.59994 mm, not 4.6. This is why ShowHeight also remembers the
// exact value.
double MmFromInches(double inches)
{
    // To the nearest millionth, so that a height shown in inches comes back
    // as the mm it was.
    return std::round(inches * MmPerInch * 1e6) / 1e6;
}

QString HeightFieldText(double value, bool inches)
{
    // For example, 4.6 mm is 0.181102362 inch. Times 1e4 that is 1811.02, which rounds to 1811 and
    // gives 0.1811.
    const double scale = inches ? 1e4 : 1e3;
    const double rounded = std::round(value * scale) / scale;
    // A small negative value such as −0.00001 mm rounds to −0.0. That compares equal to 0.0 and is
    // replaced by a plain 0.
    return FloatText(rounded == 0.0 ? 0.0 : rounded);  // no "-0"
}

double ToolZeroHeightMm(const QString& text, bool inches)
{
    const double value = NumberOrZero(text.trimmed());
    return inches ? MmFromInches(value) : value;
}

TFrameToolZero::TFrameToolZero(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FrameToolZeroCNC"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto* picture = new QLabel(this);
    ShowPicture(*picture, TPictureSet::ToolZero, 5);
    layout->addWidget(picture, 0, 0, 2, 1);

    FLabelInchMM = new QLabel(QStringLiteral("Height probe (mm):"), this);
    FLabelInchMM->setObjectName(QStringLiteral("LabelInchMM"));
    layout->addWidget(FLabelInchMM, 0, 1, 1, 2);
    FEditToolHeight = new QLineEdit(QStringLiteral("1.5"), this);
    FEditToolHeight->setObjectName(QStringLiteral("EditToolHeight"));
    InstallNumberKeyFilter(FEditToolHeight);
    // Every text change, including ones made by the arrows or by SetHeightText, writes the height
    // in mm to the settings unless FUpdating is set.
    connect(FEditToolHeight, &QLineEdit::textChanged, this, &TFrameToolZero::StoreHeight);
    layout->addWidget(FEditToolHeight, 1, 1);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    FUp = new QToolButton(this);
    FUp->setObjectName(QStringLiteral("UpDownToolHeightUp"));
    FUp->setArrowType(Qt::UpArrow);
    FDown = new QToolButton(this);
    FDown->setObjectName(QStringLiteral("UpDownToolHeightDown"));
    FDown->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {FUp, FDown}) {
        b->setFixedSize(18, 12);
        // Holding an arrow repeats the click, so the height keeps stepping until the button is
        // released.
        b->setAutoRepeat(true);
        arrows->addWidget(b);
    }
    connect(FUp, &QToolButton::clicked, this, [this] { UpDownToolHeightChanging(1); });
    connect(FDown, &QToolButton::clicked, this, [this] { UpDownToolHeightChanging(-1); });
    layout->addLayout(arrows, 1, 2);

    FButtonToolZero = new QPushButton(QStringLiteral("Find zero tool"), this);
    FButtonToolZero->setObjectName(QStringLiteral("ButtonToolZero"));
    FButtonStop = new QPushButton(QStringLiteral("Stop find"), this);
    FButtonStop->setObjectName(QStringLiteral("ButtonStop"));
    connect(FButtonToolZero, &QPushButton::clicked, this, &TFrameToolZero::ButtonToolZeroClick);
    connect(FButtonStop, &QPushButton::clicked, this, &TFrameToolZero::ButtonStopClick);
    layout->addWidget(FButtonToolZero, 2, 0, 1, 2);
    layout->addWidget(FButtonStop, 2, 2, 1, 1);
    setFixedHeight(86);
    RefreshButtons();
}

void TFrameToolZero::RefreshButtons()
{
    const bool measuring = MeasurementRunning();
    const bool running = IsRunning();
    // Finding is only allowed when neither a program nor a measurement is running. Stop is only
    // enabled during a measurement.
    FButtonToolZero->setEnabled(!running && !measuring);
    ShowPicture(*FButtonToolZero, TPictureSet::ToolZero,
                FButtonToolZero->isEnabled() ? 0 : (measuring && !running ? 4 : 2));
    FButtonStop->setEnabled(measuring);
}

void TFrameToolZero::LoadHeight()
{
    // The flag keeps textChanged from writing the rounded display text back over the exact mm
    // value in the settings.
    FUpdating = true;
    const bool inch = InchShown();
    FLabelInchMM->setText(inch ? QStringLiteral("Height probe (inch):") : QStringLiteral("Height probe (mm):"));
    ShowHeight(WorkState.ToolSensorHeight.Value(), inch);
    FUpdating = false;
}

void TFrameToolZero::ShowHeight(double mm, bool inches)
{
    // The earlier flag is saved and restored, so a call from LoadHeight leaves that caller's flag
    // set.
    const bool updating = FUpdating;
    FUpdating = true;
    FShownMm = mm;
    FShownText = HeightFieldText(inches ? InchesFromMm(mm) : mm, inches);
    FEditToolHeight->setText(FShownText);
    FUpdating = updating;
}

double TFrameToolZero::HeightMm(bool inches) const
{
    // After switching units back and forth, this returns the remembered value. For example, 4.6 mm
    // shown as 0.1811 inch comes back as 4.6 rather than 4.59994.
    if (FEditToolHeight->text() == FShownText)
        return FShownMm;
    return ToolZeroHeightMm(FEditToolHeight->text(), inches);
}

void TFrameToolZero::StoreHeight()
{
    if (FUpdating)
        return;
    // The text is read in the unit shown now, which only matches when the box and the label agree.
    WorkState.ToolSensorHeight = ToolZeroHeightMm(FEditToolHeight->text(), InchShown());
}

void TFrameToolZero::ConvertHeightText()
{
    // The box still holds the other unit.
    const bool inch = InchShown();
    // Call this after the inch display setting has changed. With inches now on, the box still
    // shows mm, so it is read with inches off.
    const double mm = HeightMm(!inch);
    FLabelInchMM->setText(inch ? QStringLiteral("Height probe (inch):") : QStringLiteral("Height probe (mm):"));
    // ShowHeight sets FUpdating, so the converted text is not stored again; the settings keep the
    // mm value they already hold.
    ShowHeight(mm, inch);
}

void TFrameToolZero::ButtonToolZeroClick()
{
    if (IsRunning())
        return;
    // The height is parsed from the box's current text, not from the remembered exact value.
    StartToolZero(ToolZeroHeightMm(FEditToolHeight->text(), InchShown()));
    RefreshButtons();
}

void TFrameToolZero::ButtonStopClick()
{
    StopToolZero();
    RefreshButtons();
}

void TFrameToolZero::UpDownToolHeightChanging(int direction)
{
    // Text that is not a number counts as 0, so a press of the up arrow then gives 0.1 mm or 0.01
    // inch.
    const double value = NumberOrZero(FEditToolHeight->text());
    const double step = InchShown() ? InchStep : MmStep;
    // The result is rounded for display. Setting the text fires textChanged, so StoreHeight saves
    // the new height.
    FEditToolHeight->setText(HeightFieldText(direction > 0 ? value + step : value - step, InchShown()));
}

QString TFrameToolZero::HeightText() const { return FEditToolHeight->text(); }

// Goes through textChanged like typed input, so the height is also stored in the settings.
void TFrameToolZero::SetHeightText(const QString& text) { FEditToolHeight->setText(text); }

QString TFrameToolZero::UnitText() const { return FLabelInchMM->text(); }
