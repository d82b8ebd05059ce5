// The view frame without OpenGL: a frame that gets no context (the offscreen
// platform without an X display offers none) reports it once and stays inert while the rest of
// the window works; the mouse and the entry points move the camera.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "FakePrompter.h"
#include "ViewTestSupport.h"
#include "ui/view/FrameModel.h"

namespace {

class FrameModelTest : public ::testing::Test
{
protected:
    // Each test gets default settings and a frame bound to the fake machine. The frame has a
    // two-line program loaded but no InitGL yet, so only the tests that call InitGL reach OpenGL.
    void SetUp() override
    {
        ViewTestApp();
        RestoreDefaultSettings();
        Program = LoadProgram({"G0 X10 Y10", "G1 X20 F100"});
        Frame = std::make_unique<TFrameModel>();
        Frame->SetMachine(&Machine);
    }
    // The frame goes first, then the defaults come back, so a test that changed ViewSettings
    // leaves nothing behind for the next one.
    void TearDown() override
    {
        Frame.reset();
        RestoreDefaultSettings();
    }

    // One round of processing may post more events (show, resize, deferred setup), so several
    // rounds let them all arrive.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // sendEvent delivers at once, so the camera has changed by the next line.
    void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(x, y), QPointF(x, y), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(Frame.get(), &event);
    }
    // The vertical angle delta carries the wheel, at 120 per notch. The pixel delta stays empty.
    void Wheel(int delta)
    {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Frame.get(), &event);
    }

    // Tests read from its Asked list what the frame reported and how often.
    TFakePrompter Prompter;
    TFakeViewMachine Machine;
    std::unique_ptr<TGCodeProgram> Program;
    std::unique_ptr<TFrameModel> Frame;
};

TEST_F(FrameModelTest, NoContextReportsOnceAndStaysInert)
{
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "this test needs a platform without OpenGL (offscreen, no X display), not "
                     << QGuiApplication::platformName().toStdString();
    // The offscreen platform makes contexts when it reaches an X display.
    if (CanMakeGLContext())
        GTEST_SKIP() << "this display offers OpenGL; the test needs a platform without it";
    // InitGL comes before show, so the failure to get a context appears when the frame is shown.
    Frame->InitGL(Program.get());
    Frame->resize(200, 150);
    Frame->show();
    Settle();
    EXPECT_TRUE(Frame->HasFailed());
    EXPECT_FALSE(Frame->IsGLReady());
    ASSERT_EQ(Prompter.Asked.size(), 1u);
    EXPECT_EQ(Prompter.Asked[0].Title, QStringLiteral("OpenGL error!"));
    EXPECT_EQ(Prompter.Asked[0].Text, QStringLiteral("OpenGL init error!"));
    EXPECT_EQ(Prompter.Asked[0].Icon, TPromptIcon::Error);

    // Inert: requests, resizes and paints are ignored, and nothing is reported again.
    Frame->RequestRepaint(true, 1);
    // None of these calls may paint, schedule a repaint or rebuild, or prompt again.
    Frame->RepaintThrottled(10);
    Frame->Paint(true);
    Frame->ApplyViewSettings();
    Frame->resize(300, 200);
    Frame->hide();
    Frame->show();
    Settle();
    EXPECT_EQ(Frame->PaintCount(), 0);
    EXPECT_FALSE(Frame->RepaintPending());
    EXPECT_FALSE(Frame->RebuildPending());
    EXPECT_EQ(Frame->PathBuildCount(), 0);
    EXPECT_TRUE(Frame->Screenshot().isNull());
    EXPECT_EQ(Prompter.Asked.size(), 1u);
}

// The frame is neither shown nor initialised, so there is no context to fail and nothing to
// report.
TEST_F(FrameModelTest, NothingHappensBeforeInit)
{
    Frame->RequestRepaint(true, 1);
    Frame->Zoom(1);
    EXPECT_EQ(Frame->PaintCount(), 0);
    EXPECT_FALSE(Frame->RepaintPending());
    EXPECT_TRUE(Prompter.Asked.empty());  // not shown, not bound: nothing to report
}

// The right drag gives 130 - 100 = 30 to RotY and 100 - 90 = 10 to RotX. The left drag of 22 px on
// a smaller side of 220, with the camera spanning 110, pans 11 along X.
TEST_F(FrameModelTest, RightDragRotatesLeftDragPans)
{
    Frame->resize(400, 220);
    Mouse(QEvent::MouseButtonPress, 100, 100, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseMove, 130, 90, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(Frame->Camera().RotY, 30);
    EXPECT_EQ(Frame->Camera().RotX, 10);
    Mouse(QEvent::MouseButtonRelease, 130, 90, Qt::RightButton, Qt::NoButton);
    Mouse(QEvent::MouseMove, 200, 200, Qt::NoButton, Qt::NoButton);  // released: nothing
    EXPECT_EQ(Frame->Camera().RotY, 30);

    Mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 32, 21, Qt::NoButton, Qt::LeftButton);
    EXPECT_FLOAT_EQ(Frame->Pan().X, 22.0f * 110.0f / 220.0f);
    EXPECT_FLOAT_EQ(Frame->Pan().Y, -11.0f * 110.0f / 220.0f);

    // The pointer leaves with the button down and comes back without it.
    QEvent leave(QEvent::Leave);
    // Leave ends the drag, so a move back without a button neither pans nor rotates.
    QCoreApplication::sendEvent(Frame.get(), &leave);
    Mouse(QEvent::MouseMove, 100, 100, Qt::NoButton, Qt::NoButton);
    EXPECT_FLOAT_EQ(Frame->Pan().X, 22.0f * 110.0f / 220.0f);
    EXPECT_EQ(Frame->Camera().RotY, 30);
}

TEST_F(FrameModelTest, WheelDoubleClickAndCameraEntryPoints)
{
    // 119 is less than a notch, so it gives no step. Then -240 is two fine steps from 1.0, giving
    // 0.98. Three Zoom(1) calls go 0.99, 1.00, 1.01, and from 1.01 the coarse step gives 1.11.
    Wheel(119);
    EXPECT_FLOAT_EQ(Frame->Camera().Scale, 1.0f);
    Wheel(-240);
    EXPECT_NEAR(Frame->Camera().Scale, 0.98f, 1e-6);
    Frame->Zoom(1);
    Frame->Zoom(1);
    Frame->Zoom(1);
    EXPECT_NEAR(Frame->Camera().Scale, 1.01f, 1e-5);
    Frame->Zoom(1);
    EXPECT_NEAR(Frame->Camera().Scale, 1.11f, 1e-5);
    Frame->SetScale(10.0f);
    EXPECT_FLOAT_EQ(Frame->Camera().Scale, 10.0f);

    Mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 30, 30, Qt::NoButton, Qt::LeftButton);
    EXPECT_NE(Frame->Pan().X, 0.0f);
    // The double-click puts the scale back to 1 and the pan to zero.
    Mouse(QEvent::MouseButtonDblClick, 30, 30, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FLOAT_EQ(Frame->Camera().Scale, 1.0f);
    EXPECT_FLOAT_EQ(Frame->Pan().X, 0.0f);
    EXPECT_FLOAT_EQ(Frame->Pan().Y, 0.0f);

    // The standard views set the rotations in tenths of a degree.
    Frame->ViewXYZ();
    EXPECT_EQ(Frame->Camera().RotX, 250);
    EXPECT_EQ(Frame->Camera().RotY, -250);
    EXPECT_EQ(Frame->Camera().RotZ, 50);
    Frame->ViewXZ();
    EXPECT_EQ(Frame->Camera().RotX, -900);
    Frame->ViewYZ();
    EXPECT_EQ(Frame->Camera().RotY, 900);
    Frame->ViewXY();
    EXPECT_EQ(Frame->Camera().RotX, 0);
    EXPECT_EQ(Frame->Camera().RotY, 0);
    Frame->SetGridVisible(false);
    EXPECT_FALSE(Frame->GridVisible());
}

TEST_F(FrameModelTest, ViewSettingsReachTheCameraClamped)
{
    // A ZoomWidth of 0 comes out as a depth factor of 1, and ProjLow keeps its -10.
    ViewSettings.ZoomWidth = 0;  // a damaged file: the lowest the dialog allows
    ViewSettings.ZoomHeight = 50;
    ViewSettings.ShowGrid = 0;
    Frame->ApplyViewSettings();
    EXPECT_FLOAT_EQ(Frame->Camera().DepthFactor, 1.0f);
    EXPECT_FLOAT_EQ(Frame->Camera().ProjHigh, 50.0f);
    EXPECT_FLOAT_EQ(Frame->Camera().ProjLow, -10.0f);
    EXPECT_FALSE(Frame->GridVisible());
}

}  // namespace
