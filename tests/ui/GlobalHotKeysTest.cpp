// Global hot keys: the main window with a fake backend (registration, the
// release found by the status timer's poll, the keys taken off the desktop
// while a modal dialog is open); the session without global keys (the
// option disabled with its reason, in the dialog and the log); and the X11
// backend under a virtual X server, where a key pressed while another
// program's window has the focus moves the axis.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdlib>
#include <tuple>
#include <vector>

#include "MainWindowTestSupport.h"
#include "QuietSettingsLinks.h"
#include "ui/main/GlobalHotKeys.h"
#include "sim/SimWait.h"
#include "ui/main/LogBox.h"
#include "ui/settings/SettingsDialog.h"

#ifdef MILLRUNE_HAVE_XCB_XTEST
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
#endif

namespace {

using machinetest::BindHotKey;
using machinetest::TFakeGlobalKeys;
using mainwintest::HeldJogs;
using mainwintest::TMainWindowTest;

constexpr int KeyRight = 39;
constexpr int KeyF2 = 113;

// The main window over a fake backend: the bound keys are registered, a
// global press jogs until the status timer finds the key up, and a modal
// dialog takes every key off the desktop until it closes.
TEST_F(TMainWindowTest, GlobalKeysRegisterPollAndRestWhileADialogIsOpen)
{
    CreateWindow();
    JogWithoutBoard();
    TFakeGlobalKeys keys;
    SetGlobalHotKeys(&keys);
    HotKeySettings.UseGlobalHotKeys = 1;
    HotKeySettings.UseDefaultKeys = 0;
    BindHotKey(ifJogXPlus, KeyRight);
    BindHotKey(ifPause, KeyF2, HotKeyShift);
    BuildHotKeyMap();
    EXPECT_EQ(keys.Registered,
              (std::vector<std::tuple<int, int, int>>{{ifJogXPlus, KeyRight, 0}, {ifPause, KeyF2, HotKeyShift}}));

    // A global key-down (another program has the focus): the axis moves
    // until the timer's poll finds the key released.
    keys.Down = KeyRight;
    ASSERT_TRUE(DispatchHotKey(KeyRight, 0, true, true));
    Window->TimerPosTimer();
    EXPECT_EQ(HeldJogs(), (std::vector<std::pair<int, int>>{{axX, 1}}));
    keys.Down = 0;
    Window->TimerPosTimer();
    EXPECT_TRUE(HeldJogs().empty());

    // A message box: the keys leave the desktop while it is shown.
    keys.Registered.clear();
    QMessageBox box(QMessageBox::Information, QStringLiteral("Millrune"), QStringLiteral("Text"), QMessageBox::Ok,
                    Window.get());
    box.setModal(true);
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(keys.Unregistered, (std::vector<int>{ifJogXPlus, ifPause}));
    EXPECT_TRUE(keys.Registered.empty());
    box.hide();
    QApplication::processEvents();
    EXPECT_EQ(keys.Registered.size(), 2u) << "back on the desktop";
    SetGlobalHotKeys(nullptr);
}

// A session without global keys: the main window says why in its log when
// the option is on, and the settings dialog shows the option disabled with
// the same line.
TEST_F(TMainWindowTest, WithoutGlobalKeysTheOptionIsDisabledWithItsReason)
{
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    HotKeySettings.UseGlobalHotKeys = 1;
    ASSERT_TRUE(SaveSettings());
    CreateWindow();
    Window->TimerPosTimer();
    const QString reason = GlobalHotKeysUnavailableReason();
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_TRUE(reason.contains(QStringLiteral("Wayland")));
    bool logged = false;
    for (QTextBlock block = Window->LogBox().document()->firstBlock(); block.isValid(); block = block.next())
        logged |= block.text().endsWith(reason);
    EXPECT_TRUE(logged);

    TQuietSettingsLinks links;
    TFormSettings settings(links);
    settings.ShowSettingsForm();
    EXPECT_FALSE(settings.HotkeyGlobal().isEnabled());
    EXPECT_TRUE(settings.HotkeyGlobal().isChecked()) << "the stored choice is kept";
    EXPECT_FALSE(settings.HotkeyGlobalReason().isHidden());
    EXPECT_EQ(settings.HotkeyGlobalReason().text(), reason);
    settings.hide();
    if (session.isNull())
        qunsetenv("XDG_SESSION_TYPE");
    else
        qputenv("XDG_SESSION_TYPE", session);
    QString ignored;
    CreateGlobalHotKeys(ignored);  // the reason of this session again
}

TEST(GlobalHotKeysX11, VirtualKeysHaveTheirKeysyms)
{
    struct TCase
    {
        int Key;
        unsigned Keysym;
    };
    for (const TCase c :
         {TCase{192, 0x60}, TCase{19, 0xff13}, TCase{39, 0xff53}, TCase{34, 0xff56}, TCase{82, 'r'}, TCase{'5', '5'},
          TCase{116, 0xffc2}, TCase{107, 0xffab}, TCase{221, 0x5d}, TCase{99, 0xffb3}, TCase{0, 0}, TCase{255, 0}})
        EXPECT_EQ(X11KeysymOfVirtualKey(c.Key), c.Keysym) << c.Key;
}

#ifdef MILLRUNE_HAVE_XCB_XTEST

// The "other program": a window of its own connection that has the focus
// and counts the key presses it receives.
class TOtherProgram
{
public:
    TOtherProgram()
    {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection) != 0)
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        FWindow = xcb_generate_id(FConnection);
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE;
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(FConnection, FWindow);
        xcb_flush(FConnection);
        FSymbols = xcb_key_symbols_alloc(FConnection);
        FReady = true;
    }
    ~TOtherProgram()
    {
        if (FSymbols != nullptr)
            xcb_key_symbols_free(FSymbols);
        xcb_disconnect(FConnection);
    }
    bool Ready() const { return FReady; }

    // Waits until the window is mapped, then gives it the focus.
    bool TakeFocus()
    {
        const bool mapped = sim::WaitUntil(
            [this] {
                xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
                    FConnection, xcb_get_window_attributes(FConnection, FWindow), nullptr);
                const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(reply);
                return viewable;
            },
            5000);
        if (!mapped)
            return false;
        xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, FWindow, XCB_CURRENT_TIME);
        xcb_flush(FConnection);
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr);
        const bool focused = focus != nullptr && focus->focus == FWindow;
        std::free(focus);
        return focused;
    }

    // Presses or releases the key of the keysym through the XTest extension.
    void Key(unsigned keysym, bool press)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(FSymbols, keysym);
        ASSERT_NE(codes, nullptr);
        xcb_test_fake_input(FConnection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        xcb_flush(FConnection);
        std::free(codes);
    }

    // Key presses this window received so far.
    int Presses()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                ++FPresses;
            std::free(event);
        }
        return FPresses;
    }

private:
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FWindow = 0;
    xcb_key_symbols_t* FSymbols = nullptr;
    bool FReady = false;
    int FPresses = 0;
};

// Under a virtual X server (xvfb-run): with Right bound and another
// program's window focused, pressing Right jogs X plus and the poll after
// its release stops it; while hot keys are suspended the key is the other
// program's again.
TEST(GlobalHotKeysX11, AKeyPressedInAnotherProgramMovesTheAxis)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    QtTestApp();
    RestoreDefaultSettings();
    ResetHotKeyState();
    QString whyNot;
    std::unique_ptr<TGlobalHotKeyBackend> backend = CreateX11GlobalHotKeys(nullptr, whyNot);
    if (backend == nullptr)
        GTEST_SKIP() << whyNot.toStdString();
    TOtherProgram other;
    ASSERT_TRUE(other.Ready());
    ASSERT_TRUE(other.TakeFocus());

    // The jog reaches the jog state as with a board connected; no jog
    // thread turns its target into motion here. The jog speed is the one the
    // main window sets at its start: without it a held key has no target.
    HidConnected.store(true);
    SetJogSpeed(static_cast<int>(GeneralSettings.RapidSpeed));
    const std::vector<std::pair<int, int>> xPlus{{axX, 1}};
    backend->SetOnPress([](int key, int modifiers) { DispatchHotKey(key, modifiers, true, true); });
    SetGlobalHotKeys(backend.get());
    HotKeySettings.UseGlobalHotKeys = 1;
    HotKeySettings.UseDefaultKeys = 1;
    BuildHotKeyMap();

    other.Key(0xff53, true);  // Right
    EXPECT_TRUE(sim::WaitUntil(
        [&] {
            backend->ProcessEvents();
            return !HeldJogs().empty();
        },
        5000));
    EXPECT_EQ(HeldJogs(), xPlus);
    PollHotKeyRelease();
    EXPECT_EQ(HeldJogs(), xPlus) << "still held";
    other.Key(0xff53, false);
    EXPECT_TRUE(sim::WaitUntil(
        [&] {
            PollHotKeyRelease();
            return HeldJogs().empty();
        },
        5000));
    EXPECT_EQ(other.Presses(), 0) << "the grabbed key did not reach the other program";

    // Suspended: the key is no longer grabbed and goes to the focused window.
    EnableHotKeys(false);
    other.Key(0xff53, true);
    other.Key(0xff53, false);
    EXPECT_TRUE(sim::WaitUntil([&] { return other.Presses() == 1; }, 5000));
    backend->ProcessEvents();
    EXPECT_TRUE(HeldJogs().empty());
    EnableHotKeys(true);

    SetGlobalHotKeys(nullptr);
    HidConnected.store(false);
    ResetJogState();
    ResetHotKeyState();
    RestoreDefaultSettings();
    BuildHotKeyMap();
}

// Where a press of Right in the other program goes, with the program's
// windows in the background: to this program (it jogs X plus, and the key
// is let go once the status timer's poll finds it up) or to the other
// program's window.
enum class TKeyWent
{
    ToThisProgram,
    ToTheOtherProgram,
    Nowhere,
};

TKeyWent PressRightInTheOtherProgram(TOtherProgram& other)
{
    constexpr unsigned Right = 0xff53;
    // The operator has gone to the other program.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    const int before = other.Presses();
    other.Key(Right, true);
    const bool arrived =
        mainwintest::WaitWithEvents([&] { return !HeldJogs().empty() || other.Presses() > before; }, 5000);
    const bool jogged = !HeldJogs().empty();
    other.Key(Right, false);
    EXPECT_TRUE(mainwintest::WaitWithEvents([] { return HeldJogs().empty(); }, 5000)) << "the jog was not let go";
    if (!arrived)
        return TKeyWent::Nowhere;
    if (jogged) {
        EXPECT_EQ(other.Presses(), before) << "a grabbed key also reached the other program";
        return TKeyWent::ToThisProgram;
    }
    return TKeyWent::ToTheOtherProgram;
}

// The main window under a virtual X server, with the display to itself (a
// case of the serial "GlobalHotKeysX11" group: it presses keys into a window
// of its own).
class GlobalHotKeysX11Window : public TMainWindowTest
{};

// Through the main window and its settings dialog, under a virtual X server:
// ticking "Use global hotkeys" and pressing Save makes a key pressed in
// another program reach this one, with no restart; unticking it and pressing
// Save gives the key back at once, also when Apply was pressed while it was
// still ticked.
TEST_F(GlobalHotKeysX11Window, SaveTakesAndGivesBackTheGlobalKeys)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    HotKeySettings.UseGlobalHotKeys = 0;
    HotKeySettings.UseDefaultKeys = 1;  // Right jogs X plus
    CreateWindow();
    if (!GlobalHotKeysUnavailableReason().isEmpty())
        GTEST_SKIP() << GlobalHotKeysUnavailableReason().toStdString();
    JogWithoutBoard();
    TOtherProgram other;
    ASSERT_TRUE(other.Ready());
    ASSERT_TRUE(other.TakeFocus());
    EXPECT_EQ(PressRightInTheOtherProgram(other), TKeyWent::ToTheOtherProgram) << "the option is off";

    TFormSettings settings(ProgramSettingsLinks());
    const auto saveWithGlobalKeys = [&](bool on, bool applyFirst) {
        emit qApp->applicationStateChanged(Qt::ApplicationActive);  // back in this program
        settings.ShowSettingsForm(Window.get());
        if (applyFirst) {
            EXPECT_TRUE(settings.ActionApplyExecute());
        }
        settings.HotkeyGlobal().setChecked(on);
        EXPECT_TRUE(settings.ActionOKExecute());
        EXPECT_FALSE(settings.isVisible());
    };

    saveWithGlobalKeys(true, false);
    EXPECT_EQ(PressRightInTheOtherProgram(other), TKeyWent::ToThisProgram) << "ticked and saved";
    saveWithGlobalKeys(false, false);
    EXPECT_EQ(PressRightInTheOtherProgram(other), TKeyWent::ToTheOtherProgram) << "unticked and saved";
    saveWithGlobalKeys(true, true);
    EXPECT_EQ(PressRightInTheOtherProgram(other), TKeyWent::ToThisProgram) << "applied unticked, then ticked and saved";
    saveWithGlobalKeys(false, true);
    EXPECT_EQ(PressRightInTheOtherProgram(other), TKeyWent::ToTheOtherProgram)
        << "applied while ticked, then unticked and saved";
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
}

#endif

}  // namespace
