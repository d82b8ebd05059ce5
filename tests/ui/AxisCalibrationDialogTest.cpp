// The axis calibration dialog over a simulated STB4100 board, with the real
// driver, connection, reader thread and run stack: the move it starts, the
// result it computes, closing and the axis' pulses per mm, refusals, Stop
// move above a paused program, the key filters and the arrows.
//
// The tests drive the one form of the process without its modal loop: they
// trigger its actions and call its timer's handler themselves. A run is held
// at its start, where a test needs it to be still running, by a jog that has
// not come to rest: every run clears the jog targets and waits for the jog
// engine to stand still before its first packet.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "Screenshots.h"
#include "machine/SimBoardFixture.h"
#include "machine/connection/HidConnection.h"
#include "machine/jog/JogState.h"
#include "machine/LayerWiring.h"
#include "machine/RunTestSupport.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"
#include "platform/Clock.h"
#include "platform/Sync.h"
#include "ui/settings/AxisCalibrationDialog.h"
#include "ui/settings/AxisFrames.h"
#include "ui/settings/NumberEdit.h"

namespace {

constexpr int WaitMs = simboardtest::BoardWaitMs;
constexpr int ProbePin = 10;  // an input the board never closes here
const QColor Green(51, 136, 51);
const QColor Red(136, 51, 51);

class CalibrateAxisOnBoard : public simboardtest::TSimBoardTest
{
protected:
    void SetUp() override
    {
        QtTestApp();
        SetClock(&Clock);
        TSimBoardTest::SetUp();
        ASSERT_TRUE(Connect());
        // The runs here are held by a jog state set by hand (HoldRuns): the
        // jog thread the connection starts would end that jog on its own
        // and let a held run go.
        ASSERT_TRUE(StopJogThread());
        ASSERT_TRUE(PositionSettled());
        Pulses.setText(QStringLiteral("320"));
    }

    void TearDown() override
    {
        ReleaseRuns();
        StopAllRuns("");
        EXPECT_TRUE(WaitForRunsEnded(WaitMs));
        Form().TimerCheckRunTimer();
        Form().ActionCancelExecute();
        StopToolZero();
        EXPECT_TRUE(WaitForToolZeroEnded(WaitMs));
        ResetJogState();
        TSimBoardTest::TearDown();
        SetClock(nullptr);
    }

    static TFormCalibrateAxis& Form() { return FormCalibrateAxis(); }

    // From now on every run that starts waits for the jog engine, which
    // stays busy (a jog still ramping down) until ReleaseRuns.
    void HoldRuns()
    {
        Hold = true;
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        jog.Motion.Moving = true;
        jog.Motion.Axes[HeldJogAxis].TargetVelocity = 1.0;
    }

    // Waits until a run has reached that wait: its start has cleared the jog
    // target. The target is set again for the next run.
    static bool WaitHeldStart()
    {
        const bool arrived = sim::WaitUntil(
            [] {
                TJogMotion motion;
                CopyJogState(motion);
                return motion.Axes[HeldJogAxis].TargetVelocity == 0.0;
            },
            WaitMs);
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        jog.Motion.Axes[HeldJogAxis].TargetVelocity = 1.0;
        return arrived;
    }

    void ReleaseRuns()
    {
        Hold = false;
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        jog.Motion.Moving = false;
        jog.Motion.Axes[HeldJogAxis].TargetVelocity = 0.0;
    }

    // Starts the move and, unless it is held, waits for its end and lets the
    // timer see it.
    void MoveTo(const QString& distance, const QString& speed = QStringLiteral("300"))
    {
        Form().EditMoveTo().SetText(distance);
        Form().EditSpeed().SetText(speed);
        Form().ActionStartMove().trigger();
        ASSERT_NE(Form().CalibrationRun(), 0u);
        if (Hold.load())
            return;
        ASSERT_TRUE(WaitForRunsEnded(WaitMs));
        Form().TimerCheckRunTimer();
    }

    // Whether the dialog stands idle, ready for a move.
    static void ExpectIdle(bool measurementPossible)
    {
        TFormCalibrateAxis& form = Form();
        EXPECT_TRUE(form.ActionStartMove().isEnabled());
        EXPECT_FALSE(form.ActionStopMove().isEnabled());
        EXPECT_TRUE(form.EditMoveTo().isEnabled());
        EXPECT_TRUE(form.EditSpeed().isEnabled());
        EXPECT_FALSE(form.TimerCheckRun().isActive());
        EXPECT_TRUE(form.ImageLedG().isHidden());
        EXPECT_EQ(form.LabelMovement().text(), "Stopped");
        EXPECT_EQ(form.ActionCalculate().isEnabled(), measurementPossible);
        EXPECT_EQ(form.EditMovedTo().isEnabled(), measurementPossible);
        const QColor expected = QApplication::palette().color(
            measurementPossible ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        EXPECT_EQ(form.LabelMovedTo().palette().color(QPalette::WindowText), expected);
    }

    static void ExpectMoving()
    {
        TFormCalibrateAxis& form = Form();
        EXPECT_FALSE(form.ActionStartMove().isEnabled());
        EXPECT_TRUE(form.ActionStopMove().isEnabled());
        EXPECT_FALSE(form.ActionCalculate().isEnabled());
        EXPECT_FALSE(form.ActionApply().isEnabled());
        EXPECT_FALSE(form.EditMoveTo().isEnabled());
        EXPECT_FALSE(form.EditSpeed().isEnabled());
        EXPECT_FALSE(form.EditMovedTo().isEnabled());
        EXPECT_TRUE(form.TimerCheckRun().isActive());
        EXPECT_EQ(form.LabelMovement().text(), "Movement...");
    }

    void Calculate(const QString& measured)
    {
        Form().EditMovedTo().SetText(measured);
        Form().ActionCalculate().trigger();
    }

    static double AxisPulses(int axis) { return AxisSettings[size_t(axis)].PulsesPerMm; }

    QApplication& App = QtTestApp();  // before any widget
    TManualClock Clock;
    QLineEdit Pulses;  // stands for the axis frame's pulses box
    static constexpr int HeldJogAxis = 5;
    std::atomic<bool> Hold{false};
};

// The move runs with the pulses typed in the settings dialog (320), not the
// stored ones (200): the board's X counter moves by 50 x 320 steps. Closing is
// refused while the move runs; 49.5 mm measured gives 323.2323; Apply writes
// it into the pulses box, and closing puts the stored 200 back.
TEST_F(CalibrateAxisOnBoard, MeasuresWithTheTypedPulsesAndAppliesTheResult)
{
    AxisSettings[0].PulsesPerMm = 200.0;
    TFormCalibrateAxis& form = Form();
    form.Prepare(0, Pulses);
    EXPECT_EQ(form.windowTitle(), "Calibrate X-axis");
    EXPECT_EQ(form.LabelTitle().text(), "Calibrate X-axis");
    EXPECT_EQ(form.SavedPulsesPerUnit(), 200.0);
    EXPECT_EQ(AxisPulses(0), 320.0) << "moves use the typed value while the dialog is open";
    ExpectIdle(false);
    EXPECT_FALSE(form.ActionApply().isEnabled());
    EXPECT_TRUE(form.LabelRes().text().isEmpty());
    EXPECT_TRUE(form.ImageLedR().isVisibleTo(&form));
    form.show();

    const int32_t startX = Sim.Counters()[0];
    HoldRuns();
    MoveTo(QStringLiteral("50"));
    EXPECT_EQ(form.CalibrationLines(), (std::vector<std::string>{"G91", "G01X50F300"}));
    EXPECT_EQ(form.CalibrationDistance(), 50.0);
    EXPECT_TRUE(IsRunAlive(form.CalibrationRun()));
    ExpectMoving();
    EXPECT_TRUE(form.ImageLedG().isVisibleTo(&form));
    form.TimerCheckRunTimer();
    EXPECT_TRUE(form.ImageLedG().isHidden()) << "the green lamp blinks while the axis moves";
    ExpectMoving();

    EXPECT_FALSE(form.FormCloseQuery());
    form.close();
    EXPECT_TRUE(form.isVisible()) << "the close box is refused while the move runs";
    form.ActionCancelExecute();
    EXPECT_TRUE(form.isVisible()) << "so is Cancel";
    EXPECT_EQ(AxisPulses(0), 320.0);

    ReleaseRuns();
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    const std::vector<sim::TLogLine> log = Log.Take();
    EXPECT_TRUE(runtest::HasLine(log, {"Starting execution \"CALCULATE IMPULSES FOR X\"", lkInformation, false}));
    EXPECT_EQ(log.back(), runtest::EndLine);
    form.TimerCheckRunTimer();
    ExpectIdle(true);
    EXPECT_EQ(form.CalibrationRun(), 0u);
    EXPECT_EQ(Sim.Counters()[0] - startX, 50 * 320);

    Calculate(QStringLiteral("49.5"));
    EXPECT_EQ(form.CalibrationResult(), 323.2323);
    EXPECT_EQ(form.LabelRes().text(), "Set 323.2323 pulses per millimeter.");
    EXPECT_EQ(form.LabelRes().palette().color(QPalette::WindowText), Green);
    EXPECT_TRUE(form.ActionApply().isEnabled());
    SaveScreenshot(form, QStringLiteral("axis_calibration_result"));

    EXPECT_TRUE(form.FormCloseQuery());
    form.ActionApply().trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Pulses.text(), "323.2323");
    EXPECT_EQ(AxisPulses(0), 200.0) << "Apply changes only the settings dialog's box";
}

// A negative move gives a positive result; the close box after the move is
// allowed and puts the axis' pulses back without touching the pulses box.
TEST_F(CalibrateAxisOnBoard, ANegativeMoveGivesAPositiveResultAndClosingRestoresThePulses)
{
    AxisSettings[1].PulsesPerMm = 400.0;
    TFormCalibrateAxis& form = Form();
    form.Prepare(1, Pulses);
    EXPECT_EQ(form.windowTitle(), "Calibrate Y-axis");
    form.show();
    const int32_t startY = Sim.Counters()[1];
    MoveTo(QStringLiteral("-50"));
    EXPECT_EQ(form.CalibrationLines(), (std::vector<std::string>{"G91", "G01Y-50F300"}));
    ExpectIdle(true);
    EXPECT_EQ(Sim.Counters()[1] - startY, -50 * 320);

    Calculate(QStringLiteral("50"));
    EXPECT_EQ(form.CalibrationResult(), 320.0);
    EXPECT_EQ(form.LabelRes().text(), "Set 320 pulses per millimeter.");
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Pulses.text(), "320") << "closing without Apply leaves the box";
    EXPECT_EQ(AxisPulses(1), 400.0);
}

// A measurement of 0 or less (or no number) shows the red message and keeps
// the last good result, and Apply as it was; Apply then writes the good one.
TEST_F(CalibrateAxisOnBoard, ABadMeasurementKeepsTheLastGoodResult)
{
    TFormCalibrateAxis& form = Form();
    form.Prepare(0, Pulses);
    MoveTo(QStringLiteral("50"));
    Calculate(QStringLiteral("49.5"));
    ASSERT_EQ(form.CalibrationResult(), 323.2323);
    for (const char* measured : {"0", "-49.5", "", "abc", "0.0000001"}) {
        SCOPED_TRACE(measured);
        Calculate(QString::fromLatin1(measured));
        EXPECT_EQ(form.LabelRes().text(), "Check entered values!");
        EXPECT_EQ(form.LabelRes().palette().color(QPalette::WindowText), Red);
        EXPECT_EQ(form.CalibrationResult(), 323.2323);
        EXPECT_TRUE(form.ActionApply().isEnabled());
    }
    form.ActionApplyExecute();
    EXPECT_EQ(Pulses.text(), "323.2323");

    // Opened again: Apply waits for a new result; a bad one does not enable it.
    form.Prepare(0, Pulses);
    EXPECT_FALSE(form.ActionApply().isEnabled());
    MoveTo(QStringLiteral("50"));
    Calculate(QStringLiteral("0"));
    EXPECT_EQ(form.LabelRes().text(), "Check entered values!");
    EXPECT_FALSE(form.ActionApply().isEnabled());
}

// Start move does nothing visible while a run is active or tool zero runs.
TEST_F(CalibrateAxisOnBoard, StartIsRefusedWhileARunOrToolZeroIsActive)
{
    TFormCalibrateAxis& form = Form();
    form.Prepare(0, Pulses);
    auto userProgram = runtest::MakeProgram({"G1 X1 F600"});

    HoldRuns();
    ASSERT_TRUE(RunProgram(*userProgram, "user"));
    ASSERT_TRUE(WaitHeldStart());
    form.ActionStartMove().trigger();
    EXPECT_EQ(form.CalibrationRun(), 0u);
    EXPECT_EQ(GetRunStackCount(), 1) << "no calibration run";
    ExpectIdle(false);
    ReleaseRuns();
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));

    // A tool-length search on a probe input that never closes: it goes on
    // searching until the fixture stops it.
    InputPortDefs[ifProbe].Assigned = 1;
    InputPortDefs[ifProbe].Pin = ProbePin;
    ASSERT_TRUE(StartToolZero(1.5));
    ASSERT_TRUE(sim::WaitUntil([] { return IsToolZeroSearching(); }, WaitMs));
    form.ActionStartMove().trigger();
    EXPECT_EQ(form.CalibrationRun(), 0u);
    EXPECT_EQ(GetRunStackCount(), 0) << "no calibration run";
    ExpectIdle(false);
}

// IsRunning is false while the user's program stands paused, so the move
// starts above it; Stop move ends only the move: the program stays paused on
// the stack, and the dialog goes back to idle without Calculate.
TEST_F(CalibrateAxisOnBoard, StopMoveAbovePausedProgramStopsOnlyTheMove)
{
    auto userProgram = runtest::MakeProgram({"G1 X1 F600", "M0", "G1 X2"});
    userProgram->Load(&userProgram->Lines, nullptr, true, false);
    ASSERT_TRUE(RunProgram(*userProgram, "user"));
    ASSERT_TRUE(sim::WaitUntil([] { return GetRunState() == 2 && !IsRunning(); }, WaitMs));

    TFormCalibrateAxis& form = Form();
    form.Prepare(0, Pulses);
    HoldRuns();
    MoveTo(QStringLiteral("50"));
    ASSERT_TRUE(WaitHeldStart());
    EXPECT_EQ(GetRunStackCount(), 2);
    Log.Take();
    form.ActionStopMove().trigger();
    EXPECT_TRUE(form.StopPressed());
    EXPECT_EQ(form.CalibrationDistance(), 0.0);
    // The paused run may have grown its lead (other threads sleeping on the
    // shared test clock move the time on behind its back); that line is not
    // this action's.
    std::vector<sim::TLogLine> log = Log.Take();
    std::erase_if(log, runtest::IsLeadGrowthLine);
    EXPECT_EQ(log, (std::vector<sim::TLogLine>{{"Stop pressed", lkError, false}}));
    ReleaseRuns();
    ASSERT_TRUE(sim::WaitUntil([] { return GetRunStackCount() == 1; }, WaitMs));
    form.TimerCheckRunTimer();
    ExpectIdle(false);
    EXPECT_EQ(GetProgramRunState(userProgram.get()), 2) << "the user's program is still there, paused";
    EXPECT_TRUE(form.FormCloseQuery());

    EXPECT_FALSE(RunProgram(*userProgram)) << "Start resumes it";
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
}

// A move the run stack refuses (the emergency-stop input is active) leaves
// no run and nothing to measure: even after a good move, the refusal takes
// Calculate and Apply away and says why in the dialog itself (the main
// window's log is behind it). The board's counter has not moved.
TEST_F(CalibrateAxisOnBoard, ARefusedMoveCannotBeCalculatedAndSaysWhy)
{
    TFormCalibrateAxis& form = Form();
    form.Prepare(0, Pulses);
    MoveTo(QStringLiteral("5"));
    ExpectIdle(true);
    Calculate(QStringLiteral("5"));
    ASSERT_TRUE(form.ActionApply().isEnabled());

    InputPortDefs[size_t(ifEmergencyStop)].Assigned = 1;
    InputPortDefs[size_t(ifEmergencyStop)].Pin = 4;
    Sim.SetInput(4, true);
    ASSERT_TRUE(sim::WaitUntil(
        [] {
            PollDevice();
            return IsInputFunctionActive(ifEmergencyStop);
        },
        WaitMs));
    const int32_t before = Sim.Counters()[0];
    form.ActionStartMove().trigger();
    EXPECT_EQ(form.CalibrationRun(), 0u);
    EXPECT_EQ(GetRunStackCount(), 0);
    ExpectIdle(false);
    EXPECT_FALSE(form.ActionApply().isEnabled());
    EXPECT_EQ(form.LabelRes().text(), "Emergency stop activated");
    EXPECT_EQ(form.LabelRes().palette().color(QPalette::WindowText), Red);
    form.TimerCheckRunTimer();
    ExpectIdle(false);
    const double result = form.CalibrationResult();
    Calculate(QStringLiteral("4"));  // the disabled action does nothing
    EXPECT_EQ(form.CalibrationResult(), result);
    EXPECT_EQ(form.LabelRes().text(), "Emergency stop activated");
    EXPECT_EQ(Sim.Counters()[0], before);
    Sim.SetInput(4, false);
    InputPortDefs[size_t(ifEmergencyStop)].Assigned = 0;
}

// ---- without a board: the key filters, the arrows and the opening ----------

TEST(CalibrateAxisForm, KeyFiltersTurnACommaIntoAPointAndLetMinusOnlyIntoTheMove)
{
    QtTestApp();
    TFormCalibrateAxis& form = FormCalibrateAxis();
    struct TCase
    {
        TNumberEdit* Edit;
        const char* Typed;
        const char* Shown;
    };
    const TCase cases[] = {
        {&form.EditMoveTo(), "1,5", "1.5"},   {&form.EditMoveTo(), "-2a0", "-20"}, {&form.EditSpeed(), "-3,x5", "3.5"},
        {&form.EditMovedTo(), "-4,2", "4.2"}, {&form.EditMovedTo(), "4e1", "41"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        // The form lives as long as the process: an earlier calibration may
        // have left a field disabled, and a disabled field takes no keys.
        c.Edit->setEnabled(true);
        c.Edit->SetText(QString());
        for (const char* key = c.Typed; *key != 0; ++key) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QLatin1Char(*key)));
            QApplication::sendEvent(c.Edit, &press);
        }
        EXPECT_EQ(c.Edit->Text(), QString::fromLatin1(c.Shown));
    }
}

TEST(CalibrateAxisForm, ArrowsRewriteTheTextWithTheirFloors)
{
    QtTestApp();
    TFormCalibrateAxis& form = FormCalibrateAxis();
    struct TCase
    {
        TNumberEdit* Edit;
        const char* Start;
        int Steps;
        const char* Shown;
    };
    const TCase cases[] = {
        {&form.EditMoveTo(), "", 1, "1"},      {&form.EditMoveTo(), "0", -1, "-1"},
        {&form.EditMoveTo(), "2.5", 1, "3.5"}, {&form.EditMovedTo(), "", 1, "2"},
        {&form.EditMovedTo(), "", -1, "0"},    {&form.EditMovedTo(), "0.5", -1, "0"},
        {&form.EditMovedTo(), "0", -1, "0"},   {&form.EditSpeed(), "", 1, "1"},
        {&form.EditSpeed(), "", -1, "1"},      {&form.EditSpeed(), "1", -1, "1"},
        {&form.EditSpeed(), "300", 1, "301"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Start) + " " + std::to_string(c.Steps));
        c.Edit->SetText(QString::fromLatin1(c.Start));
        c.Edit->stepBy(c.Steps);
        EXPECT_EQ(c.Edit->Text(), QString::fromLatin1(c.Shown));
    }
}

// Without a board no move starts: the dialog says so and stays idle with
// nothing to calculate.
TEST(CalibrateAxisForm, WithoutABoardTheMoveIsRefusedInTheDialog)
{
    QtTestApp();
    RestoreDefaultSettings();
    ASSERT_FALSE(HidConnected.load());
    TFormCalibrateAxis& form = FormCalibrateAxis();
    QLineEdit pulses(QStringLiteral("320"));
    form.Prepare(0, pulses);
    form.EditMoveTo().SetText(QStringLiteral("50"));
    form.ActionStartMove().trigger();
    EXPECT_EQ(form.CalibrationRun(), 0u);
    EXPECT_EQ(GetRunStackCount(), 0);
    EXPECT_TRUE(form.ActionStartMove().isEnabled());
    EXPECT_FALSE(form.ActionCalculate().isEnabled());
    EXPECT_FALSE(form.EditMovedTo().isEnabled());
    EXPECT_FALSE(form.TimerCheckRun().isActive());
    EXPECT_EQ(form.LabelRes().text(), "The device is not connected. Running is impossible!");
    form.ActionCancelExecute();
}

// The axis frame's calibrate picture opens the one form, modal, prepared for
// its axis and box; a pulses box the frame would not keep moves with 1.
TEST(CalibrateAxisForm, TheAxisFrameOpensTheFormForItsAxis)
{
    QtTestApp();
    RestoreDefaultSettings();
    AxisSettings[2].PulsesPerMm = 250.0;
    TFrameAxsis frame(2);
    auto* pulses = frame.findChild<TNumberEdit*>(QStringLiteral("EditPulse"));
    ASSERT_NE(pulses, nullptr);
    pulses->SetText(QStringLiteral("0"));
    auto* calibrate = frame.findChild<QPushButton*>(QStringLiteral("ImageCalibrate"));
    ASSERT_NE(calibrate, nullptr);

    TFormCalibrateAxis& form = FormCalibrateAxis();
    bool seen = false;
    QTimer::singleShot(0, &form, [&] {
        seen = form.isVisible() && form.isModal();
        EXPECT_EQ(form.Axis(), 2);
        EXPECT_EQ(form.windowTitle(), "Calibrate Z-axis");
        EXPECT_EQ(form.size(), QSize(TFormCalibrateAxis::ClientWidth, TFormCalibrateAxis::ClientHeight));
        EXPECT_EQ(AxisSettings[2].PulsesPerMm, 1.0);
        EXPECT_EQ(form.ActionStopMove().shortcut(), QKeySequence(Qt::Key_Escape));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &escape);
        EXPECT_TRUE(form.isVisible()) << "Escape stops a move; it never closes the dialog";
        form.ActionCancel().trigger();
    });
    calibrate->click();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(AxisSettings[2].PulsesPerMm, 250.0);
    RestoreDefaultSettings();
}

}  // namespace
