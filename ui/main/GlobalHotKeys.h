#pragma once
// System-wide hot keys: the bound keys act while another program has the
// focus. The display system decides whether that is possible:
//
// - X11: each bound key (with NumLock and CapsLock in either state) is
//   grabbed on the root window over a connection of its own; a grabbed key's
//   press becomes a hot-key press, and its release is found by polling the
//   keyboard state (PollHotKeyRelease), as global keys deliver no reliable
//   key-up. While a Millrune window is active the grabs are lifted, so that
//   keys reach the focused field or dialog as ordinary key messages (where
//   the focus rules of the key filter apply).
// - elsewhere (a Wayland session, no display) there is no backend; the
//   settings dialog disables "Use global hotkeys" and says why.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "machine/reactions/HotKeys.h"

// A press of a registered key: its virtual-key code and modifier index.
using TGlobalKeyPress = std::function<void(int key, int modifiers)>;

class TGlobalHotKeyBackend : public QObject, public IGlobalHotKeys
{
    Q_OBJECT
public:
    using QObject::QObject;
    void SetOnPress(TGlobalKeyPress onPress) { FOnPress = std::move(onPress); }
    // False while a window of this program is active: the grabs are lifted.
    virtual void SetGrabbing(bool grabbing) = 0;
    // Reads the display's pending events now (they are also read when the
    // event loop sees the connection readable).
    virtual void ProcessEvents() = 0;

protected:
    TGlobalKeyPress FOnPress;
};

// The backend the session offers, or nullptr with a one-line reason.
std::unique_ptr<TGlobalHotKeyBackend> CreateGlobalHotKeys(QString& whyNot);

// The reason of the last CreateGlobalHotKeys that failed; empty when it
// succeeded or was not asked yet.
QString GlobalHotKeysUnavailableReason();

// The X11 backend over the named display (nullptr: $DISPLAY); nullptr with
// a reason when the display cannot be opened or the build has no X11.
std::unique_ptr<TGlobalHotKeyBackend> CreateX11GlobalHotKeys(const char* display, QString& whyNot);

// X keysyms of a virtual-key code (0 when it has none); used by the X11
// backend and its tests.
unsigned X11KeysymOfVirtualKey(int key);
