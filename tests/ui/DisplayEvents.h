#pragma once
// Mouse clicks and wheel notches as the display system delivers them: marked
// as spontaneous, so that Qt treats them as the operator's (a click or a
// wheel turn gives the focus by the widget's focus policy, and an event no
// widget takes climbs from the widget under the pointer to its parents).

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

// Qt lets this one class mark an event as the display system's (QtTest
// does the same); the test binary does not use QtTest.
class QSpontaneKeyEvent
{
public:
    static void MarkSpontaneous(QEvent& event) { event.setSpontaneous(); }
};

namespace displayevents {

// Delivered straight to the widget: sendEvent would clear the mark.
inline void Deliver(QWidget& widget, QEvent& event)
{
    QSpontaneKeyEvent::MarkSpontaneous(event);
    QApplication::instance()->notify(&widget, &event);
}

// A left click (press and release) at a point of the widget.
inline void ClickAt(QWidget& widget, QPointF at)
{
    const QPointF global = widget.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    Deliver(widget, press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    Deliver(widget, release);
}

// A left click at the widget's middle.
inline void Click(QWidget& widget) { ClickAt(widget, QPointF(widget.width() / 2.0, widget.height() / 2.0)); }

// Notches of the wheel over the widget's middle (positive: up, away from the operator).
inline void Wheel(QWidget& widget, int notches)
{
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    const int step = notches < 0 ? -120 : 120;
    for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
        QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, step), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        Deliver(widget, wheel);
    }
}

}  // namespace displayevents
