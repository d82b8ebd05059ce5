/*
 * The calibration dialog is built in code and driven through its actions. Start move cuts the
 * distance to microns, builds a relative G-code move, hands it to the run stack and starts a timer
 * that polls the run's token. When the run ends, the timer opens the measurement side unless the
 * move was stopped, refused or cut short. Calculate turns the typed measurement and the axis'
 * current pulses per mm into a result, and Apply writes it to the settings edit. Prepare must run
 * before each exec: it saves and replaces the axis rate that done restores.
 */
#include "ui/settings/AxisCalibrationDialog.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "gcode/GCodeProgram.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/MachineIO.h"
#include "machine/run/ToolZero.h"
#include "platform/NumText.h"
#include "platform/qt/Help.h"
#include "platform/qt/ScreenRoom.h"
#include "ui/main/MainWindow.h"
#include "ui/settings/AxisFrames.h"
#include "ui/settings/NumberEdit.h"
#include "platform/qt/NumTextQt.h"
#include "ui/settings/SettingsPages.h"

namespace {

constexpr double MicronSteps = 1000000.0;  // distances are cut to six decimals
constexpr double ResultSteps = 10000.0;  // the result is cut to four decimals
constexpr double DefaultSpeed = 100.0;  // mm/min when the speed box holds no number
// The pulses per mm the axis frame accepts: (0, MaxAxisRate].
constexpr double FallbackPulses = 1.0;

const QColor ResultGood(51, 136, 51);
const QColor ResultBad(136, 51, 51);
const QColor TitleGray(128, 128, 128);

constexpr char StopText[] = "Stop pressed";
constexpr char MovementText[] = "Movement...";
constexpr char StoppedText[] = "Stopped";
// Why a move was refused or ended early; shown in the dialog, which hides the
// main window's log while it is open.
constexpr char NotConnectedText[] = "The device is not connected. Running is impossible!";
constexpr char EmergencyStopText[] = "Emergency stop activated";
constexpr char RefusedText[] = "The move could not be started.";
constexpr char UnfinishedText[] = "The move did not finish.";

// Cut towards minus infinity to six decimals; a value that is no finite
// number counts as 0.
double FloorToMicrons(double value)
{
    // Example: 12.3456789 gives 12.345678; -1.0000005 gives -1.000001, because floor goes towards
    // minus infinity. NaN or infinity becomes 0.
    const double cut = std::floor(value * MicronSteps) / MicronSteps;
    return std::isfinite(cut) ? cut : 0.0;
}

QPixmap Lamp(const QColor& color)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color.darker(150));
    painter.setBrush(color);
    // The circle is inset half a pixel, so its antialiased edge stays inside the 8 × 8 pixmap.
    painter.drawEllipse(QRectF(0.5, 0.5, 7, 7));
    return pixmap;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    return label;
}

TNumberEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* edit = new TNumberEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetText(text);
    edit->setGeometry(place);
    return edit;
}

QAction* MakeAction(QWidget* owner, const char* name, const QString& caption)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    owner->addAction(action);
    return action;
}

// A push button that shows and triggers an action, enabled with it.
QPushButton* ActionButton(QWidget* parent, const char* name, QAction* action, const QRect& place)
{
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    // Without this a focused button would become the dialog's default and Enter would trigger its
    // action.
    button->setAutoDefault(false);
    button->setEnabled(action->isEnabled());
    // The handlers enable and disable only the actions, so the buttons follow them through this
    // connection.
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setText(action->text());
    });
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

}  // namespace

TFormCalibrateAxis::TFormCalibrateAxis() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("FormCalibrateAxis"));
    setWindowTitle(QStringLiteral("Calibrate axis ..."));
    // Only title, system menu and close box are shown; no minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    KeepOnScreen(*this);
    setModal(true);
    SetHelpKeyword(this, "HK_CALIBRATE_AXIS");

    FLabelTitle = MakeLabel(this, "LabelTitle", QStringLiteral("Calibrate ...-axis."), QRect(0, 8, ClientWidth, 36));
    QFont titleFont = FLabelTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(24);
    FLabelTitle->setFont(titleFont);
    FLabelTitle->setAlignment(Qt::AlignCenter);
    SetLabelColor(*FLabelTitle, TitleGray);

    FActionStartMove = MakeAction(this, "ActionStartMove", QStringLiteral("Start move"));
    FActionApply = MakeAction(this, "ActionApply", QStringLiteral("Apply"));
    FActionCancel = MakeAction(this, "ActionCancel", QStringLiteral("Cancel"));
    FActionStopMove = MakeAction(this, "ActionStopMove", QStringLiteral("Stop move"));
    // Escape triggers Stop move only while that action is enabled. Otherwise it reaches
    // keyPressEvent, which swallows it.
    FActionStopMove->setShortcut(QKeySequence(Qt::Key_Escape));
    FActionStopMove->setShortcutContext(Qt::WindowShortcut);
    FActionCalculate = MakeAction(this, "ActionCalculate", QStringLiteral("Calculate"));
    connect(FActionStartMove, &QAction::triggered, this, [this] { ActionStartMoveExecute(); });
    connect(FActionStopMove, &QAction::triggered, this, [this] { ActionStopMoveExecute(); });
    connect(FActionCalculate, &QAction::triggered, this, [this] { ActionCalculateExecute(); });
    connect(FActionApply, &QAction::triggered, this, [this] { ActionApplyExecute(); });
    connect(FActionCancel, &QAction::triggered, this, [this] { ActionCancelExecute(); });

    // Left: the move.
    auto* moveTo = new QFrame(this);
    moveTo->setObjectName(QStringLiteral("PanelMoveTo"));
    moveTo->setFrameShape(QFrame::StyledPanel);
    moveTo->setGeometry(8, 52, 349, 190);
    MakeLabel(moveTo, "Label1", QStringLiteral("Move to, mm"), QRect(12, 10, 150, 18));
    FEditMoveTo = MakeEdit(moveTo, "EditMoveTo", QStringLiteral("50"), QRect(12, 30, 150, 26));
    // A negative distance moves the axis the other way; Calculate takes the absolute ratio.
    FEditMoveTo->SetMinusAllowed(true);
    FEditMoveTo->SetEmptyValue(0);
    MakeLabel(moveTo, "Label4", QStringLiteral("Move speed, mm/min"), QRect(184, 10, 150, 18));
    FEditSpeed = MakeEdit(moveTo, "EditSpeed", QStringLiteral("300"), QRect(184, 30, 150, 26));
    FEditSpeed->SetEmptyValue(0);
    FEditSpeed->SetBounds(bnClamp, 1);
    ActionButton(moveTo, "Button3", FActionStartMove, QRect(12, 76, 150, 32));
    ActionButton(moveTo, "Button4", FActionStopMove, QRect(184, 76, 150, 32));
    FImageLedR = MakeLabel(moveTo, "ImageLedR", QString(), QRect(12, 135, 8, 8));
    FImageLedR->setPixmap(Lamp(QColor(220, 40, 40)));
    // Both lamps share one place: the red one is always shown, and the green one covers it while
    // moving and blinks with the timer.
    FImageLedG = MakeLabel(moveTo, "ImageLedG", QString(), QRect(12, 135, 8, 8));
    FImageLedG->setPixmap(Lamp(QColor(40, 200, 40)));
    FLabelMovement = MakeLabel(moveTo, "LabelMovement", QString::fromLatin1(StoppedText), QRect(26, 130, 200, 18));

    // Right: the measurement.
    auto* movedTo = new QFrame(this);
    movedTo->setObjectName(QStringLiteral("PanelMovedTo"));
    movedTo->setFrameShape(QFrame::StyledPanel);
    movedTo->setGeometry(365, 52, 349, 190);
    FLabelMovedTo =
        MakeLabel(movedTo, "LabelMovedTo", QStringLiteral("The tool has moved to, mm"), QRect(12, 10, 200, 18));
    FEditMovedTo = MakeEdit(movedTo, "EditMovedTo", QString(), QRect(12, 30, 150, 26));
    FEditMovedTo->SetEmptyValue(1);
    FEditMovedTo->SetBounds(bnClamp, 0);
    ActionButton(movedTo, "Button5", FActionCalculate, QRect(184, 28, 150, 32));
    FLabelRes = MakeLabel(movedTo, "LabelRes", QString(), QRect(12, 70, 325, 110));
    QFont resultFont = FLabelRes->font();
    resultFont.setBold(true);
    resultFont.setPixelSize(16);
    FLabelRes->setFont(resultFont);
    FLabelRes->setAlignment(Qt::AlignCenter);
    FLabelRes->setWordWrap(true);

    // With 722 wide: Apply sits at 486 and Cancel at 604, leaving 8 between them and 8 to the
    // right edge.
    ActionButton(this, "Button1", FActionApply, QRect(ClientWidth - 8 - 2 * 110 - 8, 254, 110, 34));
    ActionButton(this, "Button2", FActionCancel, QRect(ClientWidth - 8 - 110, 254, 110, 34));

    FTimerCheckRun = new QTimer(this);
    FTimerCheckRun->setObjectName(QStringLiteral("TimerCheckRun"));
    FTimerCheckRun->setInterval(CheckRunIntervalMs);
    connect(FTimerCheckRun, &QTimer::timeout, this, [this] { TimerCheckRunTimer(); });
}

void TFormCalibrateAxis::SetLabelColor(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

void TFormCalibrateAxis::SetMoveControlsEnabled(bool enabled)
{
    FEditMoveTo->setEnabled(enabled);
    FEditSpeed->setEnabled(enabled);
    FActionStartMove->setEnabled(enabled);
    FActionStopMove->setEnabled(!enabled);
}

void TFormCalibrateAxis::SetMeasureControlsEnabled(bool enabled)
{
    FActionCalculate->setEnabled(enabled);
    FEditMovedTo->setEnabled(enabled);
    // The label is not disabled itself; it takes the application's active or disabled text colour
    // to look like the edit beside it.
    const QPalette colors = QApplication::palette();
    SetLabelColor(*FLabelMovedTo,
                  enabled ? colors.color(QPalette::Active, QPalette::WindowText)
                          : colors.color(QPalette::Disabled, QPalette::WindowText));
}

void TFormCalibrateAxis::Prepare(int axis, QLineEdit& pulses)
{
    // An axis outside 0..AxisCount-1 falls back to axis 0.
    FAxis = axis >= 0 && axis < AxisCount ? axis : 0;
    FPulsesEdit = &pulses;
    const QString title = QStringLiteral("Calibrate ") + AxisLetter(FAxis) + QStringLiteral("-axis");
    FLabelTitle->setText(title);
    setWindowTitle(title);

    SetMoveControlsEnabled(true);
    SetMeasureControlsEnabled(false);
    FActionApply->setEnabled(false);
    FLabelRes->clear();
    FTimerCheckRun->stop();
    FImageLedG->hide();
    FImageLedR->show();
    FLabelMovement->setText(QString::fromLatin1(StoppedText));

    // Until the dialog closes every move of the axis uses the value typed in
    // the settings dialog. A value the axis frame would not keep (none, 0 or
    // less, above its maximum) moves with 1 pulse per mm, as the frame would
    // store it.
    FSavedPulsesPerUnit = AxisSettings[size_t(FAxis)].PulsesPerMm;
    // Example: an empty or unreadable text reads as 1, and "0" fails the test below, so both move
    // with 1 pulse per mm.
    double typed = TextNumber(pulses.text(), FallbackPulses);
    if (!(typed > 0.0 && typed <= MaxAxisRate))
        typed = FallbackPulses;
    PublishAxisPulsesPerMm(FAxis, typed);
}

void TFormCalibrateAxis::ActionStartMoveExecute()
{
    // The distance is cut before the G-code is built, so the move and the later Calculate use the
    // same value.
    FCalibrationDistance = FloorToMicrons(FEditMoveTo->Number(0));
    const double speed = FEditSpeed->Number(DefaultSpeed);
    const std::string letter = AxisLetter(FAxis).toStdString();
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = {"G91", "G01" + letter + FormatGCodeFloat(FCalibrationDistance) + "F" + FormatGCodeFloat(speed)};
    program->Load(&program->Lines, nullptr, true, false);
    // Copied while the program is still here; after RunOwnedProgram the run owns it.
    FCalibrationLines = program->Lines;

    // While another run or a tool-zero is active nothing starts and the controls stay as they are.
    // The unique_ptr frees the unused program.
    if (IsRunning() || IsToolZeroRunning()) {
        FCalibrationRun = 0;
        return;  // the program is freed here
    }
    // Only a move the board carried out can be measured: without a board, or
    // refused by the run stack (emergency stop), the dialog stays idle, says
    // why, and offers no Calculate.
    if (!HidConnected.load()) {
        RefuseMove(NotConnectedText);
        return;
    }
    // RunOwnedProgram takes the program and returns 0 when the run stack refuses it.
    FCalibrationRun = RunOwnedProgram(std::move(program), "CALCULATE IMPULSES FOR " + letter);
    if (FCalibrationRun == 0) {
        RefuseMove(IsInputFunctionActive(ifEmergencyStop) ? EmergencyStopText : RefusedText);
        return;
    }
    // Reset only once a run was accepted, so a refused start leaves the previous flag alone.
    FStopPressed = false;
    FLabelRes->clear();

    // Disabling the move controls also enables Stop move, the only control left active during the
    // run.
    SetMoveControlsEnabled(false);
    SetMeasureControlsEnabled(false);
    FActionApply->setEnabled(false);
    FTimerCheckRun->start();
    FImageLedG->show();
    FLabelMovement->setText(QString::fromLatin1(MovementText));
}

void TFormCalibrateAxis::TimerCheckRunTimer()
{
    // Toggled every 500 ms tick, so the green lamp blinks with a one-second period.
    FImageLedG->setVisible(!FImageLedG->isVisible());
    if (IsRunAlive(FCalibrationRun))
        return;
    // The token is cleared once the run is gone, so later stops and close checks refer to no run.
    FCalibrationRun = 0;
    FTimerCheckRun->stop();
    SetMoveControlsEnabled(true);
    FImageLedG->hide();
    FLabelMovement->setText(QString::fromLatin1(StoppedText));
    // After Stop move the distance is already 0 and Calculate stays off.
    if (FStopPressed)
        return;
    // The board went away or the emergency stop cut the move short: the
    // distance was not travelled.
    if (!HidConnected.load() || IsInputFunctionActive(ifEmergencyStop)) {
        // Still connected means the emergency stop ended the move; disconnected means the board
        // went away.
        RefuseMove(HidConnected.load() ? EmergencyStopText : UnfinishedText);
        return;
    }
    SetMeasureControlsEnabled(true);
}

void TFormCalibrateAxis::RefuseMove(const char* text)
{
    // FCalibrationResult is left alone; only the controls that would use it are disabled. The move
    // controls keep their state.
    FCalibrationRun = 0;
    SetMeasureControlsEnabled(false);
    FActionApply->setEnabled(false);
    SetLabelColor(*FLabelRes, ResultBad);
    FLabelRes->setText(QString::fromLatin1(text));
}

void TFormCalibrateAxis::ActionStopMoveExecute()
{
    // Zeroed so no calculation can use the distance of a move that was stopped.
    FCalibrationDistance = 0;
    FStopPressed = true;
    StopRun(FCalibrationRun, StopText);
}

void TFormCalibrateAxis::ActionCalculateExecute()
{
    const double measured = FloorToMicrons(FEditMovedTo->Number(0));
    // Only a positive measurement of a real move gives a result; anything
    // else keeps the last good result (and Apply as it was).
    double result = 0;
    if (measured > 0.0) {
        const double pulses = AxisSettings[size_t(FAxis)].PulsesPerMm;
        // Example: distance 50, 400 pulses per mm, measured 49.5 gives 404.040404…, ×10000 floored
        // to 4040404, so 404.0404. The rate read is the one Prepare published.
        result = std::floor(std::fabs(FCalibrationDistance * pulses / measured) * ResultSteps) / ResultSteps;
    }
    if (result > 0.0 && result <= MaxAxisRate) {
        FCalibrationResult = result;
        SetLabelColor(*FLabelRes, ResultGood);
        FLabelRes->setText(QStringLiteral("Set ") + FloatText(result) + QStringLiteral(" pulses per millimeter."));
        FActionApply->setEnabled(true);
    } else {
        SetLabelColor(*FLabelRes, ResultBad);
        FLabelRes->setText(QStringLiteral("Check entered values!"));
    }
}

void TFormCalibrateAxis::ActionApplyExecute()
{
    // FPulsesEdit is a QPointer, so it is null if the settings edit was destroyed; then nothing is
    // written but the dialog still closes.
    if (FCalibrationResult > 0.0 && FPulsesEdit)
        FPulsesEdit->setText(FloatText(FCalibrationResult));
    done(QDialog::Accepted);
}

void TFormCalibrateAxis::ActionCancelExecute() { done(QDialog::Rejected); }

bool TFormCalibrateAxis::FormCloseQuery() const { return !IsRunAlive(FCalibrationRun); }

void TFormCalibrateAxis::FormClose() { PublishAxisPulsesPerMm(FAxis, FSavedPulsesPerUnit); }

void TFormCalibrateAxis::done(int result)
{
    // While the move is running every close is refused. The close box goes through reject to here
    // as well, so the dialog stays open.
    if (!FormCloseQuery())
        return;
    // The rate is restored before QDialog::done, so it is back in place by the time exec returns.
    FormClose();
    QDialog::done(result);
}

void TFormCalibrateAxis::keyPressEvent(QKeyEvent* event)
{
    // This catches Escape only when the Stop move shortcut did not take it, and keeps QDialog from
    // treating it as Cancel.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TFormCalibrateAxis& FormCalibrateAxis()
{
    // Never destroyed: it lives as long as the process.
    static TFormCalibrateAxis* form = new TFormCalibrateAxis;
    return *form;
}

void ShowCalibrateAxis(QWidget* parent, int axis, QLineEdit& pulses)
{
    TFormCalibrateAxis& form = FormCalibrateAxis();
    form.Prepare(axis, pulses);
    // Centred on the main window if one exists, else on the parent's top-level window; with
    // neither, the last position stays.
    QWidget* centre = FormMain != nullptr ? static_cast<QWidget*>(FormMain) : (parent ? parent->window() : nullptr);
    if (centre != nullptr)
        form.move(centre->frameGeometry().center() - form.rect().center());
    // exec blocks until done accepts a close, so the rate restore has happened on return.
    form.exec();
}
