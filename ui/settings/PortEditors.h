#pragma once
// The in-place editors of the port trees: the port number of any port row
// (column 1) and the hot key of a command input (column 4 of the input tree).
//
// The tree makes a new editor for every edit and drops it when the edit
// ends: PrepareEdit (what to edit), SetBounds (the cell), BeginEdit (shown
// and focused), then EndEdit (stores into the row) or CancelEdit. Editors
// write straight into the tree's row records, which reach the settings only
// when the page is stored.
//
// The hot-key editor captures the next key with Shift, Ctrl and Alt; the
// release of that key ends the edit. When another input already has the
// combination, it asks whether to move the key there. The question's box
// takes the focus from the editor, and a focus-out ends an edit: EndEdit is
// guarded so that it runs once.

#include <QLineEdit>
#include <QWidget>
#include <cstdint>

class QToolButton;
class TPortTree;
class QTreeWidgetItem;
struct TPortRow;

class IPortEditLink
{
public:
    virtual ~IPortEditLink() = default;
    virtual bool PrepareEdit(TPortTree& tree, QTreeWidgetItem& item, int column) = 0;
    virtual bool BeginEdit() = 0;
    virtual bool CancelEdit() = 0;
    virtual bool EndEdit() = 0;
    // The cell's rectangle in the tree's viewport.
    virtual void SetBounds(const QRect& cell) = 0;
    virtual QWidget& Widget() = 0;
};

// The number as the editors read it: the text as an integer, 0 when it is not one.
int PortEditorNumber(const QString& text);

// The hot-key editor's text: "Shift + ", "Ctrl + ", "Alt + " as held, then,
// when key is not 0, the key's name (a code without a name as "0x" and four
// upper-case hexadecimal digits of the code).
QString HotKeyEditorText(bool shift, bool ctrl, bool alt, uint16_t key);

// Port number: an edit box with an up-down pair. The arrows and the wheel
// step the number within the port range; EndEdit stores a number in range,
// 0 for a text that is not a number, and refuses any other number (the row
// keeps its port).
class TPortNumberEdit final : public QWidget, public IPortEditLink
{
    Q_OBJECT

public:
    explicit TPortNumberEdit(QWidget* parent);

    bool PrepareEdit(TPortTree& tree, QTreeWidgetItem& item, int column) override;
    bool BeginEdit() override;
    bool CancelEdit() override;
    bool EndEdit() override;
    void SetBounds(const QRect& cell) override;
    QWidget& Widget() override { return *this; }

    QLineEdit& Edit() { return *FEdit; }
    // The upper (+1) and lower (-1) arrow, the wheel.
    void Step(int delta);
    QToolButton& UpButton() { return *FUp; }
    QToolButton& DownButton() { return *FDown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* FEdit;
    QToolButton* FUp;
    QToolButton* FDown;
    TPortTree* FTree = nullptr;
    TPortRow* FRow = nullptr;
};

// Hot key: captures a key press with its modifiers.
class THotKeyEdit final : public QLineEdit, public IPortEditLink
{
    Q_OBJECT

public:
    explicit THotKeyEdit(QWidget* parent);

    bool PrepareEdit(TPortTree& tree, QTreeWidgetItem& item, int column) override;
    bool BeginEdit() override;
    bool CancelEdit() override;
    bool EndEdit() override;
    void SetBounds(const QRect& cell) override;
    QWidget& Widget() override { return *this; }

    // "Shift + Ctrl + Alt + " as held, then the key's name (a code without a
    // name as "0x" and four hexadecimal digits).
    QString HotKeyText() const;
    uint16_t Key() const { return FKey; }
    uint8_t Modifiers() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TPortTree* FTree = nullptr;
    TPortRow* FRow = nullptr;
    uint16_t FKey = 0;
    bool FShift = false;
    bool FCtrl = false;
    bool FAlt = false;
    bool FEnding = false;
};
