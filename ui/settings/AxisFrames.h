#pragma once
// One row per axis on the "Axes settings" page (TFrameAxsis: pulses per mm,
// velocity, acceleration, inversions, backlash, slave axis, motor remapping)
// and on the "Machine size" page (TFrameAxsisSize: travel, soft limits,
// homing). Each frame is made for its axis index 0..5 and loads and stores
// that axis' rows of the working copy.
//
// Number boxes (TNumberEdit) and their arrows:
//   pulses, velocity, acceleration  +-1; a result (or a typed value on
//                                   leaving) of 0 or less or above 10,000,000
//                                   becomes 1; default 1 when no number
//   backlash                        +-0.1, no bounds; default 0
//   minimum, maximum                +-1, no bounds, "-" may be typed; default 0
//   safe distance, homing speeds    +-1, not below 0; defaults 0, 300, 100
//   home order                      +-1 within 1..6; default 1
// The machine-size values are stored rounded to six decimals (half away from
// zero, on the decimal form), so a value typed with up to six decimals is
// stored exactly as typed and survives any number of saves unchanged; the
// safe distance and the homing speeds are stored as absolute values.

#include <QWidget>

#include "ui/settings/SettingsPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QComboBox;
class TNumberEdit;

// The caption texts per axis.
QString AxisLetter(int axis);

class TFrameAxsis final : public QWidget, public ISettingsPage
{
    Q_OBJECT

public:
    TFrameAxsis(int axis, QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override;
    void StorePage(TSettingsCopy& copy) override;

    int Axis() const { return FAxis; }
    // Enables the row's controls after CheckBoxEnable, CheckBoxBacklash and
    // CheckBoxRemapMotor.
    void UpdateEnabledStates();

    QGroupBox& GroupBox() { return *FGroupBoxAxle; }
    QCheckBox& Enable() { return *FCheckBoxEnable; }
    TNumberEdit& Pulse() { return *FEditPulse; }
    TNumberEdit& Velocity() { return *FEditVelocity; }
    TNumberEdit& Accel() { return *FEditAccel; }
    QCheckBox& Dir() { return *FCheckBoxDir; }
    QCheckBox& Step() { return *FCheckBoxStep; }
    QCheckBox& BacklashOn() { return *FCheckBoxBacklash; }
    TNumberEdit& Backlash() { return *FEditBacklash; }
    QCheckBox& SlaveOn() { return *FCheckBoxSlave; }
    QComboBox& Slave() { return *FComboBoxSlave; }
    QCheckBox& RemapOn() { return *FCheckBoxRemapMotor; }
    QComboBox& Remap() { return *FComboBoxRemapMotor; }

private:
    void RebuildSlaveList(int32_t slaveIndex);

    int FAxis;
    QGroupBox* FGroupBoxAxle = nullptr;
    QCheckBox* FCheckBoxEnable = nullptr;
    TNumberEdit* FEditPulse = nullptr;
    TNumberEdit* FEditVelocity = nullptr;
    TNumberEdit* FEditAccel = nullptr;
    QCheckBox* FCheckBoxDir = nullptr;
    QCheckBox* FCheckBoxStep = nullptr;
    QCheckBox* FCheckBoxBacklash = nullptr;
    TNumberEdit* FEditBacklash = nullptr;
    QCheckBox* FCheckBoxSlave = nullptr;
    QComboBox* FComboBoxSlave = nullptr;
    QCheckBox* FCheckBoxRemapMotor = nullptr;
    QComboBox* FComboBoxRemapMotor = nullptr;
    QWidget* FImageCalibrate = nullptr;
};

class TFrameAxsisSize final : public QWidget, public ISettingsPage
{
    Q_OBJECT

public:
    TFrameAxsisSize(int axis, QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override;
    void StorePage(TSettingsCopy& copy) override;

    int Axis() const { return FAxis; }
    QGroupBox& GroupBoxSize() { return *FGroupBoxAxleSize; }
    QGroupBox& GroupBoxSoftLimit() { return *FGroupBoxSoftLimit; }
    QGroupBox& GroupBoxHome() { return *FGroupBoxHomeFunc; }
    TNumberEdit& Min() { return *FEditMin; }
    TNumberEdit& Max() { return *FEditMax; }
    TNumberEdit& Safe() { return *FEditSafe; }
    TNumberEdit& HomeSpeed() { return *FEditHomeSpeed; }
    TNumberEdit& HomeReturnSpeed() { return *FEditHomeReturnSpeed; }
    TNumberEdit& HomeOrder() { return *FLabelHomeOrder; }
    QCheckBox& LimitMin() { return *FCheckBoxLimitMin; }
    QCheckBox& LimitMax() { return *FCheckBoxLimitMax; }
    QCheckBox& HomeMin() { return *FCheckBoxUseHomeMin; }
    QCheckBox& HomeMax() { return *FCheckBoxUseHomeMax; }

private:
    int FAxis;
    QGroupBox* FGroupBoxAxleSize = nullptr;
    QGroupBox* FGroupBoxSoftLimit = nullptr;
    QGroupBox* FGroupBoxHomeFunc = nullptr;
    TNumberEdit* FEditMin = nullptr;
    TNumberEdit* FEditMax = nullptr;
    TNumberEdit* FEditSafe = nullptr;
    TNumberEdit* FEditHomeSpeed = nullptr;
    TNumberEdit* FEditHomeReturnSpeed = nullptr;
    TNumberEdit* FLabelHomeOrder = nullptr;
    QCheckBox* FCheckBoxLimitMin = nullptr;
    QCheckBox* FCheckBoxLimitMax = nullptr;
    QCheckBox* FCheckBoxUseHomeMin = nullptr;
    QCheckBox* FCheckBoxUseHomeMax = nullptr;
};
