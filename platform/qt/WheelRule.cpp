#include "platform/qt/WheelRule.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// A box that would take the focus from the wheel takes it from a click and
// the keyboard only.
void NoFocusFromTheWheel(QWidget& box)
{
    if ((box.focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        box.setFocusPolicy(Qt::StrongFocus);
}

class TWheelRuleFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel && event->type() != QEvent::Polish)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!IsWheelRuleBox(*widget))
            return false;
        if (event->type() == QEvent::Polish) {
            NoFocusFromTheWheel(*widget);
            return false;
        }
        if (widget->hasFocus())
            return false;
        // Passed over: an ignored wheel event climbs on to the box's parents.
        event->ignore();
        return true;
    }
};

}  // namespace

bool IsWheelRuleBox(const QWidget& widget)
{
    return qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
        qobject_cast<const QComboBox*>(&widget) != nullptr;
}

void InstallWheelRule()
{
    static QPointer<TWheelRuleFilter> filter;
    if (filter != nullptr || qApp == nullptr)
        return;
    filter = new TWheelRuleFilter(qApp);
    qApp->installEventFilter(filter);
    for (QWidget* widget : QApplication::allWidgets())
        if (IsWheelRuleBox(*widget))
            NoFocusFromTheWheel(*widget);
}
