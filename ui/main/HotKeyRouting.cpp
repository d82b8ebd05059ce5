/*
 * Decides who gets each key press, and ties the hot keys to modal windows and to the session's
 * global-key backend. KeyOwner walks up from the focused widget and gives the key to the first
 * text or list widget that uses it; otherwise the hot keys get it. TModalHotKeyGuard, fed with
 * every event, counts each shown modal window once and pairs each EnableHotKeys(false) with
 * exactly one EnableHotKeys(true). TGlobalHotKeyLink opens the backend once, routes its presses to
 * DispatchHotKey and grabs keys only while the application is inactive.
 */
#include "ui/main/HotKeyRouting.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "config/Settings.h"
#include "machine/reactions/HotKeys.h"
#include "platform/MessageLog.h"
#include "ui/main/GlobalHotKeys.h"
#include "ui/main/ProgramListing.h"

namespace {

bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: return true;
    default: return false;
    }
}

bool IsEditingKey(int key) { return key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Insert; }

// Printable text without Ctrl or Alt: what a text field takes as typing.
bool IsTyping(const QKeyEvent& event)
{
    // Meta is excluded as well, so Ctrl+C or Alt+X is never taken as typing.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    // An empty text, as from a lone modifier or a function key, is not typing.
    return !text.isEmpty() && text.at(0).isPrint();
}

bool IsTextWidget(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
        qobject_cast<const QKeySequenceEdit*>(widget) != nullptr ||
        (qobject_cast<const QComboBox*>(widget) != nullptr && static_cast<const QComboBox*>(widget)->isEditable());
}

// Any combo box counts as a list for navigation keys; an editable one also counts as a text
// widget.
bool IsListWidget(const QWidget* widget)
{
    return qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
        qobject_cast<const TProgramListing*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr;
}

}  // namespace

TKeyOwner KeyOwner(const QKeyEvent& event, const QWidget* focus, const QWidget* modal)
{
    // A modal window or popup wins even when a field inside it has the focus.
    if (modal != nullptr)
        return TKeyOwner::ModalWindow;
    if (focus == nullptr)
        return TKeyOwner::HotKeys;
    const int key = event.key();
    // The widget that takes the key may be the focus proxy's owner (a spin
    // box's line edit has the focus, the spin box is the parent).
    for (const QWidget* w = focus; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        // The walk stops below the top-level window, so a spin box's inner line edit and the spin
        // box are both tried, but the window itself never is.
        if (IsTextWidget(w) && (IsNavigationKey(key) || IsEditingKey(key) || IsTyping(event)))
            return TKeyOwner::FocusedWidget;
        if (IsListWidget(w) && IsNavigationKey(key))
            return TKeyOwner::FocusedWidget;
    }
    return TKeyOwner::HotKeys;
}

bool IsEmergencyStopKey(int virtualKey, int modifiers)
{
    // Rejects key 0, negative codes and out-of-range modifier indexes before HotKeyMap is indexed
    // by key, then by modifier.
    if (virtualKey <= 0 || virtualKey >= HotKeyCodeCount || modifiers < 0 || modifiers >= HotKeyModifierCount)
        return false;
    return HotKeyMap()[static_cast<size_t>(virtualKey)][static_cast<size_t>(modifiers)] == ifEmergencyStop;
}

TModalHotKeyGuard::~TModalHotKeyGuard()
{
    for (const QMetaObject::Connection& connection : FConnections)
        QObject::disconnect(connection);
    // Gives back one suspension for each window still counted, so the EnableHotKeys count returns
    // to balance.
    for (qsizetype i = 0; i < FWindows.size(); ++i)
        EnableHotKeys(true);
}

void TModalHotKeyGuard::Observe(QObject* watched, int eventType)
{
    if (eventType != QEvent::Show && eventType != QEvent::Hide)
        return;
    if (!watched->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow())
        return;
    if (eventType == QEvent::Show) {
        // A second Show of a window already counted is ignored: each window suspends once.
        if (!widget->isModal() || FWindows.contains(widget))
            return;
        FWindows.insert(widget);
        EnableHotKeys(false);
        // Covers a window that is deleted without a Hide. If Hide came first, Resume finds nothing
        // to remove, so the window is released only once.
        FConnections << QObject::connect(widget, &QObject::destroyed, [this](QObject* gone) { Resume(gone); });
        return;
    }
    Resume(widget);
}

void TModalHotKeyGuard::Resume(QObject* window)
{
    // remove returns false for a window not counted, so a stray Hide or destroyed signal never
    // re-enables.
    if (FWindows.remove(window))
        EnableHotKeys(true);
}

TGlobalHotKeyLink::TGlobalHotKeyLink() = default;

TGlobalHotKeyLink::~TGlobalHotKeyLink() { Stop(); }

void TGlobalHotKeyLink::Start()
{
    // A second Start keeps the open backend.
    if (FBackend != nullptr)
        return;
    FBackend = CreateGlobalHotKeys(FWhyNot);
    if (FBackend == nullptr) {
        // The reason is logged only when the settings ask for global hot keys; otherwise a missing
        // backend stays silent.
        if (HotKeySettings.UseGlobalHotKeys != 0)
            AddLogMessage(FWhyNot.toStdString(), lkHint);
        return;
    }
    // A global key is a key-down with the modifiers it was grabbed with; its
    // release is found by the status timer's poll.
    FBackend->SetOnPress([](int key, int modifiers) { DispatchHotKey(key, modifiers, true, true); });
    // Grabs only while the application is inactive; while it is active, keys come through the
    // window's own event filter.
    FBackend->SetGrabbing(QGuiApplication::applicationState() != Qt::ApplicationActive);
    SetGlobalHotKeys(FBackend.get());
}

void TGlobalHotKeyLink::Stop()
{
    if (FBackend == nullptr)
        return;
    // Unbinds while the backend is still installed, then clears the installed pointer before
    // freeing it.
    UnbindGlobalHotKeys();
    SetGlobalHotKeys(nullptr);
    FBackend.reset();
}

void TGlobalHotKeyLink::ApplicationActive(bool active)
{
    if (FBackend != nullptr)
        FBackend->SetGrabbing(!active);
}
