#pragma once
// The spindle frame (`FrameSpindleCNC`): spindle and coolant on and off,
// the spindle speed as a vertical bar and in rpm, set by a click on the bar,
// by +/- 10 % or by typing rpm. The speed is the machine layer's spindle
// value 0..50000, where 50000 stands for the maximum speed of the settings.

#include <QFrame>
#include <QProgressBar>

class QKeyEvent;
class QLabel;
class QToolButton;
class TButtonedEdit;
class TClickLabel;
enum class TEditKey;

// The rpm shown for a spindle value: value x (maximum / 50000), to the
// nearest whole number.
long long SpindleRpmText(int value, int maximumRpm);
// The spindle value of a click on the bar, y pixels from its top of a bar
// `height` pixels high (0 for a bar without height).
int SpindleValueAtBar(int y, int height);
// The spindle value the editor sets for the typed text: a whole number of
// rpm (else the current speed), at most the maximum, not below 0.
int TypedSpindleValue(const QString& text, int currentValue, int maximumRpm);

// The vertical speed bar; a click sets the speed.
class TSpindleBar final : public QProgressBar
{
    Q_OBJECT

public:
    explicit TSpindleBar(QWidget* parent);

signals:
    void clickedAt(int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TFrameSpindle final : public QFrame
{
    Q_OBJECT

public:
    explicit TFrameSpindle(QWidget* parent);

    void Refresh();
    void ProgressBarNowMouseDown(int y);
    void LabelSpeedClick();
    void ApplySpeedEditor();

    TButtonedEdit& SpeedEditor() const { return *FEditSpeed; }
    TSpindleBar& Bar() const { return *FBar; }
    QString SpeedText() const;
    QToolButton* Button(const QString& objectName) const;

private:
    TEditKey SpeedKey(QKeyEvent& key);

    TClickLabel* FLabelSpeed;
    TButtonedEdit* FEditSpeed;
    TSpindleBar* FBar;
    QToolButton* FButtonPlus;
    QToolButton* FButtonMinus;
    QToolButton* FButtonSpindleOn;
    QToolButton* FButtonSpindleOff;
    QToolButton* FButtonCoolingOn;
    QToolButton* FButtonCoolingOff;
};
