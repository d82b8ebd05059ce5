#pragma once
// The manual control frame (`FrameMnCntrlCNC`) at the bottom of the main
// window's middle column: buttons that jog an axis while they are held (X/Y
// cross with diagonals, Z column; A, B, C on a second panel), the jog speed
// with its steps and editor, and the step multiplier x1, x10, x100. The
// centre buttons show in which direction each axis is being driven. The
// frame keeps no state: it shows the jog engine's speed, mode and targets.

#include <array>

#include <QFrame>

#include "config/Settings.h"

class QLabel;
class QToolButton;
class QKeyEvent;
class TButtonedEdit;
class TClickLabel;
enum class TEditKey;

// The jog speed as the frame shows it: "min" for 0, else mm/min as a whole
// number, or in inch/min rounded up to 0.01.
QString JogSpeedText(int speedMmPerMin, bool inch);
// The speed the frame's editor sets for the typed text (mm/min, before the
// jog engine clamps it): a whole number, else the default rapid speed (in
// inch/min, truncated, with the inch flag set); inch/min x 25.4 rounded up.
int TypedJogSpeed(const QString& text, bool inch);
// The XY centre picture of the X and Y target velocities (10..18), and the
// single-axis centre picture (24..26).
int CenterPicture(double xTarget, double yTarget);
int AxisCenterPicture(double target);

class TFrameMnCntrl final : public QFrame
{
    Q_OBJECT

public:
    explicit TFrameMnCntrl(QWidget* parent);

    void Refresh();
    void RefreshIndicators();
    void ShowSpeed();
    void ShowSpeedUnit();
    // The multiplier pictures for mode 1 (x1), 2 (x10) or 3 (x100).
    void ShowMultiplier(int mode);
    int ShownMultiplier() const { return FMultiplier; }
    // Keyboard jogging of the main window.
    void JogKey(int axis, int direction);

    void ButtonSpeedPlusClick();
    void ButtonSpeedMinusClick();
    void LabelSpeedClick();
    void ApplySpeedEditor();
    TButtonedEdit& SpeedEditor() const { return *FEditSpeed; }
    QString SpeedText() const;
    QString SpeedUnitText() const;
    // The direction buttons by object name ("ButtonXplusYminus", ...).
    QToolButton* Button(const QString& objectName) const;
    int CenterPictureShown(int axis) const;  // X/Y share one centre button
    bool ABCShown() const;

private:
    void MultiplierClicked(int mode);
    void Jog(const std::array<int, AxisCount>& directions, bool press);
    void StopAxes(std::initializer_list<int> axes, bool focusWindow);
    TEditKey SpeedKey(QKeyEvent& key);
    QToolButton* AddJogButton(QWidget* panel, const char* name, const char* text,
                              std::array<int, AxisCount> directions);

    int FMultiplier = 3;
    QLabel* FLabelInchMM;
    TClickLabel* FLabelSpeed;
    TButtonedEdit* FEditSpeed;
    std::array<TClickLabel*, 3> FImageOff{};
    std::array<QLabel*, 3> FImageOn{};
    QWidget* FPanelXYZ;
    QWidget* FPanelABC;
    QToolButton* FButtonCenter = nullptr;
    std::array<QToolButton*, AxisCount> FAxisCenter{};
};
