#pragma once
// A port row frame: one output function's port assignment with the live
// state of its pin. The spindle page holds four of them (TSpindlePortRows),
// for output functions 0 (spindle on), 1 (clockwise), 2 (counter-clockwise)
// and 3 (cooling). Each is bound to that function's row of the output port
// tree, so frame and tree edit the same record: the output page loads before
// the spindle page, and the rows bind when the spindle page loads.
//
// Filling the controls from the row (Bind, Refresh) writes nothing back;
// an operator's change writes the changed value into the row at once. The
// port box offers the dialog's one port range (PortTrees.h); a stored port
// outside it is shown clamped but stays in the row until the operator
// changes the port.

#include <QPointer>
#include <QWidget>
#include <array>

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
    // the spindle page shows).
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
};

// The spindle page's four frames, bound to the rows of output functions 0..3
// of the output page's tree at every load. The frames write into those rows;
// the output page stores them, so StorePage has nothing of its own to store.
class TSpindlePortRows final : public QWidget, public ISettingsPage
{
    Q_OBJECT

public:
    // source: the output page whose rows the frames edit; pins: null for the machine's.
    TSpindlePortRows(TOutputPortsPage* source, IPinSource* pins = nullptr, QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override;
    void StorePage(TSettingsCopy& copy) override {}
    void RepaintPins() override;

    static constexpr int FrameCount = 4;
    TFrameIOPort& Frame(int index) { return *FFrames[std::size_t(index)]; }

private:
    QPointer<TOutputPortsPage> FSource;
    std::array<TFrameIOPort*, FrameCount> FFrames{};
};
