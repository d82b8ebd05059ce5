// F1 in every window and region opens that region's own section of the help
// page: the key goes where the display system delivers it (the window), the
// page opened is recorded, and the section is looked up in the page itself.

#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QWindow>

#include <map>
#include <set>
#include <string>

#include "DisplayEvents.h"
#include "FakePrompter.h"
#include "MainWindowTestSupport.h"
#include "QtTestApp.h"
#include "QuietSettingsLinks.h"
#include "platform/qt/Help.h"
#include "tools/gui/HelpKey.h"
#include "tools/HelpKeywords.h"
#include "ui/main/ControlFrames.h"
#include "tools/gui/AboutBox.h"
#include "tools/gui/GCodeEditor.h"
#include "tools/gui/HpglDialog.h"
#include "tools/gui/ImageGCodeDialog.h"
#include "ui/main/HotKeyInfo.h"
#include "ui/main/ProgramListing.h"
#include "ui/settings/AxisCalibrationDialog.h"
#include "ui/settings/SettingsDialog.h"

namespace {

constexpr const char* KeywordProperty = "millruneHelpKeyword";

// Records the pages F1 opens.
class THelpRecorder
{
public:
    THelpRecorder()
    {
        InstallApplicationHelpKey();
        SetHelpOpener([this](const QUrl& url) {
            Opened = url;
            return true;
        });
    }
    ~THelpRecorder() { SetHelpOpener(nullptr); }

    // Focuses the widget, presses F1 in its window and answers the context
    // id of the page opened (0 when none).
    int F1On(QWidget& widget)
    {
        Opened = QUrl();
        widget.window()->activateWindow();
        widget.setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        // A group box hands the focus to its first child, still inside it.
        QWidget* focus = QApplication::focusWidget();
        if (focus != &widget && !widget.isAncestorOf(focus))
            return -1;
        return F1In(*widget.window());
    }

    // Presses F1 in the window as it stands and answers the context id of
    // the page opened (0 when none).
    int F1In(QWidget& window)
    {
        Opened = QUrl();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &release);
        const QString fragment = Opened.fragment();
        if (!fragment.startsWith(QStringLiteral("context-")))
            return 0;
        EXPECT_TRUE(SectionExists(Opened)) << Opened.toString().toStdString();
        return fragment.mid(8).toInt();
    }

    QUrl Opened;

private:
    static bool SectionExists(const QUrl& url)
    {
        QFile page(url.toLocalFile());
        if (!page.open(QIODevice::ReadOnly))
            return false;
        return page.readAll().contains(QStringLiteral("<section id=\"%1\">").arg(url.fragment()).toUtf8());
    }
};

// Every widget of the window that carries a keyword of its own, by keyword
// (the first one found).
std::map<std::string, QWidget*> Carriers(QWidget& window)
{
    std::map<std::string, QWidget*> carriers;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        const QString keyword = widget->property(KeywordProperty).toString();
        if (!keyword.isEmpty())
            carriers.emplace(keyword.toStdString(), widget);
    }
    return carriers;
}

// For each keyword the window must carry: F1 with the focus on its carrier
// opens the keyword's own section.
void ExpectEveryRegion(THelpRecorder& help, QWidget& window, const std::set<std::string>& keywords)
{
    window.show();
    QApplication::processEvents();
    const std::map<std::string, QWidget*> carriers = Carriers(window);
    for (const std::string& keyword : keywords) {
        SCOPED_TRACE(keyword);
        const auto found = carriers.find(keyword);
        ASSERT_NE(found, carriers.end()) << "no widget carries it";
        // A region on a page of a tab widget is looked at with its page open.
        for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
            for (int tab = 0; tab < tabs->count(); ++tab)
                if (tabs->widget(tab) == found->second || tabs->widget(tab)->isAncestorOf(found->second))
                    tabs->setCurrentIndex(tab);
        EXPECT_EQ(help.F1On(*found->second), GetHelpContext(keyword));
    }
    window.hide();
}

using mainwintest::TMainWindowTest;

TEST_F(TMainWindowTest, F1InEachRegionOfTheMainWindowOpensItsSection)
{
    CreateWindow();
    LoadProgram({"G0 X1", "G1 X2 F100"});
    THelpRecorder help;
    // A widget inside a region finds the region's keyword.
    EXPECT_EQ(help.F1On(Window->Listing()), 101);
    ExpectEveryRegion(help, *Window,
                      {"HK_MAIN", "HK_MAIN_GCODE", "HK_MAIN_BASE", "HK_MAIN_MODEL", "HK_COORDINATES",
                       "HK_MANUAL_CONTROL", "HK_SPINDLE_CONTROL", "HK_TOOL_ZERO"});
}

// The frames' buttons take no focus from a click (the keyboard stays with
// the listing or the window, for the hot keys and keyboard jogging): F1
// after a click on one opens its frame's section all the same, until the
// operator clicks elsewhere or moves the focus with the keyboard.
TEST_F(TMainWindowTest, F1AfterAClickOnAFrameButtonOpensThatFramesSection)
{
    CreateWindow();
    LoadProgram({"G0 X1", "G1 X2 F100"});
    JogWithoutBoard();
    THelpRecorder help;
    Window->activateWindow();
    const struct
    {
        QWidget* Frame;
        const char* Button;
        const char* Keyword;
    } cases[] = {
        {&Window->FrameCoords(), "ButtonUp", "HK_COORDINATES"},
        {&Window->FrameCoords(), "ButtonZeroAll", "HK_COORDINATES"},
        {&Window->FrameMnCntrl(), "ButtonSpeedPlus", "HK_MANUAL_CONTROL"},
        {&Window->FrameMnCntrl(), "ButtonXplus", "HK_MANUAL_CONTROL"},
        {&Window->FrameMnCntrl(), "ButtonCenter", "HK_MANUAL_CONTROL"},  // gives the window the keyboard
        {&Window->FrameMnCntrl(), "ImageOffX10", "HK_MANUAL_CONTROL"},
        {&Window->FrameSpindle(), "ButtonPlus", "HK_SPINDLE_CONTROL"},
        {&Window->FrameSpindle(), "ButtonCoolingOff", "HK_SPINDLE_CONTROL"},
        {&Window->FrameToolZero(), "UpDownToolHeightUp", "HK_TOOL_ZERO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Button);
        // The frame on its tab, when the frames are on tabs.
        for (QTabWidget* tabs : Window->findChildren<QTabWidget*>())
            for (int tab = 0; tab < tabs->count(); ++tab)
                if (tabs->widget(tab)->isAncestorOf(c.Frame))
                    tabs->setCurrentIndex(tab);
        // The operator was in the listing.
        displayevents::Click(*Window->Listing().viewport());
        QApplication::processEvents();
        ASSERT_EQ(help.F1In(*Window), GetHelpContext("HK_MAIN_GCODE"));
        auto* button = c.Frame->findChild<QWidget*>(QString::fromLatin1(c.Button));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        displayevents::Click(*button);
        QApplication::processEvents();
        EXPECT_EQ(help.F1In(*Window), GetHelpContext(c.Keyword));
    }
    // A click elsewhere, or the keyboard moving the focus, ends it.
    displayevents::Click(*Window->FrameSpindle().findChild<QWidget*>(QStringLiteral("ButtonPlus")));
    displayevents::Click(*Window->Listing().viewport());
    EXPECT_EQ(help.F1In(*Window), GetHelpContext("HK_MAIN_GCODE"));
    displayevents::Click(*Window->FrameSpindle().findChild<QWidget*>(QStringLiteral("ButtonPlus")));
    Window->Listing().setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(help.F1In(*Window), GetHelpContext("HK_MAIN_GCODE"));
    EXPECT_TRUE(mainwintest::HeldJogs().empty()) << "the click on X+ left a jog held";
}

// A click on a tab's header opens that page: F1 then opens the page's
// section, whichever page was open before and wherever the focus was.
TEST(HelpEveryWindow, F1AfterAClickOnATabHeaderOpensThatPagesSection)
{
    QtTestApp();
    RestoreDefaultSettings();
    TFakePrompter prompter;
    THelpRecorder help;

    TQuietSettingsLinks links;
    TFormSettings settings(links);
    settings.ShowSettingsForm();
    QApplication::processEvents();
    const char* pages[SettingsTabCount] = {
        "HK_SETTINGS_COMMON",       "HK_SETTINGS_DEVICE",  "HK_SETTINGS_AXES",         "HK_SETTINGS_INPUT_PORTS",
        "HK_SETTINGS_OUTPUT_PORTS", "HK_SETTINGS_SPINDLE", "HK_SETTINGS_MACHINE_SIZE", "HK_SETTINGS_TOOLS"};
    QTabWidget& tabs = settings.PageControl();
    ASSERT_EQ(tabs.count(), SettingsTabCount);
    QTabBar& bar = *tabs.tabBar();
    // Forwards from the last page and backwards from the first: each header
    // is clicked while another page is open.
    const int order[] = {SettingsTabCount - 1, 0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0};
    for (int tab : order) {
        SCOPED_TRACE(pages[tab]);
        displayevents::ClickAt(bar, QPointF(bar.tabRect(tab).center()));
        QApplication::processEvents();
        ASSERT_EQ(tabs.currentIndex(), tab);
        EXPECT_EQ(help.F1In(settings), GetHelpContext(pages[tab]));
    }
    settings.close();
}

TEST(HelpEveryWindow, F1InEachDialogAndRegionOpensItsSection)
{
    QtTestApp();
    RestoreDefaultSettings();
    TFakePrompter prompter;
    THelpRecorder help;

    TQuietSettingsLinks links;
    TFormSettings settings(links);
    settings.ShowSettingsForm();
    ExpectEveryRegion(help, settings,
                      {"HK_SETTINGS_MAIN", "HK_SETTINGS_COMMON", "HK_SETTINGS_COMMON_SPEED",
                       "HK_SETTINGS_COMMON_MODEL_COLOR", "HK_SETTINGS_COMMON_MODEL_GRID", "HK_SETTINGS_DEVICE",
                       "HK_SETTINGS_AXES", "HK_SETTINGS_INPUT_PORTS", "HK_SETTINGS_INPUT_PORTS_DIAGNOSTIC",
                       "HK_SETTINGS_OUTPUT_PORTS", "HK_SETTINGS_SPINDLE", "HK_SETTINGS_SPINDLE_PWM",
                       "HK_SETTINGS_MACHINE_SIZE", "HK_SETTINGS_MACHINE_SIZE_AXLE", "HK_SETTINGS_MACHINE_SIZE_LIMIT",
                       "HK_SETTINGS_MACHINE_SIZE_HOME", "HK_SETTINGS_TOOLS"});
    TFormHPGLGCode hpgl;
    ExpectEveryRegion(help, hpgl,
                      {"HK_HPGL_GCODE", "HK_HPGL_GCODE_BASIC", "HK_HPGL_GCODE_SPINDLE", "HK_HPGL_GCODE_STEPBYSTEP"});
    TFormImageGCode image;
    ExpectEveryRegion(help, image, {"HK_IMAGE_GCODE"});
    TFormEditGCode editor;
    ExpectEveryRegion(help, editor, {"HK_EDIT_GCODE"});
    TFormAbout about;
    ExpectEveryRegion(help, about, {"HK_ABOUT"});
    TFormHotKeysInfo hotKeys;
    ExpectEveryRegion(help, hotKeys, {"HK_HOTKEYS_INFO"});
    ExpectEveryRegion(help, FormCalibrateAxis(), {"HK_CALIBRATE_AXIS"});

    // A modal window keeps F1 for itself: the about box over the editor.
    editor.show();
    about.setModal(true);
    about.show();
    QApplication::processEvents();
    EXPECT_EQ(help.F1On(about), 300);
    about.hide();
    editor.hide();
}

}  // namespace
