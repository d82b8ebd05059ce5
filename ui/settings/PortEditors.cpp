/*
 * Two in-cell editors for the port tree: a port-number box with arrow buttons and a hot-key
 * capture box. The tree drives each of them through PrepareEdit, then BeginEdit, then EndEdit or
 * CancelEdit. PrepareEdit binds the editor to the TPortRow of the item, and EndEdit writes
 * straight into that row. Enter, Escape and a focus-out that truly leaves the editor call back
 * into the tree's EndEditing or CancelEditing. The hot-key box records modifiers and a key while
 * keys are pressed. It ends on the release of a non-modifier key, and it asks before taking a key
 * that another row already uses.
 */
#include "ui/settings/PortEditors.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "platform/qt/Prompter.h"
#include "platform/qt/VirtualKeys.h"
#include "ui/settings/PortTrees.h"

namespace {

constexpr int UpDownWidth = 17;

// Virtual-key codes of Shift, Ctrl and Alt themselves: held, they are
// modifiers, not the key.
constexpr int VkShift = 16;
constexpr int VkControl = 17;
constexpr int VkMenu = 18;

bool IsModifierKey(int qtKey)
{
    // Checked together with the virtual-key codes, since a modifier may be recognised by either
    // code.
    return qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt || qtKey == Qt::Key_AltGr;
}

// A focus-out that ends an edit: not the window losing the focus as a whole
// (another program, a menu), which leaves the edit open.
bool EndsEdit(const QFocusEvent& event)
{
    // Switching to another program or opening a popup leaves the editor open; any other focus loss
    // ends the edit.
    return event.reason() != Qt::ActiveWindowFocusReason && event.reason() != Qt::PopupFocusReason;
}

}  // namespace

int PortEditorNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // " 12 " gives 12; text that is not an integer gives 0.
    return ok ? value : 0;
}

QString HotKeyEditorText(bool shift, bool ctrl, bool alt, uint16_t key)
{
    QString text;
    if (shift)
        text += QStringLiteral("Shift + ");
    if (ctrl)
        text += QStringLiteral("Ctrl + ");
    if (alt)
        text += QStringLiteral("Alt + ");
    // With modifiers only, the text is just their prefix, for example "Ctrl + ".
    if (key == 0)
        return text;
    const char* name = GetVirtualKeyName(key & 0xFF);
    // Only the low byte is looked up; when its name is "-", the whole key is shown as four hex
    // digits, so 0xAB gives "0x00AB".
    if (QLatin1String(name) == QLatin1String("-"))
        return text + QStringLiteral("0x") + QStringLiteral("%1").arg(key, 4, 16, QLatin1Char('0')).toUpper();
    return text + QString::fromLatin1(name);
}

// ---- port number ----------------------------------------------------------------

TPortNumberEdit::TPortNumberEdit(QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FUp(new QToolButton(this)), FDown(new QToolButton(this))
{
    setObjectName(QStringLiteral("PortNumberEdit"));
    // Stays hidden until BeginEdit places and shows it.
    hide();
    FUp->setArrowType(Qt::UpArrow);
    FDown->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {FUp, FDown}) {
        // The arrows never take the focus, so clicking them does not fire the line edit's
        // focus-out and end the edit; auto-repeat keeps stepping while an arrow is held.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }
    connect(FUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(FDown, &QToolButton::clicked, this, [this] { Step(-1); });
    // The filter handles the inner line edit's wheel, key and focus events.
    FEdit->installEventFilter(this);
}

void TPortNumberEdit::Step(int delta)
{
    // The result is clamped to [MinPortNumber, MaxPortNumberInDialog]; a text that is no number
    // steps from 0.
    const int value = std::clamp(PortEditorNumber(FEdit->text()) + delta, MinPortNumber, MaxPortNumberInDialog);
    FEdit->setText(QString::number(value));
}

bool TPortNumberEdit::PrepareEdit(TPortTree& tree, QTreeWidgetItem& item, int column)
{
    FTree = &tree;
    FRow = tree.RowOf(&item);
    // With no row for the item, false refuses the edit.
    return FRow != nullptr;
}

bool TPortNumberEdit::BeginEdit()
{
    FEdit->setText(QString::number(FRow ? FRow->Port : 0));
    FEdit->selectAll();
    show();
    FEdit->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TPortNumberEdit::CancelEdit()
{
    hide();
    return true;
}

bool TPortNumberEdit::EndEdit()
{
    hide();
    // The editor is hidden before the focus goes back to the tree, so the focus-out this causes
    // finds it invisible and does not end the edit a second time.
    if (FTree != nullptr)
        FTree->setFocus(Qt::OtherFocusReason);
    if (FRow == nullptr)
        return true;
    // Not a number: port 0. A number outside the port range is refused.
    bool ok = false;
    // Read as long long so that an oversized number is still parsed and then refused by the range
    // check, leaving the port unchanged.
    const long long value = FEdit->text().trimmed().toLongLong(&ok);
    if (!ok)
        FRow->Port = 0;
    else if (IsPortNumberInRange(value))
        FRow->Port = static_cast<int32_t>(value);
    return true;
}

void TPortNumberEdit::SetBounds(const QRect& cell)
{
    setGeometry(cell);
    FEdit->setGeometry(0, 0, std::max(0, cell.width() - UpDownWidth), cell.height());
    // An odd height goes to the down arrow: a height of 21 gives the up arrow 10 and the down
    // arrow 11.
    const int half = cell.height() / 2;
    FUp->setGeometry(cell.width() - UpDownWidth, 0, UpDownWidth, half);
    FDown->setGeometry(cell.width() - UpDownWidth, half, UpDownWidth, cell.height() - half);
}

bool TPortNumberEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FEdit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // Each wheel event steps by one, whatever its size, and is consumed.
    case QEvent::Wheel: Step(static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 ? 1 : -1); return true;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter and Escape are handled only once PrepareEdit has set the tree.
        if (FTree != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            FTree->EndEditing();
            return true;
        }
        if (FTree != nullptr && key == Qt::Key_Escape) {
            FTree->CancelEditing();
            return true;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
        break;
    }
    case QEvent::FocusOut:
        if (FTree != nullptr && isVisible() && EndsEdit(*static_cast<QFocusEvent*>(event)))
            FTree->EndEditing();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- hot key ------------------------------------------------------------------------

THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("HotKeyEdit"));
    setText(QStringLiteral("Press the key"));
    hide();
}

bool THotKeyEdit::PrepareEdit(TPortTree& tree, QTreeWidgetItem& item, int column)
{
    FTree = &tree;
    FRow = tree.RowOf(&item);
    return FRow != nullptr;
}

bool THotKeyEdit::BeginEdit()
{
    show();
    setFocus(Qt::OtherFocusReason);
    return true;
}

bool THotKeyEdit::CancelEdit()
{
    hide();
    return true;
}

uint8_t THotKeyEdit::Modifiers() const
{
    // Each held modifier adds its own flag bit to the stored mask.
    return uint8_t((FShift ? hkShift : 0) | (FCtrl ? hkCtrl : 0) | (FAlt ? hkAlt : 0));
}

QString THotKeyEdit::HotKeyText() const { return HotKeyEditorText(FShift, FCtrl, FAlt, FKey); }

bool THotKeyEdit::EndEdit()
{
    // Once only: the question below takes the focus, and a focus-out ends
    // the edit again.
    if (FEnding)
        return true;
    FEnding = true;
    // Only modifiers and no key: the row keeps its hot key.
    if (FKey != 0 && FRow != nullptr && FTree != nullptr) {
        const uint8_t modifiers = Modifiers();
        const uint8_t key = uint8_t(FKey & 0xFF);
        // Looks for another row that already uses this modifier and key pair.
        TPortRow* other = FTree->FindHotKeyOwner(modifiers, key, FRow);
        bool assign = other == nullptr;
        if (other != nullptr) {
            const QString text = QStringLiteral("The \"") + HotKeyText() +
                QStringLiteral("\" key is already used for \"") + QString::fromStdString(other->Name) +
                QStringLiteral("\". Remap key?");
            if (Prompter().Message(this, QStringLiteral("Attention!"), text, TPromptIcon::Warning, pbYes | pbNo) ==
                pbYes) {
                // Yes clears the other row's hot key entirely (its on flag, modifiers and key)
                // before this row takes it; No leaves both rows unchanged.
                other->HotKeyOn = 0;
                other->Modifiers = 0;
                other->Key = 0;
                assign = true;
            }
        }
        if (assign) {
            FRow->Modifiers = modifiers;
            FRow->Key = key;
        }
    }
    hide();
    if (FTree != nullptr)
        FTree->setFocus(Qt::OtherFocusReason);
    return true;
}

void THotKeyEdit::SetBounds(const QRect& cell)
{
    // The cell's hot-key check box stays visible.
    setGeometry(cell.adjusted(TPortTree::CheckBoxWidth, 0, 0, 0));
}

bool THotKeyEdit::event(QEvent* event)
{
    // Every key is captured: no shortcut, no focus move by Tab.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting ShortcutOverride stops the dialog's shortcuts from firing while a key is
        // captured.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        // Key presses skip QLineEdit's handling, so Tab is captured instead of moving the focus.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QLineEdit::event(event);
}

void THotKeyEdit::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // A flag counts whether it comes from the modifier state or from the pressed key itself; each
    // press replaces the previous capture.
    FShift = modifiers.testFlag(Qt::ShiftModifier) || event->key() == Qt::Key_Shift;
    FCtrl = modifiers.testFlag(Qt::ControlModifier) || event->key() == Qt::Key_Control;
    FAlt = modifiers.testFlag(Qt::AltModifier) || event->key() == Qt::Key_Alt;
    int key = VirtualKeyFromEvent(*event);
    if (key == VkShift || key == VkControl || key == VkMenu || IsModifierKey(event->key()))
        key = 0;
    FKey = uint16_t(key);
    setText(HotKeyText());
    event->accept();
}

void THotKeyEdit::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    // Releasing a modifier, or an auto-repeat release, keeps the capture going; only a real
    // non-modifier release ends the edit.
    if (event->isAutoRepeat() || IsModifierKey(event->key()))
        return;
    const int key = VirtualKeyFromEvent(*event);
    if (key == VkShift || key == VkControl || key == VkMenu)
        return;
    if (FTree != nullptr)
        FTree->EndEditing();
}

void THotKeyEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // FEnding stops the focus-out caused by the remap question from ending the edit again.
    if (FTree != nullptr && !FEnding && EndsEdit(*event))
        FTree->EndEditing();
}
