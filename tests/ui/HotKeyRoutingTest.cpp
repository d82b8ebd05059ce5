// Keys that belong to a field, a list or a dialog never reach the hot keys:
// the main window offscreen with the default hot keys on, keys sent where the
// display system delivers them (the window), and what the operator meets:
// the jog targets set, the field's cursor, the listing's row, the dialog
// closed, the emergency stop logged.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <utility>
#include <vector>

#include "MainWindowTestSupport.h"
#include "machine/io/MachineIO.h"
#include "sim/SimHost.h"
#include "tools/gui/AboutBox.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/FrameWidgets.h"
#include "ui/main/HotKeyRouting.h"
#include "ui/main/ProgramListing.h"

namespace {

using mainwintest::HeldJogs;
using mainwintest::TMainWindowTest;
using mainwintest::WaitWithEvents;

constexpr const char* EStopLine = "Emergency stop button pressed.";

// What the tapped keys did to the jog: the axes held while a key was down,
// then any still held after its release (a jog that did not stop).
std::vector<std::pair<int, int>> Jogs;

// A key press and its release, sent to the window that has the focus, with
// the text a keyboard would give.
void Tap(QWidget& window, int key, const QString& text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* handle = window.window()->windowHandle();
    ASSERT_NE(handle, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(handle, &press);
    for (const auto& held : HeldJogs())
        Jogs.push_back(held);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(handle, &release);
    for (const auto& held : HeldJogs())
        Jogs.push_back(held);
}

bool Logged(const std::vector<sim::TLogLine>& lines, const char* text)
{
    for (const sim::TLogLine& line : lines)
        if (line.Text == text)
            return true;
    return false;
}

// Counts the presses of one key that reach a widget.
class TKeyCounter final : public QObject
{
public:
    explicit TKeyCounter(int key) : FKey(key) {}
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == FKey)
            ++Count;
        return false;
    }

private:
    int FKey;
};

class HotKeyRoutingTest : public TMainWindowTest
{
protected:
    void CreateWindow()
    {
        TMainWindowTest::CreateWindow();
        JogWithoutBoard();
        Jogs.clear();
    }

    void Focus(QWidget& widget)
    {
        // A dialog may still move its focus once shown: let it, then take it.
        QApplication::processEvents();
        widget.window()->activateWindow();
        widget.setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        widget.setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), &widget)
            << widget.metaObject()->className() << " focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    }
};

// The main window's own fields and the listing keep the keys that move
// through them; a key they do not use is still a hot key; the emergency-stop
// key (Pause and backquote) acts in every one of them.
TEST_F(HotKeyRoutingTest, FieldsAndTheListingKeepTheirKeysAndTheEStopKeyStillActs)
{
    CreateWindow();
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i)
        lines.push_back("G1 X" + std::to_string(i));
    LoadProgram(lines);
    TProgramListing& listing = Window->Listing();
    QLineEdit& height = Window->FrameToolZero().HeightEdit();
    QLineEdit& speed = *Window->FrameMnCntrl().SpeedEditor().Edit();

    // Left and Home in the text fields move the cursor, not the X axis.
    for (QLineEdit* field : {&height, &speed}) {
        SCOPED_TRACE(field->objectName().toStdString());
        Focus(*field);
        field->setText(QStringLiteral("12.5"));
        field->setCursorPosition(4);
        Jogs.clear();
        Tap(*Window, Qt::Key_Left);
        EXPECT_EQ(field->cursorPosition(), 3);
        Tap(*Window, Qt::Key_Home);
        EXPECT_EQ(field->cursorPosition(), 0);
        Tap(*Window, Qt::Key_End);  // A+ jog by default
        EXPECT_EQ(field->cursorPosition(), 4);
        EXPECT_TRUE(Jogs.empty());
        EXPECT_EQ(HotKeyPressCount(ifJogXMinus), 0);
    }

    // In the listing the arrows, End and Page Down move the selection.
    Focus(listing);
    listing.SetFocusedRow(10);
    Jogs.clear();
    struct TCase
    {
        int Key;
        int Row;  // the focused row afterwards; -1: one page below the last
    };
    const int page = listing.VisibleRowCount();
    ASSERT_GT(page, 1);
    for (const TCase c : {TCase{Qt::Key_Down, 11}, TCase{Qt::Key_Up, 10}, TCase{Qt::Key_PageDown, -1},
                          TCase{Qt::Key_End, 199}, TCase{Qt::Key_Home, 0}}) {
        const int before = listing.FocusedRow();
        Tap(*Window, c.Key);
        const int expected = c.Row >= 0 ? c.Row : before + page - 1;
        EXPECT_NEAR(listing.FocusedRow(), expected, 1) << "key " << c.Key;
        EXPECT_NE(listing.FocusedRow(), before) << "key " << c.Key;
    }
    EXPECT_TRUE(Jogs.empty()) << "no axis moved";

    // The emergency stop passes every field and the listing.
    for (QWidget* widget :
         {static_cast<QWidget*>(&height), static_cast<QWidget*>(&speed), static_cast<QWidget*>(&listing)}) {
        for (const int key : {Qt::Key_Pause, Qt::Key_QuoteLeft}) {
            SCOPED_TRACE(std::string(widget->metaObject()->className()) + " key " + std::to_string(key));
            Focus(*widget);
            sim::TLogCapture log;
            Tap(*Window, key, key == Qt::Key_QuoteLeft ? QStringLiteral("`") : QString());
            EXPECT_TRUE(Logged(log.Take(), EStopLine));
        }
    }
    EXPECT_EQ(HotKeyPressCount(ifEmergencyStop), 0) << "each key-up ended its press";

    // A popped-up menu (the listing's) takes the arrows for its items.
    QMenu menu(Window.get());
    menu.addAction(QStringLiteral("First"));
    menu.addAction(QStringLiteral("Second"));
    menu.popup(Window->mapToGlobal(QPoint(20, 20)));
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    Jogs.clear();
    Tap(menu, Qt::Key_Down);
    EXPECT_NE(menu.activeAction(), nullptr) << "Down moved into the menu";
    EXPECT_TRUE(Jogs.empty());
    menu.close();
    QApplication::processEvents();

    // With the window itself focused the arrows jog as before.
    Focus(*Window);
    Jogs.clear();
    Tap(*Window, Qt::Key_Left);
    EXPECT_EQ(Jogs, (std::vector<std::pair<int, int>>{{axX, -1}}));
}

// While a modal dialog is open every key is the dialog's: Down moves the
// file dialog's selection, Escape closes the file dialog, a message box and
// the about box; nothing jogs or stops a run; the emergency-stop key acts.
// The hot keys are suspended exactly while the dialog is shown.
TEST_F(HotKeyRoutingTest, ModalDialogsKeepEveryKeyButTheEStop)
{
    CreateWindow();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"a.nc", "b.nc", "c.nc"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QFileDialog files(Window.get(), QStringLiteral("Select file"), folder.path());
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setModal(true);
    files.show();
    ASSERT_TRUE(HotKeysSuspended());
    auto* list = files.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitWithEvents([&] { return list->model()->rowCount(list->rootIndex()) == 3; }));
    // The dialog opens with the keyboard in its file-name field; Down there
    // reaches the field (and its completer), not the Y axis.
    QApplication::processEvents();
    QWidget* nameField = QApplication::focusWidget();
    ASSERT_NE(nameField, nullptr);
    ASSERT_EQ(nameField->window(), &files);
    TKeyCounter downs(Qt::Key_Down);
    nameField->installEventFilter(&downs);
    Jogs.clear();
    Tap(files, Qt::Key_Down);
    Tap(files, Qt::Key_Up);
    Tap(files, Qt::Key_PageDown);
    EXPECT_EQ(downs.Count, 1) << "Down reached the dialog's field";
    EXPECT_TRUE(Jogs.empty()) << "no axis moved";
    {
        sim::TLogCapture log;
        Tap(files, Qt::Key_Pause);
        EXPECT_TRUE(Logged(log.Take(), EStopLine));
    }
    {
        sim::TLogCapture log;
        Tap(files, Qt::Key_Escape);
        EXPECT_FALSE(files.isVisible()) << "Escape closed the file dialog";
        EXPECT_FALSE(Logged(log.Take(), "Stop button pressed."));
    }
    EXPECT_FALSE(HotKeysSuspended());

    // The about box and a message box: Escape closes them, the arrows do nothing.
    TFormAbout about(Window.get());
    QMessageBox box(QMessageBox::Information, QStringLiteral("Millrune"), QStringLiteral("Text"), QMessageBox::Ok,
                    Window.get());
    for (QDialog* dialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&box)}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->setModal(true);
        dialog->show();
        QApplication::processEvents();
        EXPECT_TRUE(HotKeysSuspended());
        Focus(*dialog->focusWidget());
        Jogs.clear();
        Tap(*dialog, Qt::Key_Right);
        Tap(*dialog, Qt::Key_PageDown);
        EXPECT_TRUE(Jogs.empty());
        sim::TLogCapture log;
        Tap(*dialog, Qt::Key_Pause);
        EXPECT_TRUE(Logged(log.Take(), EStopLine));
        Tap(*dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible()) << "Escape closed it";
        EXPECT_FALSE(HotKeysSuspended());
    }

    // Back in the main window the hot keys act again.
    Focus(*Window);
    Jogs.clear();
    Tap(*Window, Qt::Key_PageDown);
    EXPECT_EQ(Jogs, (std::vector<std::pair<int, int>>{{axZ, -1}}));
}

// The rule itself, widget by widget: which keys a focused widget keeps.
TEST(HotKeyOwner, WidgetsKeepTheirNavigationAndTyping)
{
    QtTestApp();
    QWidget window;
    auto* field = new QLineEdit(&window);
    std::vector<std::string> noLines;
    auto* listing = new TProgramListing(noLines, &window);
    auto* button = new QPushButton(&window);
    struct TCase
    {
        QWidget* Focus;
        int Key;
        const char* Text;
        Qt::KeyboardModifiers Modifiers;
        TKeyOwner Owner;
    };
    const TCase cases[] = {
        {field, Qt::Key_Left, "", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {field, Qt::Key_PageDown, "", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {field, Qt::Key_Tab, "\t", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {field, Qt::Key_Escape, "\x1b", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {field, Qt::Key_Return, "\r", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {field, Qt::Key_BracketRight, "]", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {field, Qt::Key_Insert, "", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {field, Qt::Key_F5, "", Qt::NoModifier, TKeyOwner::HotKeys},
        {field, Qt::Key_R, "r", Qt::AltModifier, TKeyOwner::HotKeys},
        {listing, Qt::Key_End, "", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {listing, Qt::Key_Down, "", Qt::NoModifier, TKeyOwner::FocusedWidget},
        {listing, Qt::Key_BracketRight, "]", Qt::NoModifier, TKeyOwner::HotKeys},
        {listing, Qt::Key_F5, "", Qt::NoModifier, TKeyOwner::HotKeys},
        {button, Qt::Key_Left, "", Qt::NoModifier, TKeyOwner::HotKeys},
        {nullptr, Qt::Key_Left, "", Qt::NoModifier, TKeyOwner::HotKeys},
    };
    for (const TCase& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.Key, c.Modifiers, QString::fromLatin1(c.Text));
        EXPECT_EQ(KeyOwner(event, c.Focus, nullptr), c.Owner)
            << (c.Focus ? c.Focus->metaObject()->className() : "none") << " key " << c.Key;
        EXPECT_EQ(KeyOwner(event, c.Focus, &window), TKeyOwner::ModalWindow);
    }
}

}  // namespace
