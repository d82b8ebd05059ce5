// Placeholder of the "Device controller" page until its own unit is part of the build:
// an empty page with nothing to load or store.

#include <QLabel>

#include "ui/settings/SettingsPages.h"

TSettingsPageParts CreateDevicePage(TFormSettings&, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("PlaceholderDevice"));
    return {label, nullptr};
}
