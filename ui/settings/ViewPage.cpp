/*
 * Builds the settings page for the view colours, the grid and the zoom extents, and copies them
 * between its controls and a TViewSettings record. The constructor lays out three group boxes and
 * connects each colour field's click to PickPanelColor with that field's index. LoadViewPage fills
 * every control from a record and StoreViewPage writes them all back. Both walk the ColorDefs
 * table, whose member pointers tie each field index to a record member. FAlpha carries each
 * colour's stored alpha from a load to a store, and picking a colour resets it to opaque.
 */
#include "ui/settings/ViewPage.h"
#include "platform/qt/Colors.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "platform/qt/Help.h"
#include "platform/qt/Prompter.h"
#include "ui/settings/NumberEdit.h"

namespace {
// Side of the square colour field in pixels; it is also fixed, so the field never stretches its
// grid column.
constexpr int ColorFieldSize = 24;
// PickPanelColor overwrites entries 0..8 with the stored view colours and does not touch entries
// 9..15.
constexpr int CustomColorCount = 16;
// Alpha given to any colour the operator picks, replacing the stored one in FAlpha.
constexpr uint8_t OpaqueAlpha = 255;

// One colour field: its object name, its label, and the TViewSettings member it edits. The entry's
// position in ColorDefs is the index used by FFields, FAlpha and PickPanelColor.
struct TColorDef
{
    const char* Name;
    const char* Label;
    TColorBytes TViewSettings::*Field;
};
// The order sets the layout: entries 0..4 go down the first column pair and entries 5..8 down the
// second.
const TColorDef ColorDefs[ViewColorCount] = {
    {"PanelColorBackground", "Background color", &TViewSettings::Background},
    {"PanelColorG00Up", "Color for G00 when Z>0", &TViewSettings::RapidAbove},
    {"PanelColorG00Down", "Color for G00 when Z<0", &TViewSettings::RapidBelow},
    {"PanelColorG01Up", "Color for G01 when Z>0", &TViewSettings::FeedAbove},
    {"PanelColorG01Down", "Color for G01 when Z<0", &TViewSettings::FeedBelow},
    {"PanelColorSelected", "Selected line color", &TViewSettings::SelectedLine},
    {"PanelColorGrid", "Grid color", &TViewSettings::Grid},
    {"PanelColorGrid100", "Grid color for 100", &TViewSettings::Grid10},
    {"PanelColorMachineGrid", "Machine limits color", &TViewSettings::LimitsBox},
};

// Number edit limited through SetWhole to the range 1..max, with the given step. For example, the
// grid step box takes 1..1000 in steps of 10.
TNumberEdit* MakeBox(QWidget* parent, const char* name, long long max, double step)
{
    auto* box = new TNumberEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->SetWhole(1, max);
    box->SetStep(step);
    return box;
}
}  // namespace

// A function-local static, so the list is made on the first call and shared by every page until
// the process ends. It starts as 16 black colours.
QList<QColor>& CustomColors()
{
    static QList<QColor> colors(CustomColorCount, QColor(0, 0, 0));
    return colors;
}

// ---- colour field ---------------------------------------------------------------------

TColorField::TColorField(QWidget* parent) : QFrame(parent)
{
    setFixedSize(ColorFieldSize, ColorFieldSize);
    setFrameShape(QFrame::Box);
    setCursor(Qt::PointingHandCursor);
}

void TColorField::SetColor(const QColor& color)
{
    FColor = color;
    update();
}

// Fills first and then lets QFrame draw its box, so the border lands on top of the colour.
void TColorField::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), FColor);
    // Ends this painter before QFrame::paintEvent opens its own, because only one painter may be
    // active on the widget at a time.
    painter.end();
    QFrame::paintEvent(event);
}

void TColorField::mouseReleaseEvent(QMouseEvent* event)
{
    // Emits only when the left button is released inside the field, so pressing and dragging off
    // the field cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// ---- page -----------------------------------------------------------------------------

TViewPage::TViewPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ViewPage"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* colors = new QGroupBox(QStringLiteral("Model Display Colors"), this);
    colors->setObjectName(QStringLiteral("GroupBoxModelColor"));
    SetHelpKeyword(colors, "HK_SETTINGS_COMMON_MODEL_COLOR");
    auto* colorGrid = new QGridLayout(colors);
    for (int index = 0; index < ViewColorCount; ++index) {
        auto* field = new TColorField(colors);
        field->setObjectName(QString::fromLatin1(ColorDefs[index].Name));
        FFields[static_cast<std::size_t>(index)] = field;
        // The index is captured by value, so each lambda opens the picker for its own field.
        connect(field, &TColorField::Clicked, this, [this, index] { PickPanelColor(index); });
        // Example: index 7 gives row 2 and column 2, with its label in column 3. Index 4 gives row
        // 4, column 0, which leaves row 4 of columns 2 and 3 free for the button.
        const int row = index % 5;
        const int column = (index / 5) * 2;
        colorGrid->addWidget(field, row, column);
        colorGrid->addWidget(new QLabel(QString::fromLatin1(ColorDefs[index].Label), colors), row, column + 1);
    }
    FButtonSetDefault = new QPushButton(QStringLiteral("Set default colors"), colors);
    FButtonSetDefault->setObjectName(QStringLiteral("ButtonSetDefaultColor"));
    // Keeps the button from becoming the dialog's default button when it has focus.
    FButtonSetDefault->setAutoDefault(false);
    connect(FButtonSetDefault, &QPushButton::clicked, this, [this] { ActionSetDefaultColorExecute(); });
    // Spans columns 2 and 3 of row 4, under colours 5..8.
    colorGrid->addWidget(FButtonSetDefault, 4, 2, 1, 2);
    // Stretch 2 against 1 for each of the other groups, so the colours get half of the width.
    layout->addWidget(colors, 2);

    auto* grid = new QGroupBox(QStringLiteral("Model Grid"), this);
    grid->setObjectName(QStringLiteral("GroupBoxModelGrid"));
    SetHelpKeyword(grid, "HK_SETTINGS_COMMON_MODEL_GRID");
    auto* gridLayout = new QGridLayout(grid);
    FCheckBoxShowGrid = new QCheckBox(QStringLiteral("Show grid"), grid);
    FCheckBoxShowGrid->setObjectName(QStringLiteral("CheckBoxShowGrid"));
    FCheckBoxShowMachineGrid = new QCheckBox(QStringLiteral("Machine limits"), grid);
    FCheckBoxShowMachineGrid->setObjectName(QStringLiteral("CheckBoxShowMachineGrid"));
    FSpinEditGridStep = MakeBox(grid, "SpinEditGridStep", 1000, 10);
    FSpinEditGridWidth = MakeBox(grid, "SpinEditGridWidth", 100000, 1);
    FSpinEditGridHeight = MakeBox(grid, "SpinEditGridHeight", 100000, 1);
    gridLayout->addWidget(FCheckBoxShowGrid, 0, 0);
    gridLayout->addWidget(FCheckBoxShowMachineGrid, 0, 1);
    gridLayout->addWidget(new QLabel(QStringLiteral("Grid step"), grid), 1, 0);
    gridLayout->addWidget(FSpinEditGridStep, 1, 1);
    gridLayout->addWidget(new QLabel(QStringLiteral("Grid width, mm"), grid), 2, 0);
    gridLayout->addWidget(FSpinEditGridWidth, 2, 1);
    gridLayout->addWidget(new QLabel(QStringLiteral("Grid height, mm"), grid), 3, 0);
    gridLayout->addWidget(FSpinEditGridHeight, 3, 1);
    layout->addWidget(grid, 1);

    auto* zoom = new QGroupBox(QStringLiteral("Model Zoom"), this);
    zoom->setObjectName(QStringLiteral("GroupBoxModelZoom"));
    SetHelpKeyword(zoom, "HK_SETTINGS_COMMON_MODEL_GRID");
    auto* zoomLayout = new QGridLayout(zoom);
    FSpinEditZoomWidth = MakeBox(zoom, "SpinEditZoomWidth", 100000, 1);
    FSpinEditZoomHeight = MakeBox(zoom, "SpinEditZoomHeight", 20000, 1);
    zoomLayout->addWidget(new QLabel(QStringLiteral("Width, mm"), zoom), 0, 0);
    zoomLayout->addWidget(FSpinEditZoomWidth, 0, 1);
    zoomLayout->addWidget(new QLabel(QStringLiteral("Height, mm"), zoom), 1, 0);
    zoomLayout->addWidget(FSpinEditZoomHeight, 1, 1);
    // The empty stretching row 2 pushes the two zoom rows to the top of the box.
    zoomLayout->setRowStretch(2, 1);
    layout->addWidget(zoom, 1);
}

void TViewPage::LoadViewPage(const TViewSettings& view)
{
    for (int index = 0; index < ViewColorCount; ++index) {
        // ToQColor supplies the shown colour, and the field paints it as given.
        FFields[static_cast<std::size_t>(index)]->SetColor(ToQColor(view.*ColorDefs[index].Field));
        // The stored alpha (the grid's is translucent) stays until the
        // operator picks another colour for the field.
        FAlpha[static_cast<std::size_t>(index)] = (view.*ColorDefs[index].Field).Alpha;
    }
    FCheckBoxShowGrid->setChecked(view.ShowGrid != 0);
    FCheckBoxShowMachineGrid->setChecked(view.ShowLimits != 0);
    FSpinEditGridStep->SetValue(view.GridStep);
    FSpinEditGridWidth->SetValue(view.GridWidth);
    FSpinEditGridHeight->SetValue(view.GridHeight);
    FSpinEditZoomWidth->SetValue(view.ZoomWidth);
    FSpinEditZoomHeight->SetValue(view.ZoomHeight);
}

void TViewPage::StoreViewPage(TViewSettings& view) const
{
    for (int index = 0; index < ViewColorCount; ++index) {
        // The field supplies only red, green and blue; alpha comes from FAlpha, so a loaded alpha
        // is written back unchanged unless a colour was picked.
        const QColor color = FFields[static_cast<std::size_t>(index)]->Color();
        view.*ColorDefs[index].Field = {static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                                        static_cast<uint8_t>(color.blue()), FAlpha[static_cast<std::size_t>(index)]};
    }
    view.ShowGrid = FCheckBoxShowGrid->isChecked() ? 1 : 0;
    view.ShowLimits = FCheckBoxShowMachineGrid->isChecked() ? 1 : 0;
    // The casts cannot overflow, because MakeBox caps every box at 100000 or below.
    view.GridStep = static_cast<int32_t>(FSpinEditGridStep->Value());
    view.GridWidth = static_cast<int32_t>(FSpinEditGridWidth->Value());
    view.GridHeight = static_cast<int32_t>(FSpinEditGridHeight->Value());
    view.ZoomWidth = static_cast<int32_t>(FSpinEditZoomWidth->Value());
    view.ZoomHeight = static_cast<int32_t>(FSpinEditZoomHeight->Value());
}

// Loads the whole default view block, so the grid checkboxes and the grid and zoom boxes are reset
// as well as the colours. Nothing reaches ViewSettings until StoreViewPage.
void TViewPage::ActionSetDefaultColorExecute() { LoadViewPage(ViewSettingsDefaults); }

void TViewPage::PickPanelColor(int index)
{
    // index must be in 0..ViewColorCount-1, as the constructor's lambdas pass it.
    TColorField& field = *FFields[static_cast<std::size_t>(index)];
    QList<QColor>& custom = CustomColors();
    // The stored colours, not the edited ones.
    for (int stored = 0; stored < ViewColorCount; ++stored)
        custom[stored] = ToQColor(ViewSettings.*ColorDefs[stored].Field);
    // The dialog opens at the field's current colour; an empty optional means no colour was
    // chosen.
    const std::optional<QColor> chosen =
        Prompter().Color(field.window(), QStringLiteral("Please choose color"), field.Color(), custom);
    if (chosen && chosen->isValid()) {
        // Rebuilt from red, green and blue only, so the field's colour carries no alpha from the
        // dialog.
        field.SetColor(QColor(chosen->red(), chosen->green(), chosen->blue()));
        FAlpha[static_cast<std::size_t>(index)] = OpaqueAlpha;
    }
}
