// Placeholder of the "Input Ports" page until its own unit is part of the build:
// an empty page with nothing to load or store.

#include <QLabel>

#include "ui/settings/SettingsPages.h"

TSettingsPageParts CreateInputPortsPage(TFormSettings&, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("PlaceholderInputPorts"));
    return {label, nullptr};
}
