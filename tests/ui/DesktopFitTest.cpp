// Every window of the program on a desktop as an operator has one: a real X
// server whose window manager frames each window (a 20 px title bar and a
// 1 px border) and may keep a panel that it leaves out of the work area.
// Each window opens as the program opens it; once the window manager has
// framed it, the frame as the X server has it lies inside the work area, the
// title shows whole in the title bar, and every control can be reached (in a
// part that scrolls, once scrolled to it). A picture of the whole screen
// shows each window as the operator sees it.
//
// ctest runs these cases through tests/ui/desktop/on-desktop.sh, once for
// each desktop (1024 x 600, 800 x 600, 1024 x 600 with a 40 px panel, and
// 1920 x 1080 at scale 1 and 2); elsewhere they skip.

#include <gtest/gtest.h>

// The X server is asked through xcb, which the program links where it has it.
#ifdef MILLRUNE_HAVE_XCB

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <cstdlib>
#include <functional>
#include <optional>

#include <xcb/xcb.h>

#include "MainWindowTestSupport.h"
#include "Reachable.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/HotKeyInfo.h"
#include "tools/gui/AboutBox.h"
#include "tools/gui/GCodeEditor.h"
#include "tools/gui/HpglDialog.h"
#include "tools/gui/ImageGCodeDialog.h"
#include "ui/settings/AxisCalibrationDialog.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/SettingsPages.h"

namespace {

using mainwintest::TMainWindowTest;
using namespace reachable;

// The window manager's frame (tests/ui/desktop/on-desktop.sh sets it), in
// the screen's pixels: the title bar holds the window's icon and up to three
// buttons, each as wide as the bar is high, beside the title (bold 11 pt, as many desktops draw it).
constexpr int TitleBarHeight = 20;
constexpr int TitleBarButtons = 4;
constexpr int TitleFontPoints = 11;

// The desktop the cases run on, as on-desktop.sh describes it.
struct TDesktop
{
    QSize Screen;  // in the screen's pixels
    int Panel = 0;
    int Scale = 1;  // QT_SCALE_FACTOR
    QString Name;
};

std::optional<TDesktop> DesktopOfThisRun()
{
    const QString text = qEnvironmentVariable("MILLRUNE_TEST_DESKTOP");
    const qsizetype x = text.indexOf(QLatin1Char('x'));
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    if (x < 0 || plus < x)
        return std::nullopt;
    TDesktop desktop;
    desktop.Screen = QSize(text.left(x).toInt(), text.mid(x + 1, plus - x - 1).toInt());
    desktop.Panel = text.mid(plus + 1).toInt();
    desktop.Scale = std::max(1, qEnvironmentVariableIntValue("QT_SCALE_FACTOR"));
    desktop.Name = QStringLiteral("%1x%2").arg(desktop.Screen.width()).arg(desktop.Screen.height());
    if (desktop.Panel > 0)
        desktop.Name += QStringLiteral("_panel%1").arg(desktop.Panel);
    if (desktop.Scale > 1)
        desktop.Name += QStringLiteral("_x%1").arg(desktop.Scale);
    return desktop;
}

// ---- what the X server has ----------------------------------------------------------

xcb_connection_t* Connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t RootWindow() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

// The window's outermost window below the root: the window manager's frame
// once it has framed the window (reparented it), else the window itself.
xcb_window_t OutermostWindow(xcb_window_t window)
{
    xcb_connection_t* connection = Connection();
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (tree == nullptr)
            return window;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_NONE)
            return window;
        window = parent;
    }
}

// A window's rectangle on the screen, its border included, in the screen's pixels.
QRect RectOnServer(xcb_window_t window)
{
    xcb_connection_t* connection = Connection();
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry == nullptr)
        return {};
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, RootWindow(), 0, 0), nullptr);
    QRect rect;
    if (at != nullptr) {
        const int border = geometry->border_width;
        rect =
            QRect(at->dst_x - border, at->dst_y - border, geometry->width + 2 * border, geometry->height + 2 * border);
        free(at);
    }
    free(geometry);
    return rect;
}

// The work area the window manager publishes for the first desktop.
QRect WorkAreaOnServer()
{
    xcb_connection_t* connection = Connection();
    const char name[] = "_NET_WORKAREA";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (atom == nullptr)
        return {};
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, RootWindow(), atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    free(atom);
    QRect area;
    if (property != nullptr && xcb_get_property_value_length(property) >= 16) {
        const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(property));
        area = QRect(int(value[0]), int(value[1]), int(value[2]), int(value[3]));
    }
    free(property);
    return area;
}

// ---- the cases ----------------------------------------------------------------------

class DesktopFitTest : public TMainWindowTest
{
protected:
    void SetUp() override
    {
        const std::optional<TDesktop> desktop = DesktopOfThisRun();
        if (!desktop)
            GTEST_SKIP() << "runs on a desktop of its own: tests/ui/desktop/on-desktop.sh (as ctest runs it)";
        Desktop = *desktop;
        TMainWindowTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_NE(Connection(), nullptr);
        // The desktop is the one asked for, its panel left out of the work area.
        const QRect workArea = WorkAreaOnServer();
        ASSERT_EQ(workArea, QRect(QPoint(0, 0), Desktop.Screen - QSize(0, Desktop.Panel)));
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->size() * Desktop.Scale, Desktop.Screen);
        ASSERT_TRUE(mainwintest::WaitWithEvents([&] {
            return screen->availableGeometry().size() * Desktop.Scale == workArea.size();
        })) << "the program does not see the work area";
    }

    bool RoomyDesktop() const { return Desktop.Screen == QSize(1920, 1080) && Desktop.Scale == 1; }

    // The window as the program opens it.
    void OpenMainWindow()
    {
        Window = std::make_unique<TFormMain>();
        Window->show();
        ASSERT_TRUE(Loaded());
        std::erase_if(Prompter.Asked, [](const TPromptRecord& record) {
            return record.Title == QString::fromLatin1(OpenGLErrorCaption);
        });
    }

    // Waits until the window manager has framed the window and carried out
    // what the window asked last: the X server has the window where Qt has it.
    void WaitFramed(QWidget& window)
    {
        const auto settled = [&] {
            if (!window.isVisible())
                return false;
            const auto id = xcb_window_t(window.winId());
            const xcb_window_t frame = OutermostWindow(id);
            if (frame == id)
                return false;
            const QRect client = RectOnServer(id);
            const QRect shown(window.geometry().topLeft() * Desktop.Scale, window.size() * Desktop.Scale);
            return std::abs(client.x() - shown.x()) <= Desktop.Scale &&
                std::abs(client.y() - shown.y()) <= Desktop.Scale &&
                std::abs(client.width() - shown.width()) <= Desktop.Scale &&
                std::abs(client.height() - shown.height()) <= Desktop.Scale;
        };
        ASSERT_TRUE(mainwintest::WaitWithEvents(settled)) << Name(window).toStdString() << " was not framed";
        // Whatever the framing set off is carried out too.
        for (int pass = 0; pass < 5; ++pass)
            QApplication::processEvents();
        ASSERT_TRUE(mainwintest::WaitWithEvents(settled)) << Name(window).toStdString() << " did not settle";
    }

    // The window's frame inside the work area, its title whole in the title
    // bar, every control of every page within reach; a picture of the screen.
    // On a 1920 x 1080 screen at scale 1 the window has its roomy size.
    void ExpectFits(QWidget& window, const QString& name, QSize roomySize = QSize())
    {
        WaitFramed(window);
        const QRect frame = RectOnServer(OutermostWindow(xcb_window_t(window.winId())));
        const QRect workArea = WorkAreaOnServer();
        EXPECT_TRUE(workArea.contains(frame))
            << name.toStdString() << ": the frame at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << " is not inside the work area of " << workArea.width() << "x" << workArea.height();
        const QFont titleFont(QStringLiteral("DejaVu Sans"), TitleFontPoints, QFont::Bold);
        // The window manager draws its title unscaled: the font's pixels
        // at scale 1 are the screen's.
        const int titleNeed = QFontMetrics(titleFont).horizontalAdvance(window.windowTitle());
        const int titleRoom = frame.width() - TitleBarButtons * TitleBarHeight;
        EXPECT_LE(titleNeed, titleRoom) << name.toStdString() << ": the title \"" << window.windowTitle().toStdString()
                                        << "\" is cut";
        ForEachPage(window, [&](const QString& page) {
            EXPECT_EQ(UnreachableControls(window).join(QStringLiteral("; ")).toStdString(), "")
                << name.toStdString() << " " << page.toStdString();
        });
        SaveScreen(name);
        // Where the window fits, it opens at the size it has always had.
        if (RoomyDesktop() && roomySize.isValid()) {
            EXPECT_EQ(window.size(), roomySize) << name.toStdString();
        }
    }

    // The whole screen, frames and panel included.
    void SaveScreen(const QString& name)
    {
        QApplication::processEvents();
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPixmap shot = screen->grabWindow(0);
        const QString folder = QStringLiteral(MILLRUNE_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/desktop_") + Desktop.Name + QLatin1Char('_') + name +
                              QStringLiteral(".png")));
    }

    // Opens a modal window through its opener and looks at it once it is
    // open and idle (the picture dialog reads its picture first, in a loop
    // of its own), then closes it (again, should it open anew).
    void ExpectModalFits(const QString& name, const std::function<void()>& open, QSize roomySize)
    {
        bool looked = false;
        bool busy = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (busy || window == nullptr || !window->isVisible())
                return;
            if (auto* picture = qobject_cast<TFormImageGCode*>(window); picture != nullptr && picture->Generating())
                return;
            busy = true;
            if (!looked)
                ExpectFits(*window, name, roomySize);
            looked = true;
            window->close();
            busy = false;
        });
        poll.start();
        open();
        poll.stop();
        EXPECT_TRUE(looked) << name.toStdString() << " did not open";
    }

    TDesktop Desktop;
};

TEST_F(DesktopFitTest, TheMainWindowFitsTheWorkAreaAndEveryControlIsWithinReach)
{
    OpenMainWindow();
    LoadProgram({"G21 G90", "G1 X10 F100", "G1 Y10", "G1 X0 Y0"});
    ExpectFits(*Window, QStringLiteral("main_window"), QSize(1100, 720));
    // Every action of the tool bars has its button on screen.
    for (QToolBar* bar : Window->findChildren<QToolBar*>())
        for (QAction* action : bar->actions()) {
            QWidget* button = bar->widgetForAction(action);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible()) << action->text().toStdString() << " is folded away";
        }
    // The whole jog pad at once, down to its last row.
    EXPECT_EQ(Unreachable(Window->FrameMnCntrl(), *Window), QString()) << "the jog pad does not show whole";
    ScrollToTheEnd(*Window);
    SaveScreen(QStringLiteral("main_window_scrolled"));
}

TEST_F(DesktopFitTest, TheSettingsWindowFitsWithSaveAndCancelAlwaysOnScreen)
{
    OpenMainWindow();
    ShowSettings(Window.get());
    ASSERT_NE(FormSettings, nullptr);
    TFormSettings& settings = *FormSettings;
    ExpectFits(settings, QStringLiteral("settings"), QSize(1088, 533));
    // The buttons stay outside the scrolled pages: on screen whatever page
    // shows and however it is scrolled.
    for (int tab = 0; tab < SettingsTabCount; ++tab) {
        settings.PageControl().setCurrentIndex(tab);
        ScrollToTheEnd(settings);
        for (QPushButton* button : {&settings.ButtonSave(), &settings.ButtonApply(), &settings.ButtonCancel()}) {
            EXPECT_TRUE(ScrollAreasAround(*button, settings).isEmpty()) << Name(*button).toStdString();
            EXPECT_TRUE(settings.rect().contains(InWindow(*button, settings))) << Name(*button).toStdString();
        }
    }
    SaveScreen(QStringLiteral("settings_scrolled"));
    settings.close();
    FreeSettingsForm();
}

TEST_F(DesktopFitTest, EveryToolWindowFitsTheWorkArea)
{
    OpenMainWindow();
    WaitFramed(*Window);
    std::vector<std::string> target;
    std::vector<std::string> lines = {"G21 G90", "G1 X10 F100"};
    const QString picture = QStringLiteral(MILLRUNE_SCREENSHOT_DIR "/desktop_picture_source.png");
    {
        QImage source(64, 48, QImage::Format_RGB32);
        source.fill(Qt::gray);
        QDir().mkpath(QStringLiteral(MILLRUNE_SCREENSHOT_DIR));
        ASSERT_TRUE(source.save(picture));
    }
    QLineEdit pulses;
    pulses.setText(QStringLiteral("400"));
    // Each window, with the size it opens at on a roomy screen (the about
    // box takes the width its title needs).
    const struct
    {
        const char* Name;
        std::function<void()> Open;
        QSize Roomy;
    } windows[] = {
        {"hpgl", [&] { ShowHPGLGCode(Window.get(), QStringLiteral("drawing.plt"), target); }, QSize(760, 660)},
        {"picture", [&] { ShowImageGCode(Window.get(), picture, target); }, QSize(800, 480)},
        {"editor", [&] { ShowEditGCode(Window.get(), lines, [] {}); }, QSize(640, 480)},
        {"calibration", [&] { ShowCalibrateAxis(Window.get(), 0, pulses); }, QSize(722, 299)},
        {"about", [&] { ShowAbout(Window.get()); }, QSize()},
        {"hot_keys", [&] { ShowHotKeysInfo(); }, QSize(814, 541)},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.Name);
        ExpectModalFits(QString::fromLatin1(window.Name), window.Open, window.Roomy);
    }
    FreeHPGLGCode();
    FreeImageGCode();
}

}  // namespace

#endif  // MILLRUNE_HAVE_XCB
