// Hot keys: the map's rules, presses and releases, the jog pairs, the
// actions that go to the main window, suspension and global keys.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "machine/reactions/HotKeys.h"
#include "machine/jog/JogState.h"
#include "machine/MachineTestSupport.h"
#include "machine/run/RunStack.h"
#include "sim/SimHost.h"

namespace {

using machinetest::BindHotKey;
using machinetest::HeldJogs;
using machinetest::TFakeGlobalKeys;
using TJogs = std::vector<std::pair<int, int>>;

// These key codes index the rows of the map directly, so each must stay below HotKeyCodeCount;
// other codes such as 19, 27, 107, 219 and 221 are written inline in the tests.
constexpr int KeyRight = 39;
constexpr int KeyLeft = 37;
constexpr int KeyR = 82;
constexpr int KeyF5 = 116;
constexpr int KeyF2 = 113;
constexpr int KeyOem3 = 192;

// The hot-key and jog state are global, so SetUp and TearDown both reset them and rebuild the map.
// Each test therefore starts from the default bindings, with the main window's action sink
// captured in Actions.
class HotKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings are restored first because BuildHotKeyMap, at the end, reads them to fill the
        // map.
        RestoreDefaultSettings();
        ResetHotKeyState();
        ResetJogState();
        SetJogSpeed(1000);  // configures each axis' jog
        // The jog keys reach the jog state as with a board connected; no
        // jog thread turns the targets into motion here.
        HidConnected.store(true);
        TMachineWindow links;
        // Every action the hot keys forward to the main window is appended here in arrival order;
        // the lambda always returns true.
        links.SendCncAction = [this](int code) {
            Actions.push_back(code);
            return true;
        };
        SetMachineWindow(std::move(links));
        BuildHotKeyMap();
    }

    // The global-key registrar is unhooked before the final rebuild, so that build cannot reach a
    // TFakeGlobalKeys that lived on a finished test's stack.
    void TearDown() override
    {
        ResetHotKeyState();
        SetGlobalHotKeys(nullptr);
        SetMachineWindow({});
        HidConnected.store(false);
        ResetJogState();
        RestoreDefaultSettings();
        BuildHotKeyMap();
    }

    // The row is the key code and the column the modifier mask; a cell holds an input id, or
    // ifNone when unbound. Nothing is bounds-checked here, so callers keep key below
    // HotKeyCodeCount and modifiers below HotKeyModifierCount.
    int Cell(int key, int modifiers) const
    {
        return HotKeyMap()[static_cast<size_t>(key)][static_cast<size_t>(modifiers)];
    }

    sim::TLogCapture Log;
    std::vector<int> Actions;
};

TEST_F(HotKeysTest, DefaultsFillSeventeenCellsAndNothingElse)
{
    // The count covers every cell, so a stray default anywhere changes the total from 17; the spot
    // checks after it include R without Alt staying unbound.
    int bound = 0;
    for (int key = 0; key < HotKeyCodeCount; ++key)
        for (int modifiers = 0; modifiers < HotKeyModifierCount; ++modifiers)
            bound += Cell(key, modifiers) != ifNone ? 1 : 0;
    EXPECT_EQ(bound, 17);
    EXPECT_EQ(Cell(KeyOem3, 0), ifEmergencyStop);
    EXPECT_EQ(Cell(19, 0), ifEmergencyStop) << "Pause/Break, on every keyboard";
    EXPECT_EQ(Cell(27, 0), ifSmoothStop);
    EXPECT_EQ(Cell(KeyR, HotKeyAlt), ifStart);
    EXPECT_EQ(Cell(KeyR, 0), ifNone);
    EXPECT_EQ(Cell(KeyF5, 0), ifSpindleOnOff);
    EXPECT_EQ(Cell(107, 0), ifSpindleSpeedPlus10);
}

TEST_F(HotKeysTest, WithoutDefaultKeysOnlyUserBindingsCount)
{
    HotKeySettings.UseDefaultKeys = 0;
    BindHotKey(ifPause, KeyF2, HotKeyShift);
    BuildHotKeyMap();
    EXPECT_EQ(Cell(KeyOem3, 0), ifNone);
    EXPECT_EQ(Cell(KeyF2, HotKeyShift), ifPause);
    // With the defaults off, the arrow jogs go too: the press is reported unhandled and no jog is
    // held.
    EXPECT_FALSE(DispatchHotKey(KeyRight, 0, true, true));
    EXPECT_TRUE(HeldJogs().empty());
}

TEST_F(HotKeysTest, UserBindingReplacesDefaultAndHigherIdWins)
{
    // A user binding overwrites whatever default sits in the same cell.
    BindHotKey(ifCoolingOn, KeyF5, 0);  // over the default On/Off Spindle
    BindHotKey(ifPause, KeyF2, 0);
    BindHotKey(ifProbe, KeyF2, 0);  // 22 > 20: the later, higher id stays
    BuildHotKeyMap();
    EXPECT_EQ(Cell(KeyF5, 0), ifCoolingOn);
    EXPECT_EQ(Cell(KeyF2, 0), ifProbe);
}

TEST_F(HotKeysTest, BindingsOutsideTheMapAreIgnored)
{
    struct TCase
    {
        int Key;
        int Modifiers;
        uint8_t On;
    };
    // Key 0, key 255, modifier mask 8 and a binding with HotKeyOn cleared must each leave every
    // cell empty. Settings are restored on each pass so one case's binding cannot leak into the
    // next.
    for (const TCase c : {TCase{0, 0, 1}, TCase{255, 0, 1}, TCase{KeyF2, 8, 1}, TCase{KeyF2, 0, 0}}) {
        RestoreDefaultSettings();
        HotKeySettings.UseDefaultKeys = 0;
        BindHotKey(ifPause, c.Key, c.Modifiers);
        InputPortDefs[ifPause].HotKeyOn = c.On;
        BuildHotKeyMap();
        for (const auto& row : HotKeyMap())
            for (int16_t cell : row)
                EXPECT_EQ(cell, ifNone) << "key " << c.Key << " modifiers " << c.Modifiers;
    }
}

TEST_F(HotKeysTest, HeldJogKeyJogsUntilItsRelease)
{
    // The last flag is true only for a fresh press; auto-repeats and releases pass false.
    EXPECT_TRUE(DispatchHotKey(KeyRight, 0, true, true));
    EXPECT_EQ(HeldJogs(), (TJogs{{axX, 1}}));
    // Each repeat counts as a press, so the count reaches 6 with the first press, yet the held jog
    // stays a single entry.
    for (int repeat = 0; repeat < 5; ++repeat)
        EXPECT_TRUE(DispatchHotKey(KeyRight, 0, true, false));
    EXPECT_EQ(HotKeyPressCount(ifJogXPlus), 6);
    EXPECT_EQ(HeldJogs(), (TJogs{{axX, 1}}));
    // One release drops the count from 6 straight to 0 rather than by one, and clears the jog.
    EXPECT_TRUE(DispatchHotKey(KeyRight, 0, false, false));
    EXPECT_TRUE(HeldJogs().empty());
    EXPECT_EQ(HotKeyPressCount(ifJogXPlus), 0);
}

TEST_F(HotKeysTest, ReleasingOneDirectionWhileTheOtherIsHeldKeepsTheAxisMoving)
{
    DispatchHotKey(KeyRight, 0, true, true);
    DispatchHotKey(KeyLeft, 0, true, true);
    EXPECT_EQ(HeldJogs(), (TJogs{{axX, -1}})) << "the later key wins";
    // Releasing the right key leaves the left one in force, so the axis keeps direction -1 instead
    // of stopping.
    DispatchHotKey(KeyRight, 0, false, false);
    EXPECT_EQ(HeldJogs(), (TJogs{{axX, -1}}));
    DispatchHotKey(KeyLeft, 0, false, false);
    EXPECT_TRUE(HeldJogs().empty());
}

TEST_F(HotKeysTest, KeyUpEndsThePressWhateverModifiersAreHeld)
{
    DispatchHotKey(KeyR, HotKeyAlt, true, true);
    EXPECT_EQ(HotKeyPressCount(ifStart), 1);
    // The release carries no Alt yet still ends the Alt+R press, so letting go of Alt before R
    // does not leave Start counted as pressed.
    EXPECT_TRUE(DispatchHotKey(KeyR, 0, false, false));
    EXPECT_EQ(HotKeyPressCount(ifStart), 0);
    // A second release finds no press left and reports unhandled.
    EXPECT_FALSE(DispatchHotKey(KeyR, 0, false, false));  // nothing pressed any more
}

TEST_F(HotKeysTest, AltRAsksTheMainWindowToStartAndRAloneDoesNothing)
{
    EXPECT_FALSE(DispatchHotKey(KeyR, 0, true, true));
    EXPECT_TRUE(Actions.empty());
    EXPECT_TRUE(DispatchHotKey(KeyR, HotKeyAlt, true, true));
    EXPECT_EQ(Actions, std::vector<int>{ifStart});
}

TEST_F(HotKeysTest, SpeedMultiplierKeySendsItsActionAtPressAndRelease)
{
    BindHotKey(ifSpeedX10, KeyF2, 0);
    BindHotKey(ifSpeedX1, KeyF5, 0);
    BuildHotKeyMap();
    ASSERT_EQ(GetJogMode(), JogModeFull);
    // Starting from JogModeFull, the x10 key selects medium at press. Both its press and its
    // release send ifSpeedX10 to the window, and the release leaves the mode unchanged.
    DispatchHotKey(KeyF2, 0, true, true);
    EXPECT_EQ(GetJogMode(), JogModeMedium);
    DispatchHotKey(KeyF2, 0, false, false);
    EXPECT_EQ(Actions, (std::vector<int>{ifSpeedX10, ifSpeedX10}));
    EXPECT_EQ(GetJogMode(), JogModeMedium);
    DispatchHotKey(KeyF5, 0, true, true);
    EXPECT_EQ(GetJogMode(), JogModeFine);
}

TEST_F(HotKeysTest, JogSpeedKeysStepByOneHundred)
{
    // Starting from 500, key 221 raises the speed to 600, and key 219 then lowers it twice, to 500
    // and then 400. Each press steps once; the releases in between leave the speed alone.
    SetJogSpeed(500);
    DispatchHotKey(221, 0, true, true);
    EXPECT_EQ(GetJogSpeed(), 600);
    DispatchHotKey(221, 0, false, false);
    DispatchHotKey(219, 0, true, true);
    DispatchHotKey(219, 0, false, false);
    DispatchHotKey(219, 0, true, true);
    EXPECT_EQ(GetJogSpeed(), 400);
}

TEST_F(HotKeysTest, SuspendedKeysDoNothingButTheEmergencyStop)
{
    // Suspension nests: two disables need two matching enables, as the checks further down show.
    EnableHotKeys(false);
    EnableHotKeys(false);
    EXPECT_FALSE(DispatchHotKey(KeyRight, 0, true, true));
    EXPECT_FALSE(DispatchHotKey(KeyR, HotKeyAlt, true, true));
    EXPECT_TRUE(HeldJogs().empty());
    EXPECT_TRUE(Actions.empty());

    Log.Take();
    // The emergency stop still acts while suspended, logging exactly one error line.
    EXPECT_TRUE(DispatchHotKey(KeyOem3, 0, true, true));
    const std::vector<sim::TLogLine> lines = Log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, "Emergency stop button pressed.");
    EXPECT_EQ(lines[0].Kind, lkError);
    // Its release ends the press, so the next press acts again.
    EXPECT_TRUE(DispatchHotKey(KeyOem3, 0, false, false));
    EXPECT_EQ(HotKeyPressCount(ifEmergencyStop), 0);

    // One disable is still unmatched at this point.
    EnableHotKeys(true);
    EXPECT_TRUE(HotKeysSuspended());  // nested: one window still open
    EnableHotKeys(true);
    EnableHotKeys(true);  // more enables than disables stay at 0
    EXPECT_FALSE(HotKeysSuspended());
    // Once every disable is matched, the keys act again at once.
    EXPECT_TRUE(DispatchHotKey(KeyRight, 0, true, true));
    EXPECT_EQ(HeldJogs(), (TJogs{{axX, 1}}));
}

TEST_F(HotKeysTest, SuspendingAndDeactivatingReleaseHeldKeys)
{
    DispatchHotKey(KeyRight, 0, true, true);
    ASSERT_EQ(HeldJogs(), (TJogs{{axX, 1}}));
    // Suspending releases a held jog immediately, clearing both the jog and its press count.
    EnableHotKeys(false);
    EXPECT_TRUE(HeldJogs().empty());
    EXPECT_EQ(HotKeyPressCount(ifJogXPlus), 0);
    EnableHotKeys(true);

    DispatchHotKey(38, 0, true, true);
    ASSERT_EQ(HeldJogs(), (TJogs{{axY, 1}}));
    // ReleaseAllHotKeys does the same without any suspension; here key 38 was jogging Y in the
    // plus direction.
    ReleaseAllHotKeys();
    EXPECT_TRUE(HeldJogs().empty());
    EXPECT_EQ(HotKeyPressCount(ifJogYPlus), 0);
}

TEST_F(HotKeysTest, GlobalKeysAreRegisteredOnlyWhenAskedFor)
{
    TFakeGlobalKeys keys;
    SetGlobalHotKeys(&keys);
    BuildHotKeyMap();
    // Installing a registrar is not enough: keys are registered only when UseGlobalHotKeys is set.
    EXPECT_TRUE(keys.Registered.empty());

    HotKeySettings.UseDefaultKeys = 0;
    HotKeySettings.UseGlobalHotKeys = 1;
    BindHotKey(ifPause, KeyF2, HotKeyShift);
    BuildHotKeyMap();
    // Each registration records the input id, key and modifier mask.
    EXPECT_EQ(keys.Registered, (std::vector<std::tuple<int, int, int>>{{ifPause, KeyF2, HotKeyShift}}));

    // A window that suspends hot keys takes the global keys away until it closes.
    EnableHotKeys(false);
    EXPECT_EQ(keys.Unregistered, std::vector<int>{ifPause});
    EnableHotKeys(true);
    // Enabling registers the binding again, which adds a second entry.
    EXPECT_EQ(keys.Registered.size(), 2u);
}

// A settings change takes effect when the map is built, whatever the
// setting was when the keys were registered: the settings dialog (which
// suspends the hot keys) builds the map at Apply and Save, and its close
// binds what was saved last.
TEST_F(HotKeysTest, GlobalKeysFollowTheSettingEachTimeTheMapIsBuilt)
{
    constexpr int KeyF3 = 114;
    TFakeGlobalKeys keys;
    SetGlobalHotKeys(&keys);
    HotKeySettings.UseDefaultKeys = 0;
    HotKeySettings.UseGlobalHotKeys = 1;
    BindHotKey(ifPause, KeyF2, HotKeyShift);
    BuildHotKeyMap();
    ASSERT_EQ(keys.Registered, (std::vector<std::tuple<int, int, int>>{{ifPause, KeyF2, HotKeyShift}}));

    // The dialog opens, Apply moves Pause to F3 with the option still on:
    // nothing is registered while the dialog is open.
    EnableHotKeys(false);
    EXPECT_EQ(keys.Unregistered, std::vector<int>{ifPause});
    BindHotKey(ifPause, KeyF3, HotKeyShift);
    // Building while suspended takes the new binding into the map but registers nothing, so the
    // count stays 1.
    BuildHotKeyMap();
    EXPECT_EQ(keys.Registered.size(), 1u);
    // Unticked and saved: the dialog closes and nothing comes back.
    HotKeySettings.UseGlobalHotKeys = 0;
    // The map is rebuilt with the option off while still suspended, so the later enable registers
    // nothing and unregisters nothing further.
    BuildHotKeyMap();
    EnableHotKeys(true);
    EXPECT_EQ(keys.Registered.size(), 1u);
    EXPECT_EQ(keys.Unregistered, std::vector<int>{ifPause});

    // Ticked again: the key as bound now.
    HotKeySettings.UseGlobalHotKeys = 1;
    BuildHotKeyMap();
    ASSERT_EQ(keys.Registered.size(), 2u);
    EXPECT_EQ(keys.Registered.back(), std::make_tuple(int(ifPause), KeyF3, HotKeyShift));
    // A new binding replaces the old one on the desktop.
    BindHotKey(ifPause, KeyF2, 0);
    BuildHotKeyMap();
    // Rebinding with the option on unregisters the old key, giving a second entry, before
    // registering the new one as a third.
    EXPECT_EQ(keys.Unregistered, (std::vector<int>{ifPause, ifPause}));
    ASSERT_EQ(keys.Registered.size(), 3u);
    EXPECT_EQ(keys.Registered.back(), std::make_tuple(int(ifPause), KeyF2, 0));
    // Unticked with no window open: let go at once.
    HotKeySettings.UseGlobalHotKeys = 0;
    // With nothing suspended, turning the option off unregisters the key at once.
    BuildHotKeyMap();
    EXPECT_EQ(keys.Unregistered, (std::vector<int>{ifPause, ifPause, ifPause}));
    EXPECT_EQ(keys.Registered.size(), 3u);
    // Unhooked before keys goes out of scope, as well as in TearDown.
    SetGlobalHotKeys(nullptr);
}

TEST_F(HotKeysTest, PollReleasesGlobalPressesWhoseKeyIsUp)
{
    TFakeGlobalKeys keys;
    SetGlobalHotKeys(&keys);
    HotKeySettings.UseGlobalHotKeys = 1;
    BuildHotKeyMap();
    // The press stays while keys.Down holds its key; once Down is 0, the poll releases both the
    // press and the jog, as a key-up would.
    keys.Down = KeyRight;
    DispatchHotKey(KeyRight, 0, true, true);
    PollHotKeyRelease();
    EXPECT_EQ(HotKeyPressCount(ifJogXPlus), 1);
    EXPECT_EQ(HeldJogs(), (TJogs{{axX, 1}}));
    keys.Down = 0;
    PollHotKeyRelease();
    EXPECT_EQ(HotKeyPressCount(ifJogXPlus), 0);
    EXPECT_TRUE(HeldJogs().empty());
}

TEST_F(HotKeysTest, KeysOutsideTheMapAreNotHandled)
{
    // Codes 255 and -1 fall outside the rows and mask 8 outside the columns, and dispatch answers
    // false for each.
    EXPECT_FALSE(DispatchHotKey(255, 0, true, true));
    EXPECT_FALSE(DispatchHotKey(-1, 0, true, true));
    EXPECT_FALSE(DispatchHotKey(KeyRight, 8, true, true));
}

}  // namespace
