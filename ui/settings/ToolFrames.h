#pragma once
// The small frames that edit the tool data: the move order of the six axes
// (TFrameToolCoordOrder), one tool position with its orders (TFrameToolCoord)
// and one tool of the table (TFrameTool). The frames keep no data between a
// load and a save: the controls hold the values.

#include <QGroupBox>
#include <QObject>
#include <QWidget>

#include <array>

#include "config/Settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The arrows of a coordinate or size edit: the text read as a float (0 when
// it is not a number) plus or minus 1, shown in the general float format.
void StepNumberEdit(QLineEdit& edit, bool up);

// Reads an edit as a float, keeping the old value when it is not a number.
double ReadNumberEdit(const QLineEdit& edit, double previous);

// An up/down arrow pair.
QWidget* MakeArrows(QWidget* parent, QToolButton*& up, QToolButton*& down);

class TFrameToolCoordOrder : public QGroupBox
{
public:
    explicit TFrameToolCoordOrder(QWidget* parent = nullptr);

    // index 0: the change order, 1: the park order.
    void Load(const TAxisPosition& position, int index);
    void Save(TAxisPosition& position) const;

    // One arrow click on an axis: wraps 0..6, "-" for 0.
    void StepAxis(int axis, bool up);

    QLabel* AxisLabel(int axis) const { return FLabels[static_cast<std::size_t>(axis)]; }
    QToolButton* UpButton(int axis) const { return FUp[static_cast<std::size_t>(axis)]; }
    QToolButton* DownButton(int axis) const { return FDown[static_cast<std::size_t>(axis)]; }

private:
    int FIndex = 0;
    std::array<QLabel*, AxisCount> FLabels{};
    std::array<QToolButton*, AxisCount> FUp{};
    std::array<QToolButton*, AxisCount> FDown{};
};

class TFrameToolCoord : public QWidget
{
public:
    explicit TFrameToolCoord(QWidget* parent = nullptr);

    void Load(const TAxisPosition& position);
    void Save(TAxisPosition& position) const;
    // Edit, arrows and picture of an axis are enabled exactly when its use
    // box is ticked.
    void UpdateAxisControls();
    void ShowCoordinates();
    void ShowOrder();

    QCheckBox* UseBox(int axis) const { return FUse[static_cast<std::size_t>(axis)]; }
    QLineEdit* Edit(int axis) const { return FEdits[static_cast<std::size_t>(axis)]; }
    QWidget* Arrows(int axis) const { return FArrows[static_cast<std::size_t>(axis)]; }
    QLabel* Picture(int axis) const { return FPictures[static_cast<std::size_t>(axis)]; }
    QToolButton* UpButton(int axis) const { return FUp[static_cast<std::size_t>(axis)]; }
    QToolButton* DownButton(int axis) const { return FDown[static_cast<std::size_t>(axis)]; }
    TFrameToolCoordOrder* ChangeOrder() const { return FOrderChange; }
    TFrameToolCoordOrder* ParkOrder() const { return FOrderPark; }
    QWidget* CoordPanel() const { return FPanelCoord; }
    QWidget* OrderPanel() const { return FPanelOrder; }
    QToolButton* ShowCoordButton() const { return FShowCoord; }
    QToolButton* ShowOrderButton() const { return FShowOrder; }

private:
    std::array<QCheckBox*, AxisCount> FUse{};
    std::array<QLabel*, AxisCount> FPictures{};
    std::array<QLineEdit*, AxisCount> FEdits{};
    std::array<QWidget*, AxisCount> FArrows{};
    std::array<QToolButton*, AxisCount> FUp{};
    std::array<QToolButton*, AxisCount> FDown{};
    QWidget* FPanelCoord = nullptr;
    QWidget* FPanelOrder = nullptr;
    QToolButton* FShowCoord = nullptr;
    QToolButton* FShowOrder = nullptr;
    TFrameToolCoordOrder* FOrderChange = nullptr;
    TFrameToolCoordOrder* FOrderPark = nullptr;
};

class TFrameTool : public QGroupBox
{
public:
    explicit TFrameTool(QWidget* parent = nullptr);

    void Load(const TToolRecord& tool, int number);
    void Save(TToolRecord& tool) const;

    QLabel* ToolLabel() const { return FLabelT; }
    QLineEdit* HeightEdit() const { return FEditHeight; }
    QLineEdit* WidthEdit() const { return FEditWidth; }
    QToolButton* HeightUp() const { return FHeightUp; }
    QToolButton* HeightDown() const { return FHeightDown; }
    QToolButton* WidthUp() const { return FWidthUp; }
    QToolButton* WidthDown() const { return FWidthDown; }
    TFrameToolCoord* Coords() const { return FCoords; }

private:
    QLabel* FLabelT = nullptr;
    QLineEdit* FEditHeight = nullptr;
    QLineEdit* FEditWidth = nullptr;
    QToolButton* FHeightUp = nullptr;
    QToolButton* FHeightDown = nullptr;
    QToolButton* FWidthUp = nullptr;
    QToolButton* FWidthDown = nullptr;
    TFrameToolCoord* FCoords = nullptr;
};
