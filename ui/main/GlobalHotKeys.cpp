/*
 * Maps virtual-key codes to X keysyms and, in builds with XCB, turns them into system-wide hot
 * keys by grabbing them on the root window over a dedicated X connection. CreateGlobalHotKeys
 * chooses by session type: a Wayland session or a missing DISPLAY yields no backend, only a
 * reason, and otherwise the X11 backend is created; the reason is kept for
 * GlobalHotKeysUnavailableReason. The X11 backend holds a list of bindings (id, key, modifiers,
 * keycodes) that Register fills, grabbing each one at once while grabbing is on, and SetGrabbing
 * grabs or releases the whole list followed by a round trip. Presses are read when the socket
 * notifier reports the connection readable, or on ProcessEvents, and are passed to the press
 * callback as the binding's virtual key.
 */
#include "ui/main/GlobalHotKeys.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#ifdef MILLRUNE_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xcb_keysyms.h>
#endif

namespace {

// A function-local static shared by CreateGlobalHotKeys and GlobalHotKeysUnavailableReason; it is
// empty until the first CreateGlobalHotKeys.
QString& LastReason()
{
    static QString reason;
    return reason;
}

struct TKeysymRow
{
    int Key;
    unsigned Keysym;
};

// Keys whose keysym is not a plain run of codes.
constexpr TKeysymRow KeysymRows[] = {
    {8, 0xff08},  // BACK: BackSpace
    {9, 0xff09},  // TAB
    {13, 0xff0d},  // RETURN
    {19, 0xff13},  // PAUSE
    {27, 0xff1b},  // ESCAPE
    {32, 0x20},  // SPACE
    {33, 0xff55},  // PRIOR: Prior (Page Up)
    {34, 0xff56},  // NEXT: Next (Page Down)
    {35, 0xff57},  // END
    {36, 0xff50},  // HOME
    {37, 0xff51},  // LEFT
    {38, 0xff52},  // UP
    {39, 0xff53},  // RIGHT
    {40, 0xff54},  // DOWN
    {44, 0xff61},  // SNAPSHOT: Print
    {45, 0xff63},  // INSERT
    {46, 0xffff},  // DELETE
    {93, 0xff67},  // APPS: Menu
    {106, 0xffaa},  // MULTIPLY: KP_Multiply
    {107, 0xffab},  // ADD: KP_Add
    {109, 0xffad},  // SUBTRACT: KP_Subtract
    {110, 0xffae},  // DECIMAL: KP_Decimal
    {111, 0xffaf},  // DIVIDE: KP_Divide
    {144, 0xff7f},  // NUMLOCK: Num_Lock
    {145, 0xff14},  // SCROLL: Scroll_Lock
    {186, 0x3b},  // OEM_1: semicolon
    {187, 0x3d},  // OEM_PLUS: equal
    {188, 0x2c},  // OEM_COMMA: comma
    {189, 0x2d},  // OEM_MINUS: minus
    {190, 0x2e},  // OEM_PERIOD: period
    {191, 0x2f},  // OEM_2: slash
    {192, 0x60},  // OEM_3: grave
    {219, 0x5b},  // OEM_4: bracketleft
    {220, 0x5c},  // OEM_5: backslash
    {221, 0x5d},  // OEM_6: bracketright
    {222, 0x27},  // OEM_7: apostrophe
};

}  // namespace

// Ranges are tried before the table. 'A' (65) gives the lower-case keysym 'a' (97), because letter
// keysyms are the lower-case codes; 100 gives 0xffb0 + 4; 113 gives 0xffbe + 1. A key in neither
// the ranges nor the table, such as 16, gives 0, which KeycodesOf treats as no key, so Register
// fails for it.
unsigned X11KeysymOfVirtualKey(int key)
{
    if (key >= '0' && key <= '9')
        return static_cast<unsigned>(key);  // XK_0..XK_9
    if (key >= 'A' && key <= 'Z')
        return static_cast<unsigned>(key - 'A' + 'a');  // XK_a..XK_z
    if (key >= 96 && key <= 105)
        return 0xffb0u + static_cast<unsigned>(key - 96);  // KP_0..KP_9
    if (key >= 112 && key <= 135)
        return 0xffbeu + static_cast<unsigned>(key - 112);  // F1..F24
    for (const TKeysymRow& row : KeysymRows)
        if (row.Key == key)
            return row.Keysym;
    return 0;
}

#ifdef MILLRUNE_HAVE_XCB

namespace {

constexpr uint16_t XShift = XCB_MOD_MASK_SHIFT;
constexpr uint16_t XLock = XCB_MOD_MASK_LOCK;
constexpr uint16_t XControl = XCB_MOD_MASK_CONTROL;
constexpr uint16_t XAlt = XCB_MOD_MASK_1;
constexpr uint16_t XNumLock = XCB_MOD_MASK_2;
// A grab names the exact modifier state: NumLock and CapsLock in any state.
constexpr uint16_t LockVariants[] = {0, XLock, XNumLock, XLock | XNumLock};

// Only Shift, Ctrl and Alt are translated; other bits of modifiers are dropped.
uint16_t XModifiersOf(int modifiers)
{
    uint16_t mask = 0;
    if (modifiers & HotKeyShift)
        mask |= XShift;
    if (modifiers & HotKeyCtrl)
        mask |= XControl;
    if (modifiers & HotKeyAlt)
        mask |= XAlt;
    return mask;
}

// Lock, NumLock and every other state bit are dropped, so a press with Shift and NumLock held
// gives HotKeyShift and matches the same binding as plain Shift.
int ModifierIndexOf(uint16_t state)
{
    int modifiers = 0;
    if (state & XShift)
        modifiers |= HotKeyShift;
    if (state & XControl)
        modifiers |= HotKeyCtrl;
    if (state & XAlt)
        modifiers |= HotKeyAlt;
    return modifiers;
}

// The backend owns its X connection and its key-symbol table and releases both in its destructor.
class TX11GlobalHotKeys final : public TGlobalHotKeyBackend
{
public:
    // The notifier is a child of this object, so it goes with the backend; FSymbols may be null,
    // which KeycodesOf checks for.
    TX11GlobalHotKeys(xcb_connection_t* connection, xcb_window_t root)
        : FConnection(connection), FRoot(root), FSymbols(xcb_key_symbols_alloc(connection))
    {
        FNotifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { ProcessEvents(); });
    }

    // The grabs are released while the connection is still open; only then are the symbols freed
    // and the connection closed.
    ~TX11GlobalHotKeys() override
    {
        SetGrabbing(false);
        xcb_key_symbols_free(FSymbols);
        xcb_disconnect(FConnection);
    }

    // A refused grab or a key with no keycode stores nothing. While grabbing is off the binding is
    // stored ungrabbed and is grabbed by the next SetGrabbing(true). Duplicate ids are accepted.
    bool Register(int id, int key, int modifiers) override
    {
        const std::vector<xcb_keycode_t> codes = KeycodesOf(key);
        if (codes.empty())
            return false;
        TBinding binding{id, key, modifiers, codes};
        if (FGrabbing && !Grab(binding))
            return false;
        FBindings.push_back(std::move(binding));
        return true;
    }

    // Every binding with the id is removed, not just the first; erase returns the next iterator,
    // so the loop does not advance after it.
    void Unregister(int id) override
    {
        for (auto it = FBindings.begin(); it != FBindings.end();) {
            if (it->Id != id) {
                ++it;
                continue;
            }
            if (FGrabbing)
                Ungrab(*it);
            it = FBindings.erase(it);
        }
    }

    // The keymap reply is a bitmap with one bit per keycode: keycode 38 is bit 6 of byte 4. A key
    // with no keycodes still costs a query and reads as up.
    bool IsKeyDown(int key) override
    {
        const std::vector<xcb_keycode_t> codes = KeycodesOf(key);
        xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(FConnection, xcb_query_keymap(FConnection), nullptr);
        if (reply == nullptr)
            return false;
        bool down = false;
        for (const xcb_keycode_t code : codes)
            down |= (reply->keys[code / 8] & (1u << (code % 8))) != 0;
        std::free(reply);
        return down;
    }

    // FGrabbing starts true, so a first SetGrabbing(true) does nothing; the results of Grab made
    // here are not checked.
    void SetGrabbing(bool grabbing) override
    {
        if (grabbing == FGrabbing)
            return;
        FGrabbing = grabbing;
        for (const TBinding& binding : FBindings) {
            if (grabbing)
                Grab(binding);
            else
                Ungrab(binding);
        }
        // When this returns the display has let the keys go, so a key
        // pressed next (in a dialog that suspended the hot keys) reaches the
        // focused window, not this program.
        WaitForTheDisplay();
    }

    // Every queued event is drained; masking 0x7f clears the bit that marks an event sent by
    // another client, so such presses count too. Events of any other type are freed unread.
    void ProcessEvents() override
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                // A key press arrives as a generic event; its fields lead it.
                xcb_key_press_event_t press;
                // The static_assert keeps the copy within the generic event, and copying the bytes
                // avoids reading them through a pointer of the wrong type.
                static_assert(sizeof(press) <= sizeof(*event));
                std::memcpy(&press, event, sizeof(press));
                Pressed(press.detail, press.state);
            }
            std::free(event);
        }
    }

private:
    struct TBinding
    {
        int Id;
        int Key;
        int Modifiers;
        std::vector<xcb_keycode_t> Codes;
    };

    // The keycode list ends with XCB_NO_SYMBOL and is freed with free; the result is empty when
    // the key has no keysym, there is no symbol table, or no keycode produces the keysym.
    std::vector<xcb_keycode_t> KeycodesOf(int key) const
    {
        std::vector<xcb_keycode_t> codes;
        const unsigned keysym = X11KeysymOfVirtualKey(key);
        if (keysym == 0 || FSymbols == nullptr)
            return codes;
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(FSymbols, keysym);
        if (found == nullptr)
            return codes;
        for (const xcb_keycode_t* code = found; *code != XCB_NO_SYMBOL; ++code)
            codes.push_back(*code);
        std::free(found);
        return codes;
    }

    // False when the display refused a grab (another program holds the key).
    bool Grab(const TBinding& binding)
    {
        // Each keycode needs four grabs, one per lock variant, so a key on two keycodes sends
        // eight; all are queued before the first check waits for its answer.
        std::vector<xcb_void_cookie_t> cookies;
        const uint16_t mask = XModifiersOf(binding.Modifiers);
        for (const xcb_keycode_t code : binding.Codes)
            for (const uint16_t lock : LockVariants)
                cookies.push_back(xcb_grab_key_checked(FConnection, 1, FRoot, mask | lock, code, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC));
        bool granted = true;
        for (const xcb_void_cookie_t cookie : cookies)
            if (xcb_generic_error_t* error = xcb_request_check(FConnection, cookie)) {
                granted = false;
                std::free(error);
            }
        // On any refusal every variant is released, including those granted, so a binding is
        // either fully grabbed or not at all.
        if (!granted)
            Ungrab(binding);
        return granted;
    }

    // A round trip to the display, so that it has handled every request
    // sent before. The reply is read from the connection as it arrives
    // (events that come first are kept for ProcessEvents); a display that
    // has gone away answers with an error at once.
    void WaitForTheDisplay()
    {
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(FConnection);
        std::free(xcb_get_input_focus_reply(FConnection, cookie, nullptr));
    }

    // The ungrabs are unchecked requests; the flush sends them at once, since no reply is awaited
    // that would send them.
    void Ungrab(const TBinding& binding)
    {
        const uint16_t mask = XModifiersOf(binding.Modifiers);
        for (const xcb_keycode_t code : binding.Codes)
            for (const uint16_t lock : LockVariants)
                xcb_ungrab_key(FConnection, code, FRoot, mask | lock);
        xcb_flush(FConnection);
    }

    // The modifiers must match exactly. The first binding with a matching keycode reports its
    // virtual key, not the keycode, and the search stops, so one press fires at most one callback.
    void Pressed(xcb_keycode_t code, uint16_t state)
    {
        const int modifiers = ModifierIndexOf(state);
        for (const TBinding& binding : FBindings) {
            if (binding.Modifiers != modifiers)
                continue;
            for (const xcb_keycode_t bound : binding.Codes)
                if (bound == code) {
                    if (FOnPress)
                        FOnPress(binding.Key, modifiers);
                    return;
                }
        }
    }

    xcb_connection_t* FConnection;
    xcb_window_t FRoot;
    xcb_key_symbols_t* FSymbols;
    QSocketNotifier* FNotifier = nullptr;
    std::vector<TBinding> FBindings;
    // Grabbing starts on, so keys registered before any SetGrabbing call are grabbed at once.
    bool FGrabbing = true;
};

}  // namespace

// A failed xcb_connect can return a connection in an error state rather than null, so both cases
// are handled and the connection is closed here; on success the backend takes it over.
std::unique_ptr<TGlobalHotKeyBackend> CreateX11GlobalHotKeys(const char* display, QString& whyNot)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr)
            xcb_disconnect(connection);
        whyNot = QStringLiteral("Global hotkeys are not available: the X display cannot be opened.");
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The iterator is walked to the screen the display name asked for; a display with fewer
    // screens ends with rem at 0.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        whyNot = QStringLiteral("Global hotkeys are not available: the X display has no screen.");
        return nullptr;
    }
    return std::make_unique<TX11GlobalHotKeys>(connection, screens.data->root);
}

#else

// Without XCB the function always fails with a reason, whatever the display.
std::unique_ptr<TGlobalHotKeyBackend> CreateX11GlobalHotKeys(const char*, QString& whyNot)
{
    whyNot = QStringLiteral("Global hotkeys are not available: this build has no X11 support.");
    return nullptr;
}

#endif

// whyNot is cleared first, so a success leaves the stored reason empty. XDG_SESSION_TYPE "wayland"
// means Wayland, and so does a set WAYLAND_DISPLAY unless the session type says "x11"; the null
// display name makes the X11 backend use $DISPLAY.
std::unique_ptr<TGlobalHotKeyBackend> CreateGlobalHotKeys(QString& whyNot)
{
    whyNot.clear();
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    const bool wayland = session == "wayland" || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && session != "x11");
    std::unique_ptr<TGlobalHotKeyBackend> backend;
    if (wayland)
        whyNot = QStringLiteral("Global hotkeys are not available: the Wayland desktop offers no global keys to "
                                "this program.");
    else if (qEnvironmentVariableIsEmpty("DISPLAY"))
        whyNot = QStringLiteral("Global hotkeys are not available: there is no X display.");
    else
        backend = CreateX11GlobalHotKeys(nullptr, whyNot);
    LastReason() = whyNot;
    return backend;
}

QString GlobalHotKeysUnavailableReason() { return LastReason(); }
