// Placeholder of the "Tools" page until its own unit is part of the build:
// an empty page with nothing to load or store.

#include <QLabel>

#include "ui/settings/SettingsPages.h"

TSettingsPageParts CreateToolsPage(TFormSettings&, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("PlaceholderTools"));
    return {label, nullptr};
}
