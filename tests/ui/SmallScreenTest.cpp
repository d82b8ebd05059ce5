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
#include "platform/qt/ScreenRoom.h"
#include "ui/main/ControlFrames.h"
#include "ui/settings/SettingsDialog.h"

namespace {

using mainwintest::TMainWindowTest;

const QSize SmallScreen(1024, 600);
// An item list shows as far as its first rows: it scrolls them itself.
const QSize ListGrip(60, 40);

QString Name(const QWidget& widget)
{
    return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

bool IsControl(const QWidget& widget)
{
    return qobject_cast<const QAbstractButton*>(&widget) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
        qobject_cast<const QComboBox*>(&widget) != nullptr ||
        (qobject_cast<const QLineEdit*>(&widget) != nullptr && !widget.parentWidget()->inherits("QAbstractSpinBox")) ||
        qobject_cast<const QAbstractItemView*>(&widget) != nullptr;
}

// The scroll areas around the widget inside the window, innermost first.
QList<QScrollArea*> ScrollAreasAround(QWidget& widget, QWidget& window)
{
    QList<QScrollArea*> areas;
    for (QWidget* w = widget.parentWidget(); w != nullptr && w != &window; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w);
            area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(&widget))
            areas << area;
    return areas;
}

QRect InWindow(QWidget& widget, QWidget& window) { return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()); }

// Scrolls the area so that the widget shows whole, as far as it fits.
// (QScrollArea::ensureWidgetVisible makes only a text field's cursor show.)
void ScrollTo(QScrollArea& area, QWidget& widget)
{
    const QRect rect(widget.mapTo(area.widget(), QPoint(0, 0)), widget.size());
    const QSize view = area.viewport()->size();
    const auto scroll = [](QScrollBar* bar, int low, int high, int span) {
        if (high > bar->value() + span)
            bar->setValue(high - span);
        if (low < bar->value())
            bar->setValue(low);
    };
    scroll(area.horizontalScrollBar(), rect.left(), rect.right() + 1, view.width());
    scroll(area.verticalScrollBar(), rect.top(), rect.bottom() + 1, view.height());
}

// Scrolls every part around the control to it and answers where it is not
// wholly shown (empty when it is): inside each scrolled part's view and
// inside the window.
QString Unreachable(QWidget& control, QWidget& window)
{
    const QList<QScrollArea*> areas = ScrollAreasAround(control, window);
    for (QScrollArea* area : areas)
        ScrollTo(*area, control);
    QApplication::processEvents();
    QRect shown = InWindow(control, window);
    if (qobject_cast<QAbstractItemView*>(&control) != nullptr)
        shown.setSize(shown.size().boundedTo(ListGrip));
    for (QScrollArea* area : areas)
        if (!InWindow(*area->viewport(), window).contains(shown))
            return Name(control) + QStringLiteral(" outside the view of ") + Name(*area);
    if (!window.rect().contains(shown))
        return Name(control) + QStringLiteral(" outside the window");
    return {};
}

// Every control on screen now (on the pages shown) that cannot be reached.
QStringList UnreachableControls(QWidget& window)
{
    QStringList lost;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!IsControl(*widget) || !widget->isVisibleTo(&window) || widget->window() != &window)
            continue;
        const QString where = Unreachable(*widget, window);
        if (!where.isEmpty())
            lost << where;
    }
    return lost;
}

// Every page of every tab widget of the window, in turn.
template <typename TCheck>
void ForEachPage(QWidget& window, TCheck check)
{
    const QList<QTabWidget*> tabWidgets = window.findChildren<QTabWidget*>();
    check(QString());
    for (QTabWidget* tabs : tabWidgets) {
        if (!tabs->isVisibleTo(&window))
            continue;
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QApplication::processEvents();
            check(tabs->tabText(tab));
        }
    }
}

// The window and its frame inside the screen's available area.
void ExpectInsideTheScreen(QWidget& window)
{
    const QRect area = AvailableScreenArea(window);
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << Name(window).toStdString() << " at " << window.frameGeometry().x() << "," << window.frameGeometry().y()
        << " " << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on a screen of "
        << area.width() << "x" << area.height();
}

// Scrolls every scrolled part of the window to its far end (right and bottom).
void ScrollToTheEnd(QWidget& window)
{
    for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
    QApplication::processEvents();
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
