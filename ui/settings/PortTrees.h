#pragma once
// The "Input Ports" and "Output Ports" pages of the settings dialog.
//
// Each page shows its functions (InputPortDefs / OutputPortDefs) as a tree of
// groups (InputPortGroups, 11; OutputPortGroups, 6). A port row is a copy of
// one function's assignment: the check box of column 0 says whether the
// function is used, column 1 holds its pin ("port") number, column 2 the
// invert flag, column 3 the live state and, in the input tree, column 4 the
// hot key of a command input. Nothing reaches the working copy before
// StorePage.
//
// Live pins: while a page is shown, a 200 ms timer samples pins 0..31 through
// an IPinSource (the current driver's input and output pins; tests give a
// fake) into a 32-bit mask. The tree is repainted only when the mask changed.
// A function is active when the raw state of its pin differs from its invert
// flag: a green lamp and "Active", else a red lamp and "Inactive". A port
// outside 0..31 reads as low.
//
// Port numbers: one range everywhere in the dialog, MinPortNumber..
// MaxPortNumber (0..32), the pins a function can be assigned to (see
// IsPortNumberValid). A number outside it is refused: the row keeps the
// number it had.
//
// Rows are shared: the spindle page's four port-row frames (PortRowFrame.h)
// hold the very row records of output functions 0..3, so the tree and the
// frames edit the same values.

#include <QColor>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/settings/SettingsPage.h"

class QTreeWidgetItem;
class IPortEditLink;

// ---- live pins --------------------------------------------------------------

// Where the pages read the board's pins: the current driver's raw input and
// output pin states.
class IPinSource
{
public:
    virtual ~IPinSource() = default;
    virtual bool InputPin(int pin) = 0;
    virtual bool OutputPin(int pin) = 0;
};

// The machine's pins (GetInputPin / GetOutputPin of the machine I/O layer).
IPinSource& MachinePinSource();

constexpr int SampledPinCount = 32;  // pins 0..31 are sampled and shown
constexpr int PinSamplePeriodMs = 200;

// Bit n set for each pin n of 0..31 that reads high.
uint64_t SamplePinMask(IPinSource& source, bool inputs);
// The bit of the port in the mask; a port outside 0..31 reads low.
bool PinInMask(uint64_t mask, int port);

// The lamp colours of an active and an inactive function.
inline QColor ActiveLampColor() { return QColor(96, 154, 45); }
inline QColor InactiveLampColor() { return QColor(255, 99, 69); }

// ---- port numbers -----------------------------------------------------------

constexpr int MinPortNumber = 0;
constexpr int MaxPortNumberInDialog = MaxPortNumber;  // 32
bool IsPortNumberInRange(long long port);

// ---- rows -------------------------------------------------------------------

enum TPortRowKind : uint8_t
{
    prGroup = 0,
    prPort = 1,
};

// One row of either tree.
struct TPortRow
{
    uint8_t Kind = prPort;
    int32_t Id = 0;  // group index, or input / output function id
    std::string Name;
    std::string Caption;
    int32_t One = 1;
    uint8_t Enabled = 0;  // the function is used
    int32_t Port = 0;
    uint8_t Invert = 0;
    uint8_t HotKeyOn = 0;  // inputs only
    uint8_t Modifiers = 0;  // inputs only: hkShift | hkCtrl | hkAlt
    uint8_t Key = 0;  // inputs only: virtual-key code, 0 = none
    uint8_t Command = 0;  // inputs only: may carry a hot key
    std::vector<int32_t> Members;  // group rows: member function ids
};
using TPortRowPtr = std::shared_ptr<TPortRow>;

struct TPortGroupRows
{
    TPortRowPtr Group;
    std::vector<TPortRowPtr> Ports;
};
using TPortRowTable = std::vector<TPortGroupRows>;

TPortRowTable BuildInputRows(const TSettingsCopy& copy);
TPortRowTable BuildOutputRows(const TSettingsCopy& copy);
void StoreInputRows(const TPortRowTable& rows, TSettingsCopy& copy);
void StoreOutputRows(const TPortRowTable& rows, TSettingsCopy& copy);

// The port row of a function, or null.
TPortRowPtr FindPortRow(const TPortRowTable& rows, int functionId);

// ---- texts --------------------------------------------------------------------

enum TPortColumn : int
{
    pcName = 0,
    pcPort = 1,
    pcInvert = 2,
    pcStatus = 3,
    pcHotKey = 4,
};
constexpr int InputTreeColumns = 5;
constexpr int OutputTreeColumns = 4;

QString PortColumnTitle(int column);
// The text of a cell; pinHigh is the raw state of the row's pin. A group row
// repeats the column titles.
QString PortCellText(const TPortRow& row, int column, bool pinHigh);
// Column 4 of a command input: "None", or "Shift + Ctrl + F5"; a code
// without a name as "0x" and two hexadecimal digits.
QString HotKeyCellText(uint8_t modifiers, uint8_t key);
// Whether the row's function is active for this raw pin state.
inline bool PortRowActive(const TPortRow& row, bool pinHigh) { return pinHigh != (row.Invert != 0); }

// ---- the tree -----------------------------------------------------------------

enum class TPortTreeKind
{
    Input,
    Output,
};

class TPortTree;

// Paints the cells: fonts by the enabled and hot-key flags, the invert and
// hot-key check boxes in the first 15 pixels, the lamps and the key caps.
class TPortCellDelegate final : public QStyledItemDelegate
{
public:
    explicit TPortCellDelegate(TPortTree& tree);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TPortTree& FTree;
};

class TPortTree final : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int CheckBoxWidth = 15;  // the check box at the start of columns 2 and 4

    TPortTree(TPortTreeKind kind, QWidget* parent = nullptr);
    ~TPortTree() override;

    TPortTreeKind Kind() const { return FKind; }

    // Rebuilds the tree from the rows (groups expanded).
    void Fill(TPortRowTable rows);
    const TPortRowTable& Rows() const { return FRows; }

    // The row of an item (null for none) and the item of a row.
    TPortRow* RowOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(const TPortRow* row) const;

    // Pins as last sampled. Returns true (and repaints) when the mask changed.
    bool SetPinMask(uint64_t mask);
    uint64_t PinMask() const { return FPinMask; }
    int RepaintCount() const { return FRepaints; }

    // A click at x (viewport coordinates) in a cell: starts an edit, or
    // toggles the invert or hot-key flag inside the first 15 pixels.
    void ClickCell(QTreeWidgetItem* item, int column, int x);
    // Re-reads the check marks and fonts of every row (after a frame or an
    // editor changed a row).
    void RefreshRows();

    // In-place editing.
    bool StartEdit(QTreeWidgetItem* item, int column);
    bool IsEditing() const { return FEditor != nullptr; }
    IPortEditLink* Editor() const { return FEditor; }
    // Ends the open edit keeping its value; safe to call while it is ending.
    void EndEditing();
    void CancelEditing();
    // The whole cell, in viewport coordinates.
    QRect CellRect(QTreeWidgetItem* item, int column) const;

    // Another row than except whose hot key is this combination, or null.
    TPortRow* FindHotKeyOwner(uint8_t modifiers, uint8_t key, const TPortRow* except) const;

signals:
    void RowChanged(TPortRow* row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnItemChanged(QTreeWidgetItem* item, int column);

    TPortTreeKind FKind;
    TPortRowTable FRows;
    uint64_t FPinMask = 0;
    int FRepaints = 0;
    bool FFilling = false;
    IPortEditLink* FEditor = nullptr;
    QPointer<QWidget> FEditorWidget;
    bool FEnding = false;
};

// ---- the diagnostics panel ----------------------------------------------------

// "Input port diagnostics": a lamp per input pin 0..31 with its raw state.
class TPinDiagnostics final : public QWidget
{
public:
    explicit TPinDiagnostics(QWidget* parent = nullptr);
    void SetMask(uint64_t mask);
    QSize sizeHint() const override { return {224, 174}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint64_t FMask = 0;
};

// ---- the pages ------------------------------------------------------------------

class TPortsPage : public QWidget, public ISettingsPage
{
    Q_OBJECT

public:
    TPortsPage(TPortTreeKind kind, IPinSource* pins, QWidget* parent);

    TPortTree& Tree() { return *FTree; }
    void EndEdit() override { FTree->EndEditing(); }
    // The dialog's 200 ms tick: samples the pins while the page is shown.
    void RepaintPins() override;

    // Samples the pins and repaints on a change.
    virtual void Tick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    IPinSource& FPins;
    TPortTree* FTree;
};

// The input tree and the diagnostics panel. (The "Hotkey settings" group
// below it belongs to the dialog.)
class TInputPortsPage final : public TPortsPage
{
    Q_OBJECT

public:
    // pins: null for the machine's.
    explicit TInputPortsPage(IPinSource* pins = nullptr, QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override;
    void StorePage(TSettingsCopy& copy) override;
    void Tick() override;

    TPinDiagnostics& Diagnostics() { return *FDiagnostics; }

private:
    TPinDiagnostics* FDiagnostics;
};

class TOutputPortsPage final : public TPortsPage
{
    Q_OBJECT

public:
    explicit TOutputPortsPage(IPinSource* pins = nullptr, QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override;
    void StorePage(TSettingsCopy& copy) override;
};

// The output page the dialog made for a form (the spindle page's port rows
// bind to its rows); null when it made none.
class TFormSettings;
TOutputPortsPage* OutputPortsPageOf(const TFormSettings& form);
