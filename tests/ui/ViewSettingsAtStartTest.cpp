// The view colours saved by the settings dialog are the ones the 3-D view
// shows after the program starts again.

#include <gtest/gtest.h>

#include <QImage>

#include "MainWindowTestSupport.h"
#include "ui/main/ToolPathView.h"

namespace {

using mainwintest::TMainWindowTest;

TEST_F(TMainWindowTest, SavedViewColoursAreShownAfterARestart)
{
    ViewSettings.Background = {10, 20, 30, 255};
    ViewSettings.Grid = {1, 2, 3, 76};
    ASSERT_TRUE(SaveSettings());
    RestoreDefaultSettings();  // as at a fresh start: the records hold the built-in values
    ASSERT_EQ(ViewSettings.Background.Red, ViewSettingsDefaults.Background.Red);

    CreateWindow();
    EXPECT_EQ(ViewSettings.Background.Red, 10) << "the settings were read";
    QWidget* view = Window->View().Widget();
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    const QImage shown = view->grab().toImage();
    ASSERT_FALSE(shown.isNull());
    // The view without a drawing surface (offscreen) shows its background.
    EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(10, 20, 30));
    mainwintest::SaveScreenshot(*view, QStringLiteral("view_saved_background"));
}

}  // namespace
