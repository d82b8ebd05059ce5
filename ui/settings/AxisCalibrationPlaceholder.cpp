// Placeholder of the axis calibration dialog until it is part of the build.

#include <QLineEdit>

#include "platform/qt/Prompter.h"
#include "ui/settings/SettingsPages.h"

void ShowAxisCalibration(QWidget* parent, int, QLineEdit&)
{
    ShowMessage(parent, QStringLiteral("The axis calibration is not part of this build yet."));
}
