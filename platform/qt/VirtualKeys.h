#pragma once
// Keys as the settings files store them: Windows virtual-key codes 0..255.
// One table turns Qt's keys into those codes (the main window's key hook,
// the settings dialog's key editor) and one names each code (the settings
// dialog's hot-key column). Letters and digits are their upper-case ASCII
// codes; punctuation keys are named after their place on a US keyboard
// (OEM_1 is "; :", OEM_3 is "` ~", OEM_4 "[ {", OEM_6 "] }" ...).

#include <Qt>

class QKeyEvent;

// The name of code mod 256: "ESCAPE", "A", "F5", "OEM_3"; "-" for a code without one.
const char* GetVirtualKeyName(int code);

// The virtual-key code of a Qt key; keypad digits and operators (with
// Qt::KeypadModifier) give the NUMPAD codes. 0 when the key has no code.
int VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);
int VirtualKeyFromEvent(const QKeyEvent& event);

// Hot-key modifier index 0..7 of Qt's modifiers: Shift 1, Ctrl 2, Alt 4.
int HotKeyModifierIndex(Qt::KeyboardModifiers modifiers);
