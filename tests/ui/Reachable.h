#pragma once
// Whether every control of a window can be reached: it is inside the window
// or, in a part that scrolls, shows whole once that part is scrolled to it.
// Shared by the small-screen and the desktop tests.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWidget>

namespace reachable {

// An item list shows as far as its first rows: it scrolls them itself.
inline const QSize ListGrip(60, 40);

inline QString Name(const QWidget& widget)
{
    return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

inline bool IsControl(const QWidget& widget)
{
    return qobject_cast<const QAbstractButton*>(&widget) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
        qobject_cast<const QComboBox*>(&widget) != nullptr ||
        (qobject_cast<const QLineEdit*>(&widget) != nullptr && !widget.parentWidget()->inherits("QAbstractSpinBox")) ||
        qobject_cast<const QAbstractItemView*>(&widget) != nullptr;
}

// The scroll areas around the widget inside the window, innermost first.
inline QList<QScrollArea*> ScrollAreasAround(QWidget& widget, QWidget& window)
{
    QList<QScrollArea*> areas;
    for (QWidget* w = widget.parentWidget(); w != nullptr && w != &window; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w);
            area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(&widget))
            areas << area;
    return areas;
}

inline QRect InWindow(QWidget& widget, QWidget& window)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// Scrolls the area so that the widget shows whole, as far as it fits.
// (QScrollArea::ensureWidgetVisible makes only a text field's cursor show.)
inline void ScrollTo(QScrollArea& area, QWidget& widget)
{
    const QRect rect(widget.mapTo(area.widget(), QPoint(0, 0)), widget.size());
    const QSize view = area.viewport()->size();
    const auto scroll = [](QScrollBar* bar, int low, int high, int span) {
        if (high > bar->value() + span)
            bar->setValue(high - span);
        if (low < bar->value())
            bar->setValue(low);
    };
    scroll(area.horizontalScrollBar(), rect.left(), rect.right() + 1, view.width());
    scroll(area.verticalScrollBar(), rect.top(), rect.bottom() + 1, view.height());
}

// Scrolls every part around the control to it and answers where it is not
// wholly shown (empty when it is): inside each scrolled part's view and
// inside the window.
inline QString Unreachable(QWidget& control, QWidget& window)
{
    const QList<QScrollArea*> areas = ScrollAreasAround(control, window);
    for (QScrollArea* area : areas)
        ScrollTo(*area, control);
    QApplication::processEvents();
    QRect shown = InWindow(control, window);
    if (qobject_cast<QAbstractItemView*>(&control) != nullptr)
        shown.setSize(shown.size().boundedTo(ListGrip));
    for (QScrollArea* area : areas)
        if (!InWindow(*area->viewport(), window).contains(shown))
            return Name(control) + QStringLiteral(" outside the view of ") + Name(*area);
    if (!window.rect().contains(shown))
        return Name(control) + QStringLiteral(" outside the window");
    return {};
}

// Every control on screen now (on the pages shown) that cannot be reached.
inline QStringList UnreachableControls(QWidget& window)
{
    QStringList lost;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!IsControl(*widget) || !widget->isVisibleTo(&window) || widget->window() != &window)
            continue;
        const QString where = Unreachable(*widget, window);
        if (!where.isEmpty())
            lost << where;
    }
    return lost;
}

// Every page of every tab widget of the window, in turn.
template <typename TCheck>
void ForEachPage(QWidget& window, TCheck check)
{
    const QList<QTabWidget*> tabWidgets = window.findChildren<QTabWidget*>();
    check(QString());
    for (QTabWidget* tabs : tabWidgets) {
        if (!tabs->isVisibleTo(&window))
            continue;
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QApplication::processEvents();
            check(tabs->tabText(tab));
        }
    }
}

// Scrolls every scrolled part of the window to its far end (right and bottom).
inline void ScrollToTheEnd(QWidget& window)
{
    for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
    QApplication::processEvents();
}

}  // namespace reachable
