/*
 * Builds the tool-editing frames from plain Qt widgets and moves values between them and the
 * settings records. TFrameTool shows one tool: a big T label, height and width edits, and a
 * TFrameToolCoord for its rack position. TFrameToolCoord has one row per axis (use box, letter,
 * edit, arrows) and two TFrameToolCoordOrder boxes, one for slot 0 (change order) and one for slot
 * 1 (park order) of each axis, with only one of the two panels visible. Load writes record values
 * into the controls and Save reads them back, so between those calls the controls' text and tick
 * state are the only store; the arrow buttons change that text directly.
 */
#include "ui/settings/ToolFrames.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"

namespace {

// Orders are shown as digits except 0, which is shown as "-"; OrderValue undoes this because "-"
// does not parse and so reads as 0.
QString OrderText(int order) { return order == 0 ? QStringLiteral("-") : QString::number(order); }

// The label read as an integer, 0 when it is not a number ("-" included).
int OrderValue(const QLabel& label) { return static_cast<int>(TextWholeNumber(label.text(), 0)); }

}  // namespace

void StepNumberEdit(QLineEdit& edit, bool up)
{
    // Text that does not parse counts as 0, so "abc" stepped up becomes "1", while "2.5" stepped
    // down becomes "1.5".
    edit.setText(FloatText(TextNumber(edit.text(), 0.0) + (up ? 1.0 : -1.0)));
}

// Save methods pass the record's current value as previous, so a field holding unparsable text
// leaves the stored value as it was instead of writing 0.
double ReadNumberEdit(const QLineEdit& edit, double previous) { return TextNumber(edit.text(), previous); }

// Returns only the container; the two buttons come back through the reference parameters, and the
// caller must connect them. The two 11-pixel buttons are stacked with no margin or spacing,
// filling the fixed 18x22 box.
QWidget* MakeArrows(QWidget* parent, QToolButton*& up, QToolButton*& down)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up = new QToolButton(box);
    up->setArrowType(Qt::UpArrow);
    up->setFixedSize(18, 11);
    down = new QToolButton(box);
    down->setArrowType(Qt::DownArrow);
    down->setFixedSize(18, 11);
    layout->addWidget(up);
    layout->addWidget(down);
    box->setFixedSize(18, 22);
    return box;
}

// ---- TFrameToolCoordOrder ------------------------------------------------------------

TFrameToolCoordOrder::TFrameToolCoordOrder(QWidget* parent) : QGroupBox(QStringLiteral("Change Order"), parent)
{
    // Each axis takes two grid columns: its letter spans both in row 0, and the bold order label
    // and its arrows sit side by side in row 1. Labels show "1" until Load replaces them.
    auto* layout = new QGridLayout(this);
    for (int axis = 0; axis < AxisCount; ++axis) {
        const auto i = static_cast<std::size_t>(axis);
        auto* letter = new QLabel(QString(QLatin1Char(AxisLetters[std::size_t(axis)])), this);
        letter->setAlignment(Qt::AlignCenter);
        FLabels[i] = new QLabel(QStringLiteral("1"), this);
        FLabels[i]->setAlignment(Qt::AlignCenter);
        QFont bold = FLabels[i]->font();
        bold.setBold(true);
        FLabels[i]->setFont(bold);
        FLabels[i]->setMinimumWidth(16);
        QWidget* arrows = MakeArrows(this, FUp[i], FDown[i]);
        layout->addWidget(letter, 0, axis * 2, 1, 2);
        layout->addWidget(FLabels[i], 1, axis * 2);
        layout->addWidget(arrows, 1, axis * 2 + 1);
        // axis is captured by value, so each pair of arrows steps only its own label.
        connect(FUp[i], &QToolButton::clicked, this, [this, axis] { StepAxis(axis, true); });
        connect(FDown[i], &QToolButton::clicked, this, [this, axis] { StepAxis(axis, false); });
    }
}

void TFrameToolCoordOrder::Load(const TAxisPosition& position, int index)
{
    // Any index other than 1 counts as 0, so only slot 0 or 1 of Order is ever read or written.
    FIndex = index == 1 ? 1 : 0;
    for (int axis = 0; axis < AxisCount; ++axis)
        FLabels[static_cast<std::size_t>(axis)]->setText(OrderText(position.Axis[axis].Order[FIndex]));
    // The title follows the index on each Load, whatever title the box was built with.
    setTitle(FIndex == 1 ? QStringLiteral("Park Order") : QStringLiteral("Change Order"));
}

void TFrameToolCoordOrder::Save(TAxisPosition& position) const
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        // A label showing "-" reads as 0 here.
        const int order = OrderValue(*FLabels[static_cast<std::size_t>(axis)]);
        // Only 0..6 are passes; anything else in a label means "not moved".
        position.Axis[axis].Order[FIndex] = static_cast<uint8_t>(order >= 0 && order <= 6 ? order : 0);
    }
}

void TFrameToolCoordOrder::StepAxis(int axis, bool up)
{
    // The axis indexes fixed-size arrays, so an out-of-range value is ignored.
    if (axis < 0 || axis >= AxisCount)
        return;
    QLabel& label = *FLabels[static_cast<std::size_t>(axis)];
    // The value cycles -,1,...,6: stepping down from "-" gives -1 and wraps to 6; stepping up from
    // 6 gives 7 and wraps to 0, shown as "-".
    int order = OrderValue(label) + (up ? 1 : -1);
    if (order < 0)
        order = 6;
    else if (order > 6)
        order = 0;
    label.setText(OrderText(order));
}

// ---- TFrameToolCoord -----------------------------------------------------------------

TFrameToolCoord::TFrameToolCoord(QWidget* parent) : QWidget(parent)
{
    // Left to right: a column with the two view switches, then the coordinate panel and the order
    // panel, only one of which is visible at a time.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* switches = new QVBoxLayout;
    FShowCoord = new QToolButton(this);
    FShowCoord->setText(QStringLiteral("XYZ"));
    FShowCoord->setToolTip(QStringLiteral("Show coordinates"));
    FShowOrder = new QToolButton(this);
    FShowOrder->setText(QStringLiteral("1..6"));
    FShowOrder->setToolTip(QStringLiteral("Show order"));
    switches->addWidget(FShowCoord);
    switches->addWidget(FShowOrder);
    switches->addStretch();
    outer->addLayout(switches);

    FPanelCoord = new QWidget(this);
    auto* grid = new QGridLayout(FPanelCoord);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int axis = 0; axis < AxisCount; ++axis) {
        const auto i = static_cast<std::size_t>(axis);
        FUse[i] = new QCheckBox(QStringLiteral("Use %1 position").arg(QLatin1Char(AxisLetters[std::size_t(axis)])),
                                FPanelCoord);
        FPictures[i] = new QLabel(QString(QLatin1Char(AxisLetters[std::size_t(axis)])), FPanelCoord);
        QFont bold = FPictures[i]->font();
        bold.setBold(true);
        FPictures[i]->setFont(bold);
        FEdits[i] = new QLineEdit(QStringLiteral("0"), FPanelCoord);
        FEdits[i]->setMaximumWidth(90);
        InstallNumberKeyFilter(FEdits[i]);
        FArrows[i] = MakeArrows(FPanelCoord, FUp[i], FDown[i]);
        // Axes fill columns of three rows, each axis using four grid columns. For example, axis 4
        // goes to row 1, columns 4 to 7, beside axis 1 in row 1, columns 0 to 3.
        const int row = axis % 3;
        const int column = (axis / 3) * 4;
        grid->addWidget(FUse[i], row, column);
        grid->addWidget(FPictures[i], row, column + 1);
        grid->addWidget(FEdits[i], row, column + 2);
        grid->addWidget(FArrows[i], row, column + 3);
        // clicked fires only on user clicks, not on setChecked, which is why Load calls
        // UpdateAxisControls itself.
        connect(FUse[i], &QCheckBox::clicked, this, [this] { UpdateAxisControls(); });
        connect(FUp[i], &QToolButton::clicked, this, [this, i] { StepNumberEdit(*FEdits[i], true); });
        connect(FDown[i], &QToolButton::clicked, this, [this, i] { StepNumberEdit(*FEdits[i], false); });
    }
    outer->addWidget(FPanelCoord);

    FPanelOrder = new QWidget(this);
    auto* orders = new QHBoxLayout(FPanelOrder);
    orders->setContentsMargins(0, 0, 0, 0);
    FOrderChange = new TFrameToolCoordOrder(FPanelOrder);
    FOrderPark = new TFrameToolCoordOrder(FPanelOrder);
    // Load overwrites this title from its index in any case.
    FOrderPark->setTitle(QStringLiteral("Park Order"));
    orders->addWidget(FOrderChange);
    orders->addWidget(FOrderPark);
    outer->addWidget(FPanelOrder);

    connect(FShowCoord, &QToolButton::clicked, this, [this] { ShowCoordinates(); });
    connect(FShowOrder, &QToolButton::clicked, this, [this] { ShowOrder(); });
    // The frame opens on the coordinate view with every row disabled, since no use box is ticked
    // yet.
    ShowCoordinates();
    UpdateAxisControls();
}

void TFrameToolCoord::Load(const TAxisPosition& position)
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        const auto i = static_cast<std::size_t>(axis);
        FEdits[i]->setText(FloatText(position.Axis[axis].Position));
        // Any nonzero Use ticks the box.
        FUse[i]->setChecked(position.Axis[axis].Use != 0);
    }
    // Both order boxes read the same record, the change box from slot 0 and the park box from slot
    // 1.
    FOrderChange->Load(position, 0);
    FOrderPark->Load(position, 1);
    // Each Load returns to the coordinate view and syncs the enabled state with the newly set
    // ticks.
    ShowCoordinates();
    UpdateAxisControls();
}

void TFrameToolCoord::Save(TAxisPosition& position) const
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        const auto i = static_cast<std::size_t>(axis);
        // The position is read even when the axis is unticked and its edit disabled; unparsable
        // text keeps the stored position.
        position.Axis[axis].Position = ReadNumberEdit(*FEdits[i], position.Axis[axis].Position);
        position.Axis[axis].Use = FUse[i]->isChecked() ? 1 : 0;
    }
    // Each order box writes only its own slot of the shared record.
    FOrderChange->Save(position);
    FOrderPark->Save(position);
}

void TFrameToolCoord::UpdateAxisControls()
{
    for (std::size_t i = 0; i < FUse.size(); ++i) {
        const bool on = FUse[i]->isChecked();
        FEdits[i]->setEnabled(on);
        FArrows[i]->setEnabled(on);
        FPictures[i]->setEnabled(on);
    }
}

// The button for the view already shown is disabled; ShowOrder mirrors this, so exactly one panel
// is visible and only the other view's button can be pressed.
void TFrameToolCoord::ShowCoordinates()
{
    FPanelCoord->setVisible(true);
    FPanelOrder->setVisible(false);
    FShowCoord->setEnabled(false);
    FShowOrder->setEnabled(true);
}

void TFrameToolCoord::ShowOrder()
{
    FPanelCoord->setVisible(false);
    FPanelOrder->setVisible(true);
    FShowCoord->setEnabled(true);
    FShowOrder->setEnabled(false);
}

// ---- TFrameTool ----------------------------------------------------------------------

TFrameTool::TFrameTool(QWidget* parent) : QGroupBox(QStringLiteral("Tool ..."), parent)
{
    // The coordinate frame gets stretch 1, so extra width goes to it and not to the label or the
    // size edits.
    auto* layout = new QHBoxLayout(this);
    FLabelT = new QLabel(QStringLiteral("T..."), this);
    QFont big = FLabelT->font();
    big.setBold(true);
    big.setPointSize(24);
    FLabelT->setFont(big);
    FLabelT->setMinimumWidth(80);
    layout->addWidget(FLabelT);

    auto* sizes = new QGridLayout;
    sizes->addWidget(new QLabel(QStringLiteral("Height"), this), 0, 0);
    FEditHeight = new QLineEdit(QStringLiteral("0"), this);
    FEditHeight->setMaximumWidth(90);
    InstallNumberKeyFilter(FEditHeight);
    sizes->addWidget(FEditHeight, 0, 1);
    sizes->addWidget(MakeArrows(this, FHeightUp, FHeightDown), 0, 2);
    sizes->addWidget(new QLabel(QStringLiteral("Width"), this), 1, 0);
    FEditWidth = new QLineEdit(QStringLiteral("0"), this);
    FEditWidth->setMaximumWidth(90);
    InstallNumberKeyFilter(FEditWidth);
    sizes->addWidget(FEditWidth, 1, 1);
    sizes->addWidget(MakeArrows(this, FWidthUp, FWidthDown), 1, 2);
    layout->addLayout(sizes);

    FCoords = new TFrameToolCoord(this);
    layout->addWidget(FCoords, 1);

    connect(FHeightUp, &QToolButton::clicked, this, [this] { StepNumberEdit(*FEditHeight, true); });
    connect(FHeightDown, &QToolButton::clicked, this, [this] { StepNumberEdit(*FEditHeight, false); });
    connect(FWidthUp, &QToolButton::clicked, this, [this] { StepNumberEdit(*FEditWidth, true); });
    connect(FWidthDown, &QToolButton::clicked, this, [this] { StepNumberEdit(*FEditWidth, false); });
}

void TFrameTool::Load(const TToolRecord& tool, int number)
{
    // Replaces the "Tool ..." and "T..." placeholders; for example, number 3 gives the title "Tool
    // T3" and the label "T3".
    setTitle(QStringLiteral("Tool T") + QString::number(number));
    FLabelT->setText(QStringLiteral("T") + QString::number(number));
    FCoords->Load(tool.RackPosition);
    FEditHeight->setText(FloatText(tool.Height));
    FEditWidth->setText(FloatText(tool.Width));
}

void TFrameTool::Save(TToolRecord& tool) const
{
    // The caller passes a record that already holds the base values, so height or width with
    // unparsable text keeps the value from that record.
    FCoords->Save(tool.RackPosition);
    tool.Height = ReadNumberEdit(*FEditHeight, tool.Height);
    tool.Width = ReadNumberEdit(*FEditWidth, tool.Width);
}
