#pragma once
// A combo box that ignores the mouse wheel: turning the wheel over it never
// changes its selection, and the wheel does nothing there (it does not scroll
// the page either). The axis frames' slave and motor lists use it.

#include <QComboBox>
#include <QWheelEvent>

class TInComboBox final : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
};
