#pragma once
// The coordinate panel (`FrameCoordsCNC`) at the top of the main window's
// middle column: one row per enabled axis with its value in the shown
// coordinate system and unit, an editor for a new value, +/- one motor step,
// zero, and the axis' limit and home lamps; above the rows the choice of
// work or machine coordinates and of mm or inch; below them zero all, the
// go-to moves and the homing programs (machine/run/MacroMoves.h).
//
// The handwheel pendants ask, from the reader and status-poll threads,
// which system the panel shows and what it shows (PanelCoordSystem,
// PanelDisplayCoords). Those answers come from two atomics that the panel
// writes whenever its system or unit changes, and from the machine layer's
// positions, never from the panel's widgets.

#include <array>
#include <cstdint>
#include <functional>

#include <QFrame>
#include <QString>

#include "config/Settings.h"

class QLabel;
class QToolButton;
class QPushButton;
class TButtonedEdit;
class TClickLabel;
enum class TEditKey;
class QKeyEvent;

// The panel's answers for the pendants (any thread).
int PanelCoordSystem();
bool PanelDisplayCoords(std::array<double, AxisCount>& coords);

// Pulses per mm of the axis as the panel divides by them: 1 where the
// settings hold 0.
double PanelPulsesPerMm(int axis);

// The step count the value editor applies for the typed text: "," and "."
// both decimal points, 0 for a text that is not a number, x 25.4 in inch
// display. False when |value| x pulses per mm would not fit a step counter
// (the typed value is then ignored).
bool EditorTextToSteps(const QString& text, bool inch, double pulsesPerMm, int32_t& steps);
// The editor's "-" key: the text as a number (0 when it is not one),
// negated, in fixed notation with six decimals.
QString NegatedEditorText(const QString& text);

// One axis row (`TFrameCoord`), 35 pixels high.
class TFrameCoord final : public QWidget
{
    Q_OBJECT

public:
    TFrameCoord(int axis, QWidget* parent);

    void SetAxis(int axis);
    int Axis() const { return FAxis; }
    void SetUnits(bool inch);
    void SetCoordSystem(int system);
    void Refresh();
    void RefreshLamps();

    // The editor: opened by a click on the value.
    void LabelCoordClick();
    void ApplyEditor();
    bool EditorShown() const;
    TButtonedEdit& Editor() const { return *FEditor; }
    QString ValueText() const;
    bool LampShown(int lamp) const;  // 0 limit+, 1 home, 2 limit-

    void ActionUpExecute();
    void ActionDownExecute();
    void ActionZeroExecute();

    static constexpr int RowHeight = 35;

private:
    TEditKey EditorKey(QKeyEvent& key);
    void StepAxis(int delta, bool toZero);
    void ShowValueText(const QString& text);

    int FAxis = 0;
    bool FInch = false;
    int FSystem = 0;
    TClickLabel* FLabelCoord;
    int FFittedWidth = -1;  // the label width the value text was last fitted to
    TButtonedEdit* FEditor;
    QToolButton* FButtonZero;
    QToolButton* FButtonUp;
    QToolButton* FButtonDown;
    QLabel* FLabelLimitPlus;
    QLabel* FLabelHome;
    QLabel* FLabelLimitMinus;
};

class TFrameCoords final : public QFrame
{
    Q_OBJECT

public:
    explicit TFrameCoords(QWidget* parent);

    // Called after the operator switched between mm and inch.
    void SetUnitsChanged(std::function<void()> callback) { FUnitsChanged = std::move(callback); }

    void SetUnits(bool inch);
    void SetCoordSystem(int system);
    int GetCoordSystem() const { return FSystem; }
    // What the panel shows, X..C; all 0 and false when nothing is known.
    bool GetDisplayCoords(std::array<double, AxisCount>& coords) const;
    // Whether the panel shows inches (the settings' inch flag).
    bool InchDisplay() const;

    void Refresh();
    void RefreshLamps();
    void UpdateAxisSet();

    TFrameCoord& Row(int axis) const { return *FRows[static_cast<std::size_t>(axis)]; }

    void ActionZeroAllExecute();
    void ActionGotoZeroExecute();
    void ActionGotoX0Y0Execute();
    void ActionHomeAllExecute();
    void ActionHomeXYExecute();
    void ActionSafeZExecute();

private:
    std::function<void()> FUnitsChanged;
    int FSystem = 0;
    std::array<TFrameCoord*, AxisCount> FRows{};
    QWidget* FTopStrip;
    QWidget* FBottomStrip;
    TClickLabel* FImageWorkOn;
    TClickLabel* FImageWorkOff;
    TClickLabel* FImageMachineOn;
    TClickLabel* FImageMachineOff;
    TClickLabel* FImageInchOn;
    TClickLabel* FImageInchOff;
    TClickLabel* FImageMmOn;
    TClickLabel* FImageMmOff;
};
