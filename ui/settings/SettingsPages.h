#pragma once
// The pages of the settings dialog that are built in their own units. The
// dialog (SettingsDialog.cpp) calls these factories once, when it is created,
// and puts each widget on its tab; it then drives the page through its
// ISettingsPage (SettingsPage.h).

#include <functional>

class QWidget;
class QScrollArea;
class QLineEdit;
class ISettingsPage;
class TFormSettings;

struct TSettingsPageParts
{
    QWidget* Widget = nullptr;  // owned by its parent
    ISettingsPage* Page = nullptr;  // usually the widget itself; null: nothing to load or store
};

// "Device controller" tab. Stores copy.Device whole and
// copy.General.AutoSelectDevice.
TSettingsPageParts CreateDevicePage(TFormSettings& form, QWidget* parent);
// "Input Ports" tab (the tree; the shell adds the "Hotkey settings" group below it).
TSettingsPageParts CreateInputPortsPage(TFormSettings& form, QWidget* parent);
// "Output Ports" tab.
TSettingsPageParts CreateOutputPortsPage(TFormSettings& form, QWidget* parent);
// "Tools" tab.
TSettingsPageParts CreateToolsPage(TFormSettings& form, QWidget* parent);
// The four port rows of the spindle page (spindle on, clockwise,
// counter-clockwise, cooling), bound to the output tree's rows.
TSettingsPageParts CreateSpindlePortRows(TFormSettings& form, QWidget* parent);

// The axis calibration dialog (AxisCalibrationDialog.h) for an axis, shown
// modally: reads the pulses box and, on Apply, fills it with the computed
// pulses per mm. The parent is where it is centred when there is no main window.
void ShowCalibrateAxis(QWidget* parent, int axis, QLineEdit& pulses);

// The wheel over a page's scroll box (the axes and machine-size pages) moves
// it by the desktop's usual step: its wheel lines of one row each. Number
// boxes without the focus pass the wheel on to the page.
void InstallWheelStep(QScrollArea& scrollBox);
