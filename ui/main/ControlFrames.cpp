// The control frames' shells.

#include "ui/main/ControlFrames.h"

#include <cmath>

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/NumText.h"

// A stretch follows the title, so a widget that a subclass adds later through layout() lands below
// it, at the bottom of the fixed-height frame.
TControlFrame::TControlFrame(const QString& objectName, const QString& title, int height, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(objectName);
    setFrameShape(QFrame::StyledPanel);
    setFixedHeight(height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(title, this);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(label);
    layout->addStretch(1);
}

TFrameCoords::TFrameCoords(QWidget* parent)
    : TControlFrame(QStringLiteral("FrameCoordsCNC"), QStringLiteral("Coordinates"), 190, parent)
{
}

// The callback runs only on a real change. Setting the unit that is already shown returns before
// FUnitsChanged is called.
void TFrameCoords::SetInchDisplay(bool inches)
{
    if (inches == FInchDisplay)
        return;
    FInchDisplay = inches;
    if (FUnitsChanged)
        FUnitsChanged();
}

TFrameMnCntrl::TFrameMnCntrl(QWidget* parent)
    : TControlFrame(QStringLiteral("FrameMnCntrlCNC"), QStringLiteral("Manual control"), 150, parent)
{
}

TFrameSpindle::TFrameSpindle(QWidget* parent)
    : TControlFrame(QStringLiteral("FrameSpindleCNC"), QString(), 90, parent)
{
}

TFrameToolZero::TFrameToolZero(QWidget* parent)
    : TControlFrame(QStringLiteral("FrameToolZeroCNC"), QString(), 70, parent), FHeight(new QLineEdit(this))
{
    // FHeight is created in the initializer list with this frame as its Qt parent. The frame owns
    // it, and it exists before the body adds it to the layout.
    FHeight->setObjectName(QStringLiteral("EditHeight"));
    layout()->addWidget(FHeight);
}

QString TFrameToolZero::HeightText() const
{
    return FHeight->text();
}

void TFrameToolZero::SetHeightText(const QString& text)
{
    FHeight->setText(text);
}

// A comma is read as a decimal point. Text that does not parse gives 0. In inches, "1,5" becomes
// 1.5 × 25.4 = 38.1 mm.
double ToolZeroHeightMm(const QString& text, bool inches)
{
    double value = 0.0;
    if (!TryParseFloat(text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toStdString(), value))
        value = 0.0;
    if (inches)
        value = std::round(value * 25.4 * 1e6) / 1e6;
    return value;
}
