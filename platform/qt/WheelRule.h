#pragma once
// The wheel over number and choice boxes, in every window of the program: a
// spin box (any QAbstractSpinBox, the settings' number boxes among them) or
// a combo box changes its value from the wheel only while it has the focus,
// which a click or the keyboard put there. Over any other such box the wheel
// goes on to what lies under it (the page scrolls), so turning the wheel to
// move down a page never changes a setting. Nor does the wheel give these
// boxes the focus, as Qt's own spin and combo boxes would take it.
//
// One application-wide event filter carries the rule for every box, the
// ones made before it was installed included. The main window and the
// settings window install it as they are built; a second call does nothing.

class QWidget;

void InstallWheelRule();

// Whether the box is one the rule covers (a spin box or a combo box).
bool IsWheelRuleBox(const QWidget& widget);
