/*
 * Builds the port row frame, where a name label, a use box, a port spin box, an invert box and a
 * state lamp show one shared TPortRow. Bind and Refresh fill the controls while FLoading is set,
 * so the change signals those fills raise write nothing. An operator's change writes that one
 * field into the row, repaints the lamp and emits RowChanged. The lamp reads the output pin of the
 * row's port through the pin source and inverts the reading when Invert is set. TSpindlePortRows
 * lays four frames out in a two-by-two grid and binds them on each load to output functions 0 to 3
 * of the output page's rows.
 */
#include "ui/settings/PortRowFrame.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>
#include <algorithm>

#include "ui/settings/SettingsPages.h"

// ---- lamp -------------------------------------------------------------------------

TPortLamp::TPortLamp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PaintBoxStatus"));
    setFixedSize(18, 18);
}

void TPortLamp::SetActive(bool active)
{
    FActive = active;
    update();
}

void TPortLamp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = FActive ? ActiveLampColor() : InactiveLampColor();
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    // The outline runs from pixel 3 to 15 and the fill from 5 to 13, which leaves a one-pixel gap
    // inside the fixed 18 x 18 area.
    painter.drawRect(QRect(QPoint(3, 3), QPoint(15, 15)));
    painter.fillRect(QRect(QPoint(5, 5), QPoint(13, 13)), colour);
}

// ---- frame ------------------------------------------------------------------------

TFrameIOPort::TFrameIOPort(IPinSource* pins, QWidget* parent)
    : QWidget(parent), FPins(pins ? *pins : MachinePinSource()), FName(new QLabel(this)),
      FUse(new QCheckBox(QStringLiteral("Use port number "), this)), FPort(new QSpinBox(this)),
      FInvert(new QCheckBox(QStringLiteral("Invert signal "), this)), FLamp(new TPortLamp(this))
{
    setObjectName(QStringLiteral("FrameIOPort"));
    FName->setObjectName(QStringLiteral("LabelName"));
    FUse->setObjectName(QStringLiteral("CheckBoxUse"));
    FPort->setObjectName(QStringLiteral("SpinEditPort"));
    FInvert->setObjectName(QStringLiteral("CheckBoxInvert"));
    // The box offers only the dialog's port range, and Fill clamps a stored port into it for
    // display only.
    FPort->setRange(MinPortNumber, MaxPortNumberInDialog);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setVerticalSpacing(2);
    layout->addWidget(FName, 0, 0, 1, 4);
    layout->addWidget(FUse, 1, 0);
    layout->addWidget(FPort, 1, 1);
    layout->addWidget(FInvert, 2, 0);
    auto* status = new QLabel(QStringLiteral("Status"), this);
    status->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(status, 2, 2, Qt::AlignRight);
    layout->addWidget(FLamp, 2, 3);
    setMinimumSize(180, 51);

    // Each handler restyles first, even while filling, so the italics always follow the use box;
    // the row itself is written only when the frame is bound and not filling.
    connect(FUse, &QCheckBox::toggled, this, [this](bool on) {
        ApplyStyle();
        if (FLoading || !FRow)
            return;
        FRow->Enabled = on ? 1 : 0;
        UpdateLamp();
        emit RowChanged();
    });
    connect(FInvert, &QCheckBox::toggled, this, [this](bool on) {
        ApplyStyle();
        if (FLoading || !FRow)
            return;
        FRow->Invert = on ? 1 : 0;
        UpdateLamp();
        emit RowChanged();
    });
    // The port handler writes the new spin value straight into Port, and the lamp at once reads
    // the pin of that new port.
    connect(FPort, &QSpinBox::valueChanged, this, [this](int port) {
        ApplyStyle();
        if (FLoading || !FRow)
            return;
        FRow->Port = port;
        UpdateLamp();
        emit RowChanged();
    });
}

void TFrameIOPort::Bind(TPortRowPtr row)
{
    FRow = std::move(row);
    Fill();
}

void TFrameIOPort::Refresh() { Fill(); }

void TFrameIOPort::Fill()
{
    // setChecked and setValue below emit toggled and valueChanged; without FLoading, filling would
    // write the clamped port back and emit RowChanged for a change nobody made.
    FLoading = true;
    if (FRow) {
        const int id = FRow->Id;
        // Ids 0 to OutputFunctionCount - 1 take their name and tooltip from the output definition
        // table; any other id falls back to the row's own Name and Caption.
        const bool known = id >= 0 && id < OutputFunctionCount;
        FName->setText(known ? QString::fromStdString(OutputPortDefs[std::size_t(id)].KeyName)
                             : QString::fromStdString(FRow->Name));
        FName->setToolTip(known ? QString::fromStdString(OutputPortDefs[std::size_t(id)].Caption)
                                : QString::fromStdString(FRow->Caption));
        FUse->setChecked(FRow->Enabled != 0);
        // Example: a stored port above MaxPortNumberInDialog shows as the maximum, but FRow->Port
        // keeps the stored value because FLoading blocks the write-back.
        FPort->setValue(std::clamp(int(FRow->Port), MinPortNumber, MaxPortNumberInDialog));
        FInvert->setChecked(FRow->Invert != 0);
    }
    // An unbound frame is disabled, and its controls keep whatever was shown before.
    setEnabled(FRow != nullptr);
    ApplyStyle();
    FLoading = false;
    // The lamp is updated after FLoading is cleared; with no row, LampActive returns false and the
    // lamp goes dark.
    UpdateLamp();
}

void TFrameIOPort::ApplyStyle()
{
    // While the use box is clear, the name and both check boxes are drawn in italics.
    const bool used = FUse->isChecked();
    for (QWidget* widget :
         {static_cast<QWidget*>(FUse), static_cast<QWidget*>(FInvert), static_cast<QWidget*>(FName)}) {
        QFont font = widget->font();
        font.setItalic(!used);
        widget->setFont(font);
    }
}

bool TFrameIOPort::LampActive() const
{
    if (!FRow)
        return false;
    // The lamp lights when the pin level differs from the invert flag: a high pin with Invert 0,
    // or a low pin with Invert 1.
    return FPins.OutputPin(FRow->Port) != (FRow->Invert != 0);
}

void TFrameIOPort::UpdateLamp() { FLamp->SetActive(LampActive()); }

void TFrameIOPort::showEvent(QShowEvent* event)
{
    // The tree may have changed the row meanwhile.
    QWidget::showEvent(event);
    Refresh();
}

// ---- the spindle page's four frames -------------------------------------------------

TSpindlePortRows::TSpindlePortRows(TOutputPortsPage* source, IPinSource* pins, QWidget* parent)
    : QWidget(parent), FSource(source)
{
    setObjectName(QStringLiteral("SpindlePortRows"));
    // The names follow output functions 0 to 3 in order, the same index Bind uses on load.
    static const char* const names[FrameCount] = {"FrameIOPortSpindleTurn", "FrameIOPortSpindleCW",
                                                  "FrameIOPortSpindleCCW", "FrameIOPortCooling"};
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < FrameCount; ++i) {
        auto* frame = new TFrameIOPort(pins, this);
        frame->setObjectName(QString::fromLatin1(names[i]));
        FFrames[std::size_t(i)] = frame;
        // i / 2 picks the grid row and i % 2 the column, so frames 0 and 1 share the first row and
        // frames 2 and 3 the second.
        layout->addWidget(frame, i / 2, i % 2);
    }
}

// The rows are looked up anew at every load because the output page's Fill replaces its table;
// when the output page is gone, FSource is null and every frame unbinds.
void TSpindlePortRows::LoadPage(const TSettingsCopy&)
{
    // Output functions 0..3 are the frames, in that order.
    for (int i = 0; i < FrameCount; ++i)
        FFrames[std::size_t(i)]->Bind(FSource ? FindPortRow(FSource->Tree().Rows(), i) : nullptr);
}

void TSpindlePortRows::RepaintPins()
{
    // A hidden page reads no pins.
    if (!isVisible())
        return;
    for (TFrameIOPort* frame : FFrames)
        frame->UpdateLamp();
}

TSettingsPageParts CreateSpindlePortRows(TFormSettings& form, QWidget* parent)
{
    // The frames find rows only if an output page was already registered for this form; otherwise
    // the source is null and they stay unbound. The same object serves as both the widget and the
    // page interface.
    auto* rows = new TSpindlePortRows(OutputPortsPageOf(form), nullptr, parent);
    return {rows, rows};
}
