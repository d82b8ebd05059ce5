#pragma once
// The "Spindle" page: top speed and ramp, direction, the 0-10 V signal's
// multiplier and polarity, the speed signal as pulses on an axis output, and
// the four port rows of the spindle and coolant outputs (SettingsPages.h).
//
// Fix-ups when the page stores: an acceleration above the top speed becomes
// the top speed; a multiplier outside (0, 1] (or no number) becomes 1; a PWM
// frequency of 0 or less becomes 5000; no PWM axis chosen becomes axis 5.

#include <QWidget>

#include "ui/settings/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class TFormSettings;
class TNumberEdit;

class TSpindlePage final : public QWidget, public ISettingsPage
{
    Q_OBJECT

public:
    explicit TSpindlePage(TFormSettings& form, QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override;
    void StorePage(TSettingsCopy& copy) override;
    void EndEdit() override;
    void RepaintPins() override;

    TNumberEdit& SpindleSpeed() { return *FSpinEditSpindleSpeed; }
    TNumberEdit& SpindleAcc() { return *FSpinEditSpindleAcc; }
    TNumberEdit& Coefficient() { return *FEditSpindleCoefficient; }
    TNumberEdit& FreqPWM() { return *FSpinEditFreqPWM; }
    QComboBox& AxlePWM() { return *FComboBoxAxlePWM; }
    QCheckBox& UseAcc() { return *FCheckBoxSpindleUseAcc; }
    QCheckBox& InvertOutput() { return *FCheckBoxInvertOutput10V; }
    QCheckBox& UsePWM() { return *FCheckBoxUsePWM; }
    QRadioButton& CCW() { return *FRadioButtonCCW; }
    QRadioButton& CW() { return *FRadioButtonCW; }

    // The coefficient box lost the focus.
    void EditSpindleCoefficientExit();

private:
    void SpinEditSpindleSpeedChange();
    void SpinEditSpindleSpeedClick();

    TNumberEdit* FSpinEditSpindleSpeed = nullptr;
    TNumberEdit* FSpinEditSpindleAcc = nullptr;
    TNumberEdit* FEditSpindleCoefficient = nullptr;
    TNumberEdit* FSpinEditFreqPWM = nullptr;
    QComboBox* FComboBoxAxlePWM = nullptr;
    QCheckBox* FCheckBoxSpindleUseAcc = nullptr;
    QCheckBox* FCheckBoxInvertOutput10V = nullptr;
    QCheckBox* FCheckBoxUsePWM = nullptr;
    QRadioButton* FRadioButtonCCW = nullptr;
    QRadioButton* FRadioButtonCW = nullptr;
    ISettingsPage* FPortRows = nullptr;
};
