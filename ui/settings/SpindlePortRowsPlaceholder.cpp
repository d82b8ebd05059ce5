// Placeholder of the spindle page's port rows until the port row frame is part
// of the build: nothing shown, nothing stored.

#include <QWidget>

#include "ui/settings/SettingsPages.h"

TSettingsPageParts CreateSpindlePortRows(TFormSettings&, QWidget* parent)
{
    auto* rows = new QWidget(parent);
    rows->setObjectName(QStringLiteral("PlaceholderSpindlePortRows"));
    return {rows, nullptr};
}
