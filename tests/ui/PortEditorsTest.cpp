// The in-place editors of the port trees, driven by key, wheel and arrow
// events offscreen: the port number with its one range, the hot key with its
// modifiers, and the question when the key belongs to another input.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>

#include "FakePrompter.h"
#include "PortTestSupport.h"
#include "QtTestApp.h"
#include "Screenshots.h"
#include "ui/settings/PortEditors.h"
#include "ui/settings/PortTrees.h"

namespace {

using porttest::TFakePins;

// Names and command flags of the process, nothing assigned, no keys.
TSettingsCopy PlainCopy()
{
    TSettingsCopy copy;
    copy.Inputs = InputPortDefs;
    copy.Outputs = OutputPortDefs;
    // Each input starts on port 7, so a refused entry leaves 7 in the row and an accepted one
    // visibly changes it; the outputs keep their definitions as they are.
    for (TInputPortDef& def : copy.Inputs)
        def.Pin = 7;
    return copy;
}

// The event goes straight to the widget through the synchronous sendEvent, so no focus, window or
// event loop is needed before the editor has handled it.
void Press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &event);
}

void Release(QWidget& widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(&widget, &event);
}

class PortEditors : public ::testing::Test
{
protected:
    // SetUp runs after the members are built, so the page already exists here; loading PlainCopy
    // gives every test rows with inputs on port 7.
    void SetUp() override
    {
        QtTestApp();
        Page.resize(800, 500);
        Page.LoadPage(PlainCopy());
    }

    TPortTree& Tree() { return Page.Tree(); }
    // The id must be one of the tree's rows, because the pointer FindPortRow returns is
    // dereferenced at once.
    TPortRow& Row(int id) { return *FindPortRow(Tree().Rows(), id); }
    QTreeWidgetItem* Item(int id) { return Tree().ItemOf(&Row(id)); }

    // Opens the port cell of the row's item and returns the tree's current editor as a port-number
    // edit; EXPECT is used because gtest's ASSERT macros only compile in functions that return
    // void.
    TPortNumberEdit& StartPortEdit(int id)
    {
        EXPECT_TRUE(Tree().StartEdit(Item(id), pcPort));
        auto* editor = dynamic_cast<TPortNumberEdit*>(Tree().Editor());
        EXPECT_NE(editor, nullptr);
        return *editor;
    }

    THotKeyEdit& StartKeyEdit(int id)
    {
        EXPECT_TRUE(Tree().StartEdit(Item(id), pcHotKey));
        auto* editor = dynamic_cast<THotKeyEdit*>(Tree().Editor());
        EXPECT_NE(editor, nullptr);
        return *editor;
    }

    // The application comes before the widgets below.
    struct TApp
    {
        // Members are built in declaration order, so this runs QtTestApp before Page creates any
        // widget; calling it only in SetUp would come too late.
        TApp() { QtTestApp(); }
    } App;
    TFakePins Pins;
    // Page reads and shows pin levels through Pins, which is declared above it so it is built
    // first.
    TInputPortsPage Page{&Pins};
    // Collects every question the page asks and answers from Answers; the tests read Asked to see
    // whether a key conflict was raised.
    TFakePrompter Prompts;
};

TEST_F(PortEditors, SevenAndTwoDownsGivesFive)
{
    TPortNumberEdit& editor = StartPortEdit(ifProbe);
    EXPECT_EQ(editor.Edit().text(), QStringLiteral("7"));
    editor.Edit().setText(QStringLiteral("7"));
    // Each click lowers the number by one, so 7 goes to 6 and then to 5.
    editor.DownButton().click();
    editor.DownButton().click();
    EXPECT_EQ(editor.Edit().text(), QStringLiteral("5"));
    // Ending the edit writes the editor's text into the row, which is what the row's port and its
    // cell text show afterwards.
    Tree().EndEditing();
    EXPECT_FALSE(Tree().IsEditing());
    EXPECT_EQ(Row(ifProbe).Port, 5);
    EXPECT_EQ(PortCellText(Row(ifProbe), pcPort, false), QStringLiteral("5"));
}

TEST_F(PortEditors, WheelOverTextThatIsNotANumber)
{
    TPortNumberEdit& editor = StartPortEdit(ifProbe);
    editor.Edit().setText(QStringLiteral("abc"));
    // An angle delta of (0, 120) is one notch upward; text that is not a number counts as 0, so
    // one step up shows 1.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&editor.Edit(), &wheel);
    EXPECT_EQ(editor.Edit().text(), QStringLiteral("1"));
}

TEST_F(PortEditors, OnePortRangeEverywhere)
{
    struct TCase
    {
        const char* Text;
        int Stored;
    };
    // 33, 64, -1 and the value too large for an int are all refused and keep 7, while text that is
    // not a number stores 0.
    const TCase cases[] = {
        {"12", 12},         {"0", 0},
        {"32", 32},         {"33", 7},  // refused: a port outside 0..32 would quietly unassign the function
        {"64", 7},          {"-1", 7},
        {"99999999999", 7}, {"abc", 0},  // not a number: port 0
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Resetting to 7 on every pass is what lets a refused entry be recognised as the unchanged
        // 7.
        Row(ifProbe).Port = 7;
        TPortNumberEdit& editor = StartPortEdit(ifProbe);
        editor.Edit().setText(QString::fromLatin1(c.Text));
        Tree().EndEditing();
        EXPECT_EQ(Row(ifProbe).Port, c.Stored);
    }
    // The arrows stop at the ends of the range.
    Row(ifProbe).Port = 32;
    TPortNumberEdit& editor = StartPortEdit(ifProbe);
    // At 32 the up arrow leaves 32, and at 0 the down arrow leaves 0.
    editor.UpButton().click();
    EXPECT_EQ(editor.Edit().text(), QStringLiteral("32"));
    editor.Edit().setText(QStringLiteral("0"));
    editor.DownButton().click();
    EXPECT_EQ(editor.Edit().text(), QStringLiteral("0"));
    // Cancelling drops the typed 0, so the row keeps the 32 set before the edit began.
    Tree().CancelEditing();
    EXPECT_EQ(Row(ifProbe).Port, 32);
}

TEST_F(PortEditors, LeavingThePageStoresTheTypedNumber)
{
    TPortNumberEdit& editor = StartPortEdit(ifStart);
    editor.Edit().setText(QStringLiteral("9"));
    // Ending the edit through the page puts the typed 9 into the row before StorePage copies the
    // rows into the settings.
    Page.EndEdit();
    TSettingsCopy copy = PlainCopy();
    Page.StorePage(copy);
    EXPECT_EQ(copy.Inputs[ifStart].Pin, 9);
}

TEST_F(PortEditors, CtrlF5IsStoredAsModifiers2AndKey116)
{
    THotKeyEdit& editor = StartKeyEdit(ifStart);
    EXPECT_EQ(editor.text(), QStringLiteral("Press the key"));
    // Ctrl alone shows only its prefix and nothing is stored yet.
    Press(editor, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("Ctrl + "));
    Press(editor, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("Ctrl + F5"));
    // Taken before the key is released, so the check below proves that the commit leaves the
    // on/off flag alone.
    const uint8_t on = Row(ifStart).HotKeyOn;
    // The key is committed when it is released, and the row then holds modifiers 2 and key 116.
    Release(editor, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_FALSE(Tree().IsEditing());
    EXPECT_EQ(Row(ifStart).Modifiers, 2);
    EXPECT_EQ(Row(ifStart).Key, 116);
    EXPECT_EQ(Row(ifStart).HotKeyOn, on);  // the editor never switches the key on or off
    EXPECT_TRUE(Prompts.Asked.empty());
}

TEST_F(PortEditors, ShiftAloneKeepsTheEditorOpen)
{
    THotKeyEdit& editor = StartKeyEdit(ifStart);
    Press(editor, Qt::Key_Shift, Qt::ShiftModifier);
    // Releasing a lone modifier neither commits nor closes the editor, so the prefix stays on
    // screen.
    Release(editor, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_TRUE(Tree().IsEditing());
    EXPECT_EQ(editor.text(), QStringLiteral("Shift + "));
    // Ended without a key (a click elsewhere): nothing changes.
    Tree().EndEditing();
    EXPECT_EQ(Row(ifStart).Key, 0);
    EXPECT_EQ(Row(ifStart).Modifiers, 0);
}

TEST_F(PortEditors, EditorTextOfKeysWithoutAName)
{
    // A key with no name is written as four hex digits after 0x, modifiers appear in the order
    // Shift, Ctrl, Alt, a zero key leaves a trailing "+ ", and nothing at all gives an empty
    // string.
    EXPECT_EQ(HotKeyEditorText(false, false, false, 0x07), QStringLiteral("0x0007"));
    EXPECT_EQ(HotKeyEditorText(true, false, true, 0xE8), QStringLiteral("Shift + Alt + 0x00E8"));
    EXPECT_EQ(HotKeyEditorText(true, true, true, 0), QStringLiteral("Shift + Ctrl + Alt + "));
    EXPECT_EQ(HotKeyEditorText(false, false, false, 0), QString());
    EXPECT_EQ(HotKeyEditorText(false, true, false, 82), QStringLiteral("Ctrl + R"));
}

TEST_F(PortEditors, KeysAreCapturedNotTyped)
{
    THotKeyEdit& editor = StartKeyEdit(ifStart);
    // Tab is shown as a key name instead of moving the focus, and the editor stays open until a
    // key is released.
    Press(editor, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("TAB"));
    EXPECT_TRUE(Tree().IsEditing());
    // The keypad modifier turns 5 into NUMPAD5, which is stored as key 101 with only Alt as its
    // modifier.
    Press(editor, Qt::Key_5, Qt::KeypadModifier | Qt::AltModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("Alt + NUMPAD5"));
    Release(editor, Qt::Key_5, Qt::KeypadModifier | Qt::AltModifier);
    EXPECT_EQ(Row(ifStart).Key, 101);
    EXPECT_EQ(Row(ifStart).Modifiers, hkAlt);
}

TEST_F(PortEditors, AKeyOfAnotherInputAsksWhetherToMoveIt)
{
    struct TCase
    {
        TPromptButton Answer;
        bool Moved;
    };
    for (const TCase c : {TCase{pbYes, true}, TCase{pbNo, false}}) {
        SCOPED_TRACE(c.Moved);
        // Reloading the page resets the rows, so the second case does not start from the first
        // case's moved key.
        Page.LoadPage(PlainCopy());
        Prompts.Asked.clear();
        Prompts.Answers = {c.Answer};
        TPortRow& pause = Row(ifPause);
        // Pause already holds Ctrl+F5, switched on; Start holds Shift+65, so a refusal can be seen
        // to keep Start's old key.
        pause.HotKeyOn = 1;
        pause.Modifiers = hkCtrl;
        pause.Key = 116;
        TPortRow& start = Row(ifStart);
        start.Modifiers = hkShift;
        start.Key = 65;
        THotKeyEdit& editor = StartKeyEdit(ifStart);
        Press(editor, Qt::Key_F5, Qt::ControlModifier);
        Release(editor, Qt::Key_F5, Qt::ControlModifier);
        ASSERT_EQ(Prompts.Asked.size(), 1u);
        EXPECT_EQ(Prompts.Asked[0].Title, QStringLiteral("Attention!"));
        EXPECT_EQ(Prompts.Asked[0].Text,
                  QStringLiteral("The \"Ctrl + F5\" key is already used for \"Pause\". Remap key?"));
        EXPECT_EQ(Prompts.Asked[0].Icon, TPromptIcon::Warning);
        EXPECT_EQ(Prompts.Asked[0].Buttons, unsigned(pbYes | pbNo));
        if (c.Moved) {
            // Yes clears Pause completely, its on flag included, and gives Start the Ctrl+F5 key.
            EXPECT_EQ(std::tie(pause.HotKeyOn, pause.Modifiers, pause.Key), std::make_tuple(0, 0, 0));
            EXPECT_EQ(std::tie(start.Modifiers, start.Key), std::make_tuple(hkCtrl, 116));
        } else {
            EXPECT_EQ(std::tie(pause.HotKeyOn, pause.Modifiers, pause.Key), std::make_tuple(1, hkCtrl, 116));
            EXPECT_EQ(std::tie(start.Modifiers, start.Key), std::make_tuple(hkShift, 65));
        }
        // Whatever the answer, the editor is closed once the question is over.
        EXPECT_FALSE(Tree().IsEditing());
    }
}

TEST_F(PortEditors, TheEditedRowsOwnKeyIsNoConflict)
{
    // Start already owns Ctrl+F5, and the conflict search skips the edited row itself, so no
    // question is asked.
    Row(ifStart).Modifiers = hkCtrl;
    Row(ifStart).Key = 116;
    THotKeyEdit& editor = StartKeyEdit(ifStart);
    Press(editor, Qt::Key_F5, Qt::ControlModifier);
    Release(editor, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_TRUE(Prompts.Asked.empty());
}

// A prompter whose box takes the focus: while it asks, the edit is ended
// again, as a focus-out would.
class TFocusTakingPrompter final : public IPrompter
{
public:
    // Installs itself as the prompter on construction and removes itself on destruction, so it
    // only answers while it exists.
    explicit TFocusTakingPrompter(std::function<void()> whileAsking) : FWhileAsking(std::move(whileAsking))
    {
        SetPrompter(this);
    }
    ~TFocusTakingPrompter() override { SetPrompter(nullptr); }
    int Asked = 0;

    // Counts the calls, runs the callback while the question is open, and answers yes.
    TPromptButton Message(QWidget*, const QString&, const QString&, TPromptIcon, unsigned) override
    {
        ++Asked;
        FWhileAsking();
        return pbYes;
    }
    std::optional<QString> OpenFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> SaveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QColor> Color(QWidget*, const QString&, const QColor&, QList<QColor>&) override
    {
        return std::nullopt;
    }

private:
    std::function<void()> FWhileAsking;
};

TEST_F(PortEditors, TheQuestionIsAskedOnceWhenItsBoxTakesTheFocus)
{
    Row(ifPause).Modifiers = hkCtrl;
    Row(ifPause).Key = 116;
    THotKeyEdit& editor = StartKeyEdit(ifStart);
    // While the question is open, the callback ends the edit three ways; the test checks the
    // question is still asked only once and the yes answer still moves the key from Pause to
    // Start.
    TFocusTakingPrompter prompter([&] {
        QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(&editor, &focusOut);
        Tree().EndEditing();
        editor.EndEdit();
    });
    Press(editor, Qt::Key_F5, Qt::ControlModifier);
    Release(editor, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(prompter.Asked, 1);
    EXPECT_FALSE(Tree().IsEditing());
    EXPECT_EQ(Row(ifStart).Key, 116);
    EXPECT_EQ(Row(ifPause).Key, 0);
}

TEST_F(PortEditors, ScreenshotOfAnOpenKeyEditor)
{
    // The page is shown so that the editor's geometry and the screenshot come from a real layout.
    Page.show();
    THotKeyEdit& editor = StartKeyEdit(ifStart);
    Press(editor, Qt::Key_Shift, Qt::ShiftModifier);
    Press(editor, Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_TRUE(editor.isVisible());
    // The editor starts to the right of the hot key cell's check box instead of covering it.
    EXPECT_EQ(editor.geometry().left(), Tree().CellRect(Item(ifStart), pcHotKey).left() + TPortTree::CheckBoxWidth);
    SaveScreenshot(Page, QStringLiteral("settings_hotkey_editor"));
    // Cancelling closes the editor without storing the Shift+F2 it shows.
    Tree().CancelEditing();
    Page.hide();
}

}  // namespace
