#pragma once
// The axis calibration dialog, TFormCalibrateAxis: finds an axis' pulses per
// millimetre by measurement.
//
// It moves the axis by a typed distance with the pulses per mm that stand in
// the settings dialog's edit for that axis, lets the operator type how far
// the tool really went, and computes
//     result = floor(|distance × pulses ÷ measured| × 10000) ÷ 10000
// which Apply writes back into that edit. While the dialog is open the
// axis' pulses per mm in AxisSettings are the edit's value, so the move (an
// ordinary run, "G91" and "G01<axis><distance>F<speed>") uses it; closing
// puts back the value the axis had before, Apply or not.
//
// States: idle (Start move possible) -> moving (a 500 ms timer watches the
// run, Stop move possible, the dialog cannot close) -> idle with the
// measurement possible (Calculate, and Apply after a good result). Stop move
// leads back to idle without enabling Calculate; so does a move that was
// refused (no board, emergency stop) or cut short, and the dialog shows why.
//
// The dialog follows its run by the run's token, never through the program:
// the run owns the program and frees it when it ends. Stop move stops only
// that run, never a paused program the move was started above.
//
// One form for the process, created by the first ShowCalibrateAxis and kept
// (with its last distance and result) until the process ends; each opening
// prepares it anew.

#include <QDialog>
#include <QPointer>

#include <string>
#include <vector>

#include "machine/run/RunStack.h"

class QAction;
class QLabel;
class QLineEdit;
class QTimer;
class TNumberEdit;

class TFormCalibrateAxis final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 722;
    static constexpr int ClientHeight = 299;
    static constexpr int CheckRunIntervalMs = 500;

    TFormCalibrateAxis();

    // Prepares the form for the axis (0..5) and the settings dialog's pulses
    // edit (read now, written by Apply), and gives the axis the edit's value.
    void Prepare(int axis, QLineEdit& pulses);

    // ---- handlers (the actions, the timer and closing call them) ----
    void ActionStartMoveExecute();
    void ActionStopMoveExecute();
    void ActionCalculateExecute();
    void ActionApplyExecute();
    void ActionCancelExecute();
    void TimerCheckRunTimer();
    // Closing is allowed only when the calibration run has ended.
    bool FormCloseQuery() const;
    // Puts back the axis' pulses per mm from before the opening.
    void FormClose();

    // ---- state ----
    int Axis() const { return FAxis; }
    double SavedPulsesPerUnit() const { return FSavedPulsesPerUnit; }
    double CalibrationResult() const { return FCalibrationResult; }
    double CalibrationDistance() const { return FCalibrationDistance; }
    TRunToken CalibrationRun() const { return FCalibrationRun; }
    bool StopPressed() const { return FStopPressed; }
    // The lines of the move program Start move built last.
    const std::vector<std::string>& CalibrationLines() const { return FCalibrationLines; }

    // ---- controls ----
    QAction& ActionStartMove() const { return *FActionStartMove; }
    QAction& ActionStopMove() const { return *FActionStopMove; }
    QAction& ActionCalculate() const { return *FActionCalculate; }
    QAction& ActionApply() const { return *FActionApply; }
    QAction& ActionCancel() const { return *FActionCancel; }
    QTimer& TimerCheckRun() const { return *FTimerCheckRun; }
    TNumberEdit& EditMoveTo() const { return *FEditMoveTo; }
    TNumberEdit& EditSpeed() const { return *FEditSpeed; }
    TNumberEdit& EditMovedTo() const { return *FEditMovedTo; }
    QLabel& LabelTitle() const { return *FLabelTitle; }
    QLabel& LabelMovedTo() const { return *FLabelMovedTo; }
    QLabel& LabelMovement() const { return *FLabelMovement; }
    QLabel& LabelRes() const { return *FLabelRes; }
    QLabel& ImageLedR() const { return *FImageLedR; }
    QLabel& ImageLedG() const { return *FImageLedG; }

    // Every close (close box, Cancel, Apply) asks FormCloseQuery first and
    // calls FormClose when it is allowed.
    void done(int result) override;

protected:
    // Escape is the Stop move key; it never closes the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetMoveControlsEnabled(bool enabled);
    void SetMeasureControlsEnabled(bool enabled);
    void RefuseMove(const char* text);
    void SetLabelColor(QLabel& label, const QColor& color);

    int FAxis = 0;
    QPointer<QLineEdit> FPulsesEdit;  // the settings dialog's; not owned
    double FSavedPulsesPerUnit = 0;
    double FCalibrationResult = 0;
    double FCalibrationDistance = 0;
    TRunToken FCalibrationRun = 0;  // 0: no run known
    bool FStopPressed = false;
    std::vector<std::string> FCalibrationLines;

    QLabel* FLabelTitle = nullptr;
    TNumberEdit* FEditMoveTo = nullptr;
    TNumberEdit* FEditSpeed = nullptr;
    TNumberEdit* FEditMovedTo = nullptr;
    QLabel* FLabelMovedTo = nullptr;
    QLabel* FLabelMovement = nullptr;
    QLabel* FLabelRes = nullptr;
    QLabel* FImageLedR = nullptr;
    QLabel* FImageLedG = nullptr;
    QTimer* FTimerCheckRun = nullptr;
    QAction* FActionStartMove = nullptr;
    QAction* FActionStopMove = nullptr;
    QAction* FActionCalculate = nullptr;
    QAction* FActionApply = nullptr;
    QAction* FActionCancel = nullptr;
};

// The process' calibration form, created on the first call.
TFormCalibrateAxis& FormCalibrateAxis();
