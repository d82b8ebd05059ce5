#pragma once
// The tool-zero frame (`FrameToolZeroCNC`): the height of the tool-length
// sensor, shown in mm or inches, and the start and stop of the tool-length
// measurement. The height is kept in the settings in mm.

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;

// The sensor height in mm for the height text: the text as a number ("."
// or "," as decimal point, 0 when it is not one), and with the inch display
// on, x 25.4 rounded to 6 decimals.
double ToolZeroHeightMm(const QString& text, bool inches);
// mm to the inch text and back as the frame converts them.
double InchesFromMm(double mm);
double MmFromInches(double inches);
// The height box's text: inches to 4 decimals, mm to 3 (what the box shows
// and the probe can tell), shortest form, so that a converted value such as
// 4.6 mm shows as 0.1811 and not 0.181102362.
QString HeightFieldText(double value, bool inches);

class TFrameToolZero final : public QFrame
{
    Q_OBJECT

public:
    explicit TFrameToolZero(QWidget* parent);

    void RefreshButtons();
    void LoadHeight();
    void StoreHeight();
    void ConvertHeightText();
    void ButtonToolZeroClick();
    void ButtonStopClick();
    // The arrows: +1 up, -1 down.
    void UpDownToolHeightChanging(int direction);

    QString HeightText() const;
    void SetHeightText(const QString& text);
    QString UnitText() const;
    QLineEdit& HeightEdit() const { return *FEditToolHeight; }
    QPushButton& FindButton() const { return *FButtonToolZero; }
    QPushButton& StopButton() const { return *FButtonStop; }

private:
    // Shows the height (mm) in the unit, rounded; remembers the exact value
    // so that switching units back and forth does not move it.
    void ShowHeight(double mm, bool inches);
    // The height in mm the box stands for: the remembered value while the
    // box shows what ShowHeight put there, else its text.
    double HeightMm(bool inches) const;

    bool FUpdating = false;
    double FShownMm = 0.0;
    QString FShownText;
    QLabel* FLabelInchMM;
    QLineEdit* FEditToolHeight;
    QToolButton* FUp;
    QToolButton* FDown;
    QPushButton* FButtonToolZero;
    QPushButton* FButtonStop;
};
