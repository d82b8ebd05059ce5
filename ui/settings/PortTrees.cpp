/*
 * Builds the settings dialog's port trees. The port definitions of a TSettingsCopy become tables
 * of shared row records, grouped under group rows; the tree shows them through row addresses kept
 * in item data and through a custom delegate, and storing writes each row back to its definition
 * by function id. Because items hold raw addresses, the table in FRows must outlive the items that
 * point into it. A click on a port or hot-key cell opens an in-place editor, which ends on any
 * other click, a scroll, hiding the page or storing. On each tick a page samples up to
 * SampledPinCount pins into a bitmask, and the tree repaints only when that mask changes; a
 * per-form map hands each output page to its spindle page.
 */
#include "ui/settings/PortTrees.h"

#include <QApplication>
#include <QScrollBar>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <map>

#include "machine/io/MachineIO.h"
#include "platform/qt/Help.h"
#include "platform/qt/VirtualKeys.h"
#include "ui/settings/PortEditors.h"
#include "ui/settings/SettingsPages.h"

// ---- live pins ----------------------------------------------------------------

namespace {

class TMachinePins final : public IPinSource
{
public:
    bool InputPin(int pin) override { return GetInputPin(pin); }
    bool OutputPin(int pin) override { return GetOutputPin(pin); }
};

}  // namespace

IPinSource& MachinePinSource()
{
    // One shared instance, created on first use; frames and pages fall back to it when given a
    // null pin source.
    static TMachinePins pins;
    return pins;
}

uint64_t SamplePinMask(IPinSource& source, bool inputs)
{
    uint64_t mask = 0;
    // Bit n holds pin n; for example, pins 0 and 3 high give mask 9. The shift needs
    // SampledPinCount to stay at most 64.
    for (int pin = 0; pin < SampledPinCount; ++pin)
        if (inputs ? source.InputPin(pin) : source.OutputPin(pin))
            mask |= uint64_t(1) << pin;
    return mask;
}

// Ports outside 0 to SampledPinCount - 1 always read as low.
bool PinInMask(uint64_t mask, int port) { return port >= 0 && port < SampledPinCount && ((mask >> port) & 1u) != 0; }

// Takes long long, so a value wider than int is tested as it is rather than truncated first.
bool IsPortNumberInRange(long long port) { return port >= MinPortNumber && port <= MaxPortNumberInDialog; }

// ---- rows ---------------------------------------------------------------------

namespace {

// A group row keeps the group's index as its Id, not a function id; StoreRows walks only Ports, so
// group rows never reach the definitions.
TPortRowPtr GroupRow(const TPortGroup& group, int index)
{
    auto row = std::make_shared<TPortRow>();
    row->Kind = prGroup;
    row->Id = index;
    row->Name = group.KeyName;
    row->Caption = group.Caption;
    row->One = group.One;
    row->Members = group.Members;
    return row;
}

// The fields inputs and outputs share, from the definition to a row and back.
template <typename TDef>
TPortRowPtr CommonPortRow(int32_t id, const TDef& def)
{
    auto row = std::make_shared<TPortRow>();
    row->Id = id;
    row->Name = def.KeyName;
    row->Caption = def.Caption;
    row->One = def.One;
    // Assigned maps to Enabled, Pin to Port and Inverted to Invert; StoreCommonFields maps them
    // back the same way, so a field added to one must be added to the other.
    row->Enabled = def.Assigned;
    row->Port = def.Pin;
    row->Invert = def.Inverted;
    return row;
}

template <typename TDef>
void StoreCommonFields(const TPortRow& row, TDef& def)
{
    def.KeyName = row.Name;
    def.Caption = row.Caption;
    def.One = row.One;
    def.Assigned = row.Enabled;
    def.Pin = row.Port;
    def.Inverted = row.Invert;
}

// One group row per group with a row for each of its functions;
// addFields(row, def) adds what only one kind of port has.
template <typename TGroups, typename TDefs, typename TAddFields>
TPortRowTable BuildRows(const TGroups& groups, int groupCount, const TDefs& defs, int functionCount,
                        TAddFields addFields)
{
    TPortRowTable table;
    for (int g = 0; g < groupCount; ++g) {
        const TPortGroup& group = groups[std::size_t(g)];
        TPortGroupRows rows{GroupRow(group, g), {}};
        // Members outside 0 to functionCount - 1 are skipped, so a group may show fewer rows than
        // it has members; a member listed twice gives two rows for the same function.
        for (int32_t id : group.Members) {
            if (id < 0 || id >= functionCount)
                continue;
            const auto& def = defs[std::size_t(id)];
            TPortRowPtr row = CommonPortRow(id, def);
            addFields(*row, def);
            rows.Ports.push_back(std::move(row));
        }
        table.push_back(std::move(rows));
    }
    return table;
}

// Writes every function row back into its definition; storeFields(row, def)
// stores what only one kind of port has.
template <typename TDefs, typename TStoreFields>
void StoreRows(const TPortRowTable& rows, TDefs& defs, int functionCount, TStoreFields storeFields)
{
    for (const TPortGroupRows& group : rows)
        for (const TPortRowPtr& row : group.Ports) {
            // Rows with ids outside the table are skipped; when two rows share an id, the one
            // stored later wins.
            if (row->Id < 0 || row->Id >= functionCount)
                continue;
            auto& def = defs[std::size_t(row->Id)];
            StoreCommonFields(*row, def);
            storeFields(*row, def);
        }
}

}  // namespace

TPortRowTable BuildInputRows(const TSettingsCopy& copy)
{
    // Input rows also carry the hot-key state and the command flag; output rows have nothing
    // beyond the common fields.
    return BuildRows(InputPortGroups, InputGroupCount, copy.Inputs, InputFunctionCount,
                     [](TPortRow& row, const TInputPortDef& def) {
                         row.HotKeyOn = def.HotKeyOn;
                         row.Modifiers = def.HotKeyModifiers;
                         row.Key = def.HotKeyCode;
                         row.Command = def.Command;
                     });
}

TPortRowTable BuildOutputRows(const TSettingsCopy& copy)
{
    return BuildRows(OutputPortGroups, OutputGroupCount, copy.Outputs, OutputFunctionCount,
                     [](TPortRow&, const TOutputPortDef&) {});
}

void StoreInputRows(const TPortRowTable& rows, TSettingsCopy& copy)
{
    StoreRows(rows, copy.Inputs, InputFunctionCount, [](const TPortRow& row, TInputPortDef& def) {
        def.HotKeyOn = row.HotKeyOn;
        def.HotKeyModifiers = row.Modifiers;
        def.HotKeyCode = row.Key;
        def.Command = row.Command;
    });
}

void StoreOutputRows(const TPortRowTable& rows, TSettingsCopy& copy)
{
    StoreRows(rows, copy.Outputs, OutputFunctionCount, [](const TPortRow&, TOutputPortDef&) {});
}

TPortRowPtr FindPortRow(const TPortRowTable& rows, int functionId)
{
    // Searches only port rows, not group rows, returns the first match and returns null when there
    // is none.
    for (const TPortGroupRows& group : rows)
        for (const TPortRowPtr& row : group.Ports)
            if (row->Id == functionId)
                return row;
    return nullptr;
}

// ---- texts --------------------------------------------------------------------

QString PortColumnTitle(int column)
{
    // Any other column number gets an empty title.
    switch (column) {
    case pcName: return QStringLiteral("Name");
    case pcPort: return QStringLiteral("Port number");
    case pcInvert: return QStringLiteral("Invert");
    case pcStatus: return QStringLiteral("Status");
    case pcHotKey: return QStringLiteral("Hot Key");
    default: return {};
    }
}

namespace {

QString KeyNameText(uint8_t key)
{
    const char* name = GetVirtualKeyName(key);
    // A code whose name is "-" is shown as hexadecimal; for example, code 10 gives "0x0A". Here
    // the field has two digits, not the editor's four.
    if (QLatin1String(name) == QLatin1String("-"))
        return QStringLiteral("0x") + QStringLiteral("%1").arg(key, 2, 16, QLatin1Char('0')).toUpper();
    return QString::fromLatin1(name);
}

}  // namespace

QString HotKeyCellText(uint8_t modifiers, uint8_t key)
{
    // Key 0 means no hot key and shows "None" whatever the modifiers are.
    if (key == 0)
        return QStringLiteral("None");
    QString text;
    if (modifiers & hkShift)
        text += QStringLiteral("Shift + ");
    if (modifiers & hkCtrl)
        text += QStringLiteral("Ctrl + ");
    if (modifiers & hkAlt)
        text += QStringLiteral("Alt + ");
    // The modifiers always appear in the order Shift, Ctrl, Alt, whatever order their bits were
    // set in.
    return text + KeyNameText(key);
}

QString PortCellText(const TPortRow& row, int column, bool pinHigh)
{
    // Group rows repeat the column titles next to their name, so each group reads as a header
    // line.
    if (row.Kind == prGroup)
        return column == pcName ? QString::fromStdString(row.Name) : PortColumnTitle(column);
    switch (column) {
    case pcName: return QString::fromStdString(row.Name);
    case pcPort: return QString::number(row.Port);
    case pcInvert: return row.Invert ? QStringLiteral("Yes") : QStringLiteral("No");
    case pcStatus: return PortRowActive(row, pinHigh) ? QStringLiteral("Active") : QStringLiteral("Inactive");
    // Only rows with a command have a hot-key text; other rows leave the cell blank.
    case pcHotKey: return row.Command ? HotKeyCellText(row.Modifiers, row.Key) : QString();
    default: return {};
    }
}

// ---- painting -------------------------------------------------------------------

namespace {

void DrawCheckBox(QPainter* painter, const QRect& cell, bool on, const QWidget* widget)
{
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
    box.rect = QRect(cell.left(), cell.top(), TPortTree::CheckBoxWidth, cell.height());
    // The indicator is measured in a CheckBoxWidth-wide box, then shrunk to fit CheckBoxWidth - 1
    // by the row height and centred in the left strip of the cell.
    const QRect indicator = widget->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, widget);
    box.rect = QRect(QPoint(0, 0), indicator.size().boundedTo(QSize(TPortTree::CheckBoxWidth - 1, cell.height())));
    box.rect.moveCenter(QPoint(cell.left() + TPortTree::CheckBoxWidth / 2, cell.center().y()));
    widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}

// The state lamp of column 3: an outline and a filled square, row height.
void DrawStateLamp(QPainter* painter, const QRect& cell, bool active)
{
    const QColor colour = active ? ActiveLampColor() : InactiveLampColor();
    // b is one past the bottom pixel and h is the row height, so the lamp is a square as tall as
    // the row. For example, with a height of 20 and top 0, the outline runs from (l+5, 2) to
    // (l+20, 17).
    const int l = cell.left(), t = cell.top(), b = cell.bottom() + 1, h = b - t;
    painter->save();
    painter->setPen(QPen(colour, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRect(QPoint(l + 5, t + 2), QPoint(l + h, b - 3)));
    painter->fillRect(QRect(QPoint(l + 7, t + 4), QPoint(l + h - 2, b - 5)), colour);
    painter->restore();
}

// One key cap of the hot-key column; moves x past it (and its "+").
void DrawKeyCap(QPainter* painter, const QString& text, bool boxed, bool plus, bool dim, int& x, int top, int rowHeight,
                bool selected)
{
    const QFontMetrics metrics = painter->fontMetrics();
    // The width is the text advance, plus 1 for a dim cap, plus 4 when the cap is boxed.
    const int w = metrics.horizontalAdvance(text) + (dim ? 1 : 0) + (boxed ? 4 : 0);
    if (boxed) {
        painter->save();
        painter->setBrush(selected ? QColor(180, 180, 180) : QColor(244, 244, 244));
        painter->drawRoundedRect(QRect(QPoint(x, top), QPoint(x + w, top + rowHeight - 2)), 2.5, 2.5);
        painter->restore();
    }
    const QPen pen = painter->pen();
    // The text pen comes from the application palette, so it stays the same on selected rows; the
    // caller's pen is put back at the end.
    painter->setPen(QPen(QApplication::palette().color(QPalette::Text)));
    painter->drawText(QRect(x - (dim ? 1 : 0) + 2, top + 1, w + 4, rowHeight - 1), Qt::AlignLeft | Qt::AlignVCenter,
                      text);
    x += w;
    if (plus) {
        painter->drawText(QRect(x + (dim ? 0 : 1), top + 1, 20, rowHeight - 1), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("+"));
        // x moves past the cap, then past the "+" sign and a 2-pixel gap, ready for the next cap.
        x += metrics.horizontalAdvance(QStringLiteral("+")) + 2;
    }
    painter->setPen(pen);
}

void DrawKeyCaps(QPainter* painter, const TPortRow& row, const QRect& cell, bool selected)
{
    painter->save();
    // This pen draws the cap outlines and is darker on a selected row.
    painter->setPen(QPen(selected ? QColor(164, 164, 164) : QColor(228, 228, 228), 1));
    // A disabled hot key (HotKeyOn 0) draws each cap one pixel wider, with its text one pixel
    // further left.
    const bool dim = row.HotKeyOn == 0;
    int x = cell.left();
    if (row.Modifiers & hkShift)
        DrawKeyCap(painter, QStringLiteral("Shift"), true, true, dim, x, cell.top(), cell.height(), selected);
    if (row.Modifiers & hkCtrl)
        DrawKeyCap(painter, QStringLiteral("Ctrl"), true, true, dim, x, cell.top(), cell.height(), selected);
    if (row.Modifiers & hkAlt)
        DrawKeyCap(painter, QStringLiteral("Alt"), true, true, dim, x, cell.top(), cell.height(), selected);
    // Without a key, "None" is drawn as plain text with no cap.
    if (row.Key != 0)
        DrawKeyCap(painter, KeyNameText(row.Key), true, false, dim, x, cell.top(), cell.height(), selected);
    else
        DrawKeyCap(painter, QStringLiteral("None"), false, false, dim, x, cell.top(), cell.height(), selected);
    painter->restore();
}

}  // namespace

TPortCellDelegate::TPortCellDelegate(TPortTree& tree) : QStyledItemDelegate(&tree), FTree(tree) {}

void TPortCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Each row is found from the address stored in its item; an item without one is drawn by the
    // style unchanged.
    const TPortRow* row = FTree.RowOf(FTree.itemFromIndex(index));
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int column = index.column();
    if (row == nullptr) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    if (row->Kind == prGroup) {
        // Group rows repeat the column titles, in the button-shadow colour.
        opt.font.setBold(false);
        opt.font.setItalic(false);
        opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Dark));
        opt.text = PortCellText(*row, column, false);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The hot-key column follows HotKeyOn and every other column follows Enabled: bold when on,
    // italic when off.
    const bool strong = column == pcHotKey ? row->HotKeyOn != 0 : row->Enabled != 0;
    opt.font.setBold(strong);
    opt.font.setItalic(!strong);
    // The name column is left to the style, so its check box and text draw as usual.
    if (column == pcName) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The background (selection) without text, then the cell's own drawing.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    // The level comes from the tree's last sampled mask, so painting never reads the pins.
    const bool high = PinInMask(FTree.PinMask(), row->Port);
    const QRect cell = opt.rect;
    // Columns from pcInvert on keep a CheckBoxWidth strip at the left for the box or lamp.
    const int shifted = column >= pcInvert ? TPortTree::CheckBoxWidth : 0;
    QRect textRect = cell.adjusted(shifted + 4, 0, -2, 0);
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    switch (column) {
    case pcInvert: DrawCheckBox(painter, cell, row->Invert != 0, widget); break;
    case pcStatus:
        DrawStateLamp(painter, cell, PortRowActive(*row, high));
        // The status text starts after the lamp, which is as wide as the row is tall.
        textRect.setLeft(cell.left() + cell.height() + 4);
        break;
    case pcHotKey:
        if (row->Command) {
            DrawCheckBox(painter, cell, row->HotKeyOn != 0, widget);
            DrawKeyCaps(painter, *row, cell.adjusted(TPortTree::CheckBoxWidth + 2, 1, 0, 0), selected);
        }
        // The hot-key column draws only its box and caps and skips the text below.
        painter->restore();
        return;
    default: break;
    }
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, PortCellText(*row, column, high));
    painter->restore();
}

// ---- the tree -------------------------------------------------------------------

TPortTree::TPortTree(TPortTreeKind kind, QWidget* parent) : QTreeWidget(parent), FKind(kind)
{
    const bool input = kind == TPortTreeKind::Input;
    const int columns = input ? InputTreeColumns : OutputTreeColumns;
    setColumnCount(columns);
    QStringList titles;
    for (int c = 0; c < columns; ++c)
        titles << PortColumnTitle(c);
    setHeaderLabels(titles);
    // There are five widths, one for each column of the input tree, the widest kind.
    const int widths[] = {230, 80, 80, 80, 130};
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, widths[c]);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's edit triggers stay off; ClickCell and StartEdit open the editors themselves.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setItemDelegate(new TPortCellDelegate(*this));
    setObjectName(input ? QStringLiteral("VirtualStringTreeInput") : QStringLiteral("VirtualStringTreeOutput"));
    connect(this, &QTreeWidget::itemChanged, this, &TPortTree::OnItemChanged);
    // A scroll would leave the editor over the wrong cell, so it ends (stores) the edit first.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { EndEditing(); });
}

// With FEditor cleared, EndEditing and CancelEditing do nothing during destruction; the editor
// widget, a child of the viewport, goes with the tree.
TPortTree::~TPortTree() { FEditor = nullptr; }

void TPortTree::Fill(TPortRowTable rows)
{
    // The open editor points into the old table, so it is cancelled before FRows is replaced.
    CancelEditing();
    // setCheckState below fires itemChanged; FFilling keeps OnItemChanged from writing those fills
    // back.
    FFilling = true;
    clear();
    FRows = std::move(rows);
    for (const TPortGroupRows& group : FRows) {
        auto* groupItem = new QTreeWidgetItem(this);
        // The row's address is kept as an integer, and RowOf casts it back; group items carry
        // their group row too.
        groupItem->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(group.Group.get())));
        for (int c = 0; c < columnCount(); ++c)
            groupItem->setText(c, PortCellText(*group.Group, c, false));
        groupItem->setToolTip(0, QString::fromStdString(group.Group->Caption));
        for (const TPortRowPtr& row : group.Ports) {
            auto* item = new QTreeWidgetItem(groupItem);
            item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(row.get())));
            item->setText(0, QString::fromStdString(row->Name));
            item->setToolTip(0, QString::fromStdString(row->Caption));
            // Only port rows get the column-0 check box, which mirrors Enabled.
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, row->Enabled ? Qt::Checked : Qt::Unchecked);
        }
        groupItem->setExpanded(true);
    }
    FFilling = false;
}

TPortRow* TPortTree::RowOf(const QTreeWidgetItem* item) const
{
    if (item == nullptr)
        return nullptr;
    // An item without data gives 0 and so a null row.
    return reinterpret_cast<TPortRow*>(item->data(0, Qt::UserRole).value<quintptr>());
}

QTreeWidgetItem* TPortTree::ItemOf(const TPortRow* row) const
{
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = topLevelItem(g);
        if (RowOf(group) == row)
            return group;
        for (int p = 0; p < group->childCount(); ++p)
            if (RowOf(group->child(p)) == row)
                return group->child(p);
    }
    return nullptr;
}

bool TPortTree::SetPinMask(uint64_t mask)
{
    // Returns whether the mask changed; an equal mask causes no repaint, and FRepaints counts the
    // repaints.
    if (mask == FPinMask)
        return false;
    FPinMask = mask;
    ++FRepaints;
    viewport()->update();
    return true;
}

void TPortTree::RefreshRows()
{
    // Only the check marks need rewriting; the other columns are painted from the rows, which the
    // viewport update shows.
    FFilling = true;
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = topLevelItem(g);
        for (int p = 0; p < group->childCount(); ++p)
            if (const TPortRow* row = RowOf(group->child(p)))
                group->child(p)->setCheckState(0, row->Enabled ? Qt::Checked : Qt::Unchecked);
    }
    FFilling = false;
    viewport()->update();
}

void TPortTree::OnItemChanged(QTreeWidgetItem* item, int column)
{
    TPortRow* row = RowOf(item);
    // Only a check change in the name column of a port row, outside filling, writes back into the
    // row.
    if (FFilling || column != pcName || row == nullptr || row->Kind != prPort)
        return;
    row->Enabled = item->checkState(0) == Qt::Checked ? 1 : 0;
    viewport()->update();
    emit RowChanged(row);
}

void TPortTree::ClickCell(QTreeWidgetItem* item, int column, int x)
{
    TPortRow* row = RowOf(item);
    if (row == nullptr || row->Kind != prPort)
        return;
    // inBox holds when the click lies within CheckBoxWidth of the column's left edge, both in
    // viewport coordinates.
    const bool inBox = x - header()->sectionViewportPosition(column) < CheckBoxWidth;
    // A click anywhere in the port cell opens the number editor; a click in the invert column
    // outside its box does nothing.
    if (column == pcPort) {
        StartEdit(item, column);
    } else if (column == pcInvert) {
        if (inBox) {
            row->Invert = row->Invert ? 0 : 1;
            viewport()->update();
            emit RowChanged(row);
        }
    } else if (column == pcHotKey && FKind == TPortTreeKind::Input && row->Command) {
        if (inBox) {
            row->HotKeyOn = row->HotKeyOn ? 0 : 1;
            viewport()->update();
            emit RowChanged(row);
        } else {
            StartEdit(item, column);
        }
    }
}

QRect TPortTree::CellRect(QTreeWidgetItem* item, int column) const
{
    // The cell is the column's header section across the item's row, in viewport coordinates,
    // which is what SetBounds expects.
    const QRect rowRect = visualItemRect(item);
    return QRect(header()->sectionViewportPosition(column), rowRect.top(), header()->sectionSize(column),
                 rowRect.height());
}

bool TPortTree::StartEdit(QTreeWidgetItem* item, int column)
{
    // An open edit is stored before another opens, so at most one editor exists at a time.
    EndEditing();
    const TPortRow* row = RowOf(item);
    if (row == nullptr || row->Kind != prPort)
        return false;
    const bool hotKey = column == pcHotKey && FKind == TPortTreeKind::Input && row->Command;
    if (column != pcPort && !hotKey)
        return false;
    setCurrentItem(item);
    IPortEditLink* editor = nullptr;
    // Both editors are children of the viewport, in whose coordinates CellRect lies.
    if (hotKey)
        editor = new THotKeyEdit(viewport());
    else
        editor = new TPortNumberEdit(viewport());
    FEditor = editor;
    FEditorWidget = &editor->Widget();
    // The calls follow IPortEditLink's order of prepare, bounds, then begin; their results are not
    // checked, and true means an editor was opened.
    editor->PrepareEdit(*this, *item, column);
    editor->SetBounds(CellRect(item, column));
    editor->BeginEdit();
    return true;
}

void TPortTree::EndEditing()
{
    // FEnding makes a nested call return at once, for example when EndEdit shows a question box
    // and the editor's focus-out ends the edit again.
    if (FEditor == nullptr || FEnding)
        return;
    FEnding = true;
    IPortEditLink* editor = FEditor;
    editor->EndEdit();
    FEditor = nullptr;
    // deleteLater because this can run from inside the editor's own event handling; the guarded
    // pointer is already null if the widget is gone.
    if (FEditorWidget)
        FEditorWidget->deleteLater();
    FEditorWidget.clear();
    FEnding = false;
    // The editor may have changed rows, so the check marks are refreshed; RowChanged gets the
    // current item's row, or null when there is none.
    RefreshRows();
    emit RowChanged(RowOf(currentItem()));
}

void TPortTree::CancelEditing()
{
    // Cancelling leaves the rows as they are and emits nothing.
    if (FEditor == nullptr || FEnding)
        return;
    FEditor->CancelEdit();
    FEditor = nullptr;
    if (FEditorWidget)
        FEditorWidget->deleteLater();
    FEditorWidget.clear();
}

TPortRow* TPortTree::FindHotKeyOwner(uint8_t modifiers, uint8_t key, const TPortRow* except) const
{
    // Returns the first port row other than except with the same modifiers and key; group rows are
    // not searched.
    for (const TPortGroupRows& group : FRows)
        for (const TPortRowPtr& row : group.Ports)
            if (row.get() != except && row->Modifiers == modifiers && row->Key == key)
                return row.get();
    return nullptr;
}

void TPortTree::mousePressEvent(QMouseEvent* event)
{
    // A click anywhere else ends the open edit first.
    EndEditing();
    QTreeWidget::mousePressEvent(event);
}

void TPortTree::mouseReleaseEvent(QMouseEvent* event)
{
    // The press made this item current; a click counts only if the release lands on the same item,
    // so dragging across rows opens nothing.
    QTreeWidgetItem* pressed = currentItem();
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(at);
    if (item != nullptr && item == pressed)
        ClickCell(item, columnAt(at.x()), at.x());
}

// ---- the diagnostics panel ------------------------------------------------------

TPinDiagnostics::TPinDiagnostics(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PaintBoxInputPort"));
    setFixedSize(224, 174);
    SetHelpKeyword(this, "HK_SETTINGS_INPUT_PORTS_DIAGNOSTIC");
}

void TPinDiagnostics::SetMask(uint64_t mask)
{
    FMask = mask;
    update();
}

namespace {

// A labelled lamp: the text ends at x + 23, the lamp right of it.
void DrawPinLamp(QPainter& painter, int x, int y, const QColor& colour, const QString& text)
{
    // The label is right-aligned to end at x + 23, and the lamp fills x + 25 to x + 37.
    painter.setPen(QPen(Qt::black, 1));
    const int width = painter.fontMetrics().horizontalAdvance(text);
    painter.drawText(QRect(x + 23 - width, y, width + 1, 14), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(x + 25, y), QPoint(x + 37, y + 12)));
    painter.fillRect(QRect(QPoint(x + 27, y + 2), QPoint(x + 35, y + 10)), colour);
}

}  // namespace

void TPinDiagnostics::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    // Four lamps per line, 50 pixels apart and 20 pixels between lines; for example, pin 5 sits at
    // x 63, y 20.
    for (int i = 0; i < SampledPinCount; ++i)
        DrawPinLamp(painter, (i % 4) * 50 + 13, (i / 4) * 20,
                    PinInMask(FMask, i) ? ActiveLampColor() : InactiveLampColor(),
                    QStringLiteral("In") + QString::number(i));
    painter.setPen(InactiveLampColor());
    // The legend sits at y 160, below the lamp grid.
    painter.drawText(QPoint(38, 160 + painter.fontMetrics().ascent()), QStringLiteral("Inactive"));
    painter.setPen(ActiveLampColor());
    painter.drawText(QPoint(138, 160 + painter.fontMetrics().ascent()), QStringLiteral("Active"));
}

// ---- the pages ------------------------------------------------------------------

TPortsPage::TPortsPage(TPortTreeKind kind, IPinSource* pins, QWidget* parent)
    : QWidget(parent), FPins(pins ? *pins : MachinePinSource()), FTree(new TPortTree(kind, this))
{}

// An input tree samples input pins and an output tree samples output pins.
void TPortsPage::Tick() { FTree->SetPinMask(SamplePinMask(FPins, FTree->Kind() == TPortTreeKind::Input)); }

void TPortsPage::RepaintPins()
{
    if (isVisible())
        Tick();
}

void TPortsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FTree->RefreshRows();  // a port row frame may have changed a row meanwhile
    // The pins are sampled at once rather than waiting for the next tick.
    Tick();
}

void TPortsPage::hideEvent(QHideEvent* event)
{
    // Hiding stores the open edit into its row before the page goes away.
    FTree->EndEditing();
    QWidget::hideEvent(event);
}

TInputPortsPage::TInputPortsPage(IPinSource* pins, QWidget* parent)
    : TPortsPage(TPortTreeKind::Input, pins, parent), FDiagnostics(new TPinDiagnostics)
{
    setObjectName(QStringLiteral("InputPortsPage"));
    SetHelpKeyword(this, "HK_SETTINGS_INPUT_PORTS");
    auto* diagnostics = new QGroupBox(QStringLiteral("Input port diagnostics"));
    diagnostics->setObjectName(QStringLiteral("GroupBoxInputDiagnostics"));
    SetHelpKeyword(diagnostics, "HK_SETTINGS_INPUT_PORTS_DIAGNOSTIC");
    auto* diagnosticsLayout = new QVBoxLayout(diagnostics);
    diagnosticsLayout->addWidget(FDiagnostics);
    auto* side = new QVBoxLayout;
    side->addWidget(diagnostics);
    side->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FTree, 1);
    layout->addLayout(side);
}

void TInputPortsPage::LoadPage(const TSettingsCopy& copy) { FTree->Fill(BuildInputRows(copy)); }

void TInputPortsPage::StorePage(TSettingsCopy& copy)
{
    // An edit still open is stored into its row first, so it reaches the copy.
    FTree->EndEditing();
    StoreInputRows(FTree->Rows(), copy);
}

void TInputPortsPage::Tick()
{
    const uint64_t mask = SamplePinMask(FPins, true);
    // The diagnostics panel changes only when the tree reports a new mask, so both show the same
    // sample.
    if (FTree->SetPinMask(mask))
        FDiagnostics->SetMask(mask);
}

TOutputPortsPage::TOutputPortsPage(IPinSource* pins, QWidget* parent) : TPortsPage(TPortTreeKind::Output, pins, parent)
{
    setObjectName(QStringLiteral("OutputPortsPage"));
    SetHelpKeyword(this, "HK_SETTINGS_OUTPUT_PORTS");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FTree);
}

void TOutputPortsPage::LoadPage(const TSettingsCopy& copy) { FTree->Fill(BuildOutputRows(copy)); }

void TOutputPortsPage::StorePage(TSettingsCopy& copy)
{
    FTree->EndEditing();
    StoreOutputRows(FTree->Rows(), copy);
}

// ---- the dialog's factories -------------------------------------------------------

namespace {

// The output page of each form, for its spindle page's port rows.
std::map<const TFormSettings*, QPointer<TOutputPortsPage>>& OutputPages()
{
    // Keyed by the form's address; the destroyed connection below removes a page's entry.
    static std::map<const TFormSettings*, QPointer<TOutputPortsPage>> pages;
    return pages;
}

}  // namespace

TOutputPortsPage* OutputPortsPageOf(const TFormSettings& form)
{
    const auto found = OutputPages().find(&form);
    // The guarded pointer gives null once the page is destroyed.
    return found == OutputPages().end() ? nullptr : found->second.data();
}

TSettingsPageParts CreateInputPortsPage(TFormSettings&, QWidget* parent)
{
    auto* page = new TInputPortsPage(nullptr, parent);
    return {page, page};
}

TSettingsPageParts CreateOutputPortsPage(TFormSettings& form, QWidget* parent)
{
    auto* page = new TOutputPortsPage(nullptr, parent);
    // Registering again for the same form replaces the page held for it.
    OutputPages()[&form] = page;
    // The key is captured by value, so the erase still finds the entry while the page is being
    // destroyed.
    QObject::connect(page, &QObject::destroyed, [formKey = &form] { OutputPages().erase(formKey); });
    return {page, page};
}
