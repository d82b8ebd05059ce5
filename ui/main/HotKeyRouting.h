#pragma once
// Who a key message belongs to: the hot keys, or the widget that has the
// focus. A hot key must never move the machine while the operator is typing
// into a field, moving through a list or answering a dialog:
//
// - while a modal window is open (file dialogs, message boxes, the about
//   box, the calibration) or a menu is popped up, every key goes to it;
// - a text field, spin box, combo box, inline editor, the program listing or
//   any other list or tree with the focus keeps the navigation keys (arrows,
//   Page Up/Down, Home, End, Tab), Escape and Return; the text widgets also
//   keep typing (printable keys without Ctrl or Alt), Backspace, Delete and
//   Insert;
// - the emergency-stop key acts in every case.
//
// Every modal window suspends the hot keys while it is shown (which also
// takes the global hot keys off the desktop), counted through EnableHotKeys.
//
// This is stricter than a key hook that hands every key message to the hot
// keys first: there a held Down in a file dialog jogged Y and Escape never
// reached a dialog. Here the hot keys see a key only when no field, list or
// dialog has a use for it; the emergency stop stays the exception.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class QKeyEvent;
class TGlobalHotKeyBackend;
class QWidget;

enum class TKeyOwner
{
    HotKeys,  // the hot keys and the window's keyboard jogging may act
    FocusedWidget,  // a field or list keeps the key
    ModalWindow,  // a modal window is open
};

// Who a key press belongs to, given the focused widget and the active modal
// window (either may be null).
TKeyOwner KeyOwner(const QKeyEvent& event, const QWidget* focus, const QWidget* modal);

// Whether the key (with its modifiers) is bound to the emergency stop.
bool IsEmergencyStopKey(int virtualKey, int modifiers);

// Suspends the hot keys while a modal window is shown and takes the
// suspension back when it hides or goes away. Fed from the application's
// event filter with every event it sees.
class TModalHotKeyGuard final
{
public:
    TModalHotKeyGuard() = default;
    ~TModalHotKeyGuard();
    TModalHotKeyGuard(const TModalHotKeyGuard&) = delete;
    TModalHotKeyGuard& operator=(const TModalHotKeyGuard&) = delete;

    void Observe(QObject* watched, int eventType);
    int Suspensions() const { return FWindows.size(); }

private:
    void Resume(QObject* window);
    QSet<QObject*> FWindows;
    QList<QMetaObject::Connection> FConnections;
};

// The main window's link to the global hot keys of the session: it opens the
// backend (ui/main/GlobalHotKeys.h) and installs it for the hot keys, lifts
// the grabs while a Millrune window is active and says in the log why
// "Use global hotkeys" does nothing where the session has no backend.
class TGlobalHotKeyLink final
{
public:
    TGlobalHotKeyLink();
    ~TGlobalHotKeyLink();
    TGlobalHotKeyLink(const TGlobalHotKeyLink&) = delete;
    TGlobalHotKeyLink& operator=(const TGlobalHotKeyLink&) = delete;

    // The machine's start calls it (TMachineStartHooks, machine/LayerWiring.h)
    // after the settings are read, before the hot-key map is built.
    void Start();
    // Before the main window goes: nothing is registered any more.
    void Stop();
    // The application became active (true) or lost the focus.
    void ApplicationActive(bool active);

    TGlobalHotKeyBackend* Backend() const { return FBackend.get(); }
    const QString& UnavailableReason() const { return FWhyNot; }

private:
    std::unique_ptr<TGlobalHotKeyBackend> FBackend;
    QString FWhyNot;
};
