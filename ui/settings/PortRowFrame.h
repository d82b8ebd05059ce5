#pragma once
// A port row frame: one output function's port assignment with the live
// state of its pin. The spindle page holds four of them, for output
// functions 0 (spindle on), 1 (clockwise), 2 (counter-clockwise) and 3
// (cooling). Each is bound to that function's row of the output port tree
// (TOutputPortsPage::SetPortFrames), so frame and tree edit the same record.
//
// Filling the controls from the row (Bind, Refresh) writes nothing back;
// an operator's change writes the changed value into the row at once. The
// port box offers the dialog's one port range (PortTrees.h); a stored port
// outside it is shown clamped but stays in the row until the operator
// changes the port.

#include <QWidget>

#include "ui/settings/PortTrees.h"

class QCheckBox;
class QLabel;
class QSpinBox;

// The 18 x 18 state lamp.
class TPortLamp final : public QWidget
{
public:
    explicit TPortLamp(QWidget* parent);
    void SetActive(bool active);
    bool Active() const { return FActive; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FActive = false;
};

class TFrameIOPort final : public QWidget
{
    Q_OBJECT

public:
    // pins: null for the machine's.
    explicit TFrameIOPort(IPinSource* pins = nullptr, QWidget* parent = nullptr);

    // Shows the row (name and description of its output function, use flag,
    // port, invert flag); null unbinds.
    void Bind(TPortRowPtr row);
    // The same filling from the bound row (each time the spindle page shows).
    void Refresh();
    const TPortRowPtr& Row() const { return FRow; }

    // Reads the pin and repaints the lamp (the dialog's 200 ms tick while
    // the spindle page shows; the frame runs its own timer while visible).
    void UpdateLamp();
    bool LampActive() const;

    QLabel& NameLabel() { return *FName; }
    QCheckBox& UseBox() { return *FUse; }
    QSpinBox& PortBox() { return *FPort; }
    QCheckBox& InvertBox() { return *FInvert; }

signals:
    void RowChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Fill();
    void ApplyStyle();

    IPinSource& FPins;
    TPortRowPtr FRow;
    bool FLoading = false;
    QLabel* FName;
    QCheckBox* FUse;
    QSpinBox* FPort;
    QCheckBox* FInvert;
    TPortLamp* FLamp;
    class QTimer* FTimer;
};
