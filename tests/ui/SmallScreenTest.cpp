// The main window and the settings window on a 1024 x 600 screen: each
// window lies inside the screen, and every control of it can be reached
// there: it is inside the window or, in a part that scrolls, shows whole once
// that part is scrolled to it. The whole jog pad shows at once. Screenshots
// of each, as laid out and scrolled to the far end.
//
// These cases need a screen of that size: ctest runs them on the offscreen
// platform configured by ui/screen-1024x600.json; elsewhere they skip.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "MainWindowTestSupport.h"
#include "Reachable.h"
#include "platform/qt/ScreenRoom.h"
#include "ui/main/ControlFrames.h"
#include "ui/settings/SettingsDialog.h"

namespace {

using mainwintest::TMainWindowTest;
using namespace reachable;

const QSize SmallScreen(1024, 600);
// The window and its frame inside the screen's available area.
void ExpectInsideTheScreen(QWidget& window)
{
    const QRect area = AvailableScreenArea(window);
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << Name(window).toStdString() << " at " << window.frameGeometry().x() << "," << window.frameGeometry().y()
        << " " << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on a screen of "
        << area.width() << "x" << area.height();
}

class SmallScreenTest : public TMainWindowTest
{
protected:
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr || screen->size() != SmallScreen)
            GTEST_SKIP() << "needs a 1024 x 600 screen: QT_QPA_PLATFORM=offscreen:configfile=tests/ui/"
                            "screen-1024x600.json (as ctest runs it)";
    }

    // The window as the program opens it: shown at the size it chose.
    void OpenWindow()
    {
        Window = std::make_unique<TFormMain>();
        Window->show();
        QApplication::processEvents();
        ASSERT_TRUE(Loaded());
        std::erase_if(Prompter.Asked, [](const TPromptRecord& record) {
            return record.Title == QString::fromLatin1(OpenGLErrorCaption);
        });
    }
};

TEST_F(SmallScreenTest, EveryControlOfTheMainWindowIsWithinReach)
{
    OpenWindow();
    LoadProgram({"G21 G90", "G1 X10 F100", "G1 Y10", "G1 X0 Y0"});
    ExpectInsideTheScreen(*Window);
    EXPECT_LE(Window->minimumHeight(), AvailableScreenArea(*Window).height());

    // Every action of the tool bars has its button on screen (none is folded
    // into an overflow menu).
    for (QToolBar* bar : Window->findChildren<QToolBar*>())
        for (QAction* action : bar->actions()) {
            QWidget* button = bar->widgetForAction(action);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible()) << action->text().toStdString() << " is folded away";
        }
    // The run buttons and the emergency stop, the jog pad whole.
    for (const char* name : {"ButtonStart", "ButtonPause", "ButtonStop", "ButtonEStop"}) {
        auto* button = Window->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(Unreachable(*button, *Window), QString()) << name;
    }
    EXPECT_EQ(Unreachable(Window->FrameCoords(), *Window), QString()) << "the coordinates do not show whole";
    EXPECT_EQ(Unreachable(Window->FrameMnCntrl(), *Window), QString()) << "the jog pad does not show whole";
    mainwintest::SaveScreenshot(*Window, QStringLiteral("small_screen_main_window_jog_pad"));

    ForEachPage(*Window, [&](const QString& page) {
        EXPECT_EQ(UnreachableControls(*Window).join(QStringLiteral("; ")).toStdString(), "") << page.toStdString();
    });
    ScrollToTheEnd(*Window);
    mainwintest::SaveScreenshot(*Window, QStringLiteral("small_screen_main_window_scrolled"));
}

TEST_F(SmallScreenTest, TheSettingsWindowFitsTheScreenAndScrollsBothWays)
{
    OpenWindow();
    ShowSettings(Window.get());
    ASSERT_NE(FormSettings, nullptr);
    TFormSettings& settings = *FormSettings;
    QApplication::processEvents();
    ExpectInsideTheScreen(settings);

    const char* names[SettingsTabCount] = {"common",       "device",  "axes",         "input_ports",
                                           "output_ports", "spindle", "machine_size", "tools"};
    bool scrolledSideways = false;
    for (int tab = 0; tab < SettingsTabCount; ++tab) {
        SCOPED_TRACE(names[tab]);
        settings.PageControl().setCurrentIndex(tab);
        QApplication::processEvents();
        const QString shot = QStringLiteral("small_screen_settings_") + QString::fromLatin1(names[tab]);
        mainwintest::SaveScreenshot(settings, shot);
        EXPECT_EQ(UnreachableControls(settings).join(QStringLiteral("; ")).toStdString(), "");
        for (QScrollArea* area : settings.PageControl().widget(tab)->findChildren<QScrollArea*>())
            scrolledSideways = scrolledSideways || area->horizontalScrollBar()->maximum() > 0;
        if (auto* area = qobject_cast<QScrollArea*>(settings.PageControl().widget(tab)))
            scrolledSideways = scrolledSideways || area->horizontalScrollBar()->maximum() > 0;
        ScrollToTheEnd(settings);
        mainwintest::SaveScreenshot(settings, shot + QStringLiteral("_scrolled"));
    }
    // The window is narrower than its widest page, which scrolls sideways.
    EXPECT_TRUE(scrolledSideways);
    for (QPushButton* button : {&settings.ButtonSave(), &settings.ButtonApply(), &settings.ButtonCancel()})
        EXPECT_EQ(Unreachable(*button, settings), QString());
    settings.close();
    FreeSettingsForm();
}

}  // namespace
