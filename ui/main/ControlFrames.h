#pragma once
// The four control frames of the main window's middle column: coordinates,
// manual control (jog pad), spindle and tool zero. The main window calls
// them through the entry points below (status timer, settings applied, unit
// change, WM_CNC_ACTION). These are the frames' shells: each reserves its
// place and height in the column and keeps what the window hands it; the
// frames' own controls fill them.

#include <functional>

#include <QFrame>
#include <QString>

class QLineEdit;

// A shell frame: a titled box of a fixed height.
class TControlFrame : public QFrame
{
    Q_OBJECT

public:
    TControlFrame(const QString& objectName, const QString& title, int height, QWidget* parent);
};

// The coordinate panel (`FrameCoordsCNC`).
class TFrameCoords : public TControlFrame
{
    Q_OBJECT

public:
    explicit TFrameCoords(QWidget* parent);
    // Called after the operator switched between mm and inch.
    void SetUnitsChanged(std::function<void()> callback) { FUnitsChanged = std::move(callback); }
    void UpdateAxisSet() {}
    void Refresh() {}
    void RefreshLamps() {}
    // Whether the panel shows inches.
    bool InchDisplay() const { return FInchDisplay; }
    void SetInchDisplay(bool inches);

private:
    std::function<void()> FUnitsChanged;
    bool FInchDisplay = false;
};

// The manual control frame (`FrameMnCntrlCNC`).
class TFrameMnCntrl : public TControlFrame
{
    Q_OBJECT

public:
    explicit TFrameMnCntrl(QWidget* parent);
    void Refresh() {}
    void RefreshIndicators() {}
    // Shows step multiplier 1 (x1), 2 (x10) or 3 (x100).
    void ShowMultiplier(int multiplier) { FMultiplier = multiplier; }
    int ShownMultiplier() const { return FMultiplier; }

private:
    int FMultiplier = 1;
};

// The spindle frame (`FrameSpindleCNC`).
class TFrameSpindle : public TControlFrame
{
    Q_OBJECT

public:
    explicit TFrameSpindle(QWidget* parent);
    void Refresh() {}
};

// The tool-zero frame (`FrameToolZeroCNC`) with its sensor-height box.
class TFrameToolZero : public TControlFrame
{
    Q_OBJECT

public:
    explicit TFrameToolZero(QWidget* parent);
    void RefreshButtons() {}
    void LoadHeight() {}
    void ConvertHeightText() {}
    QString HeightText() const;
    void SetHeightText(const QString& text);

private:
    QLineEdit* FHeight;
};

// The sensor height in mm as the tool-zero frame's start takes it: the text
// as a number with "." or "," as decimal point (0 when it is not one), and
// with the inch display on, x 25.4 rounded to 6 decimals.
double ToolZeroHeightMm(const QString& text, bool inches);
