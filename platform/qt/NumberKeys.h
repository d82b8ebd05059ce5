#pragma once
// What a number box takes from the keyboard, one rule for every box where the
// operator types a number (the settings dialog's number boxes, the tool
// frames, the main window's value editors, the converters' dialogs):
//   - a digit 0..9 goes in as it is;
//   - a point, or a comma (the decimal key of many keypads), goes in as a
//     point where the number may have a fraction;
//   - a minus goes in where the number may have a sign;
//   - every other character is dropped.
// Keys that type no character (arrows, Backspace, Delete, Enter, Escape,
// Tab) and shortcuts with Ctrl or Alt are not filtered: the box handles them.

#include <QChar>

class QKeyEvent;
class QLineEdit;

// What a number box may hold besides digits.
struct TNumberKeys
{
    bool Fraction = true;  // a decimal point
    bool Minus = true;  // a sign
};

// The character the box takes for a typed one, a null QChar when it drops it.
QChar FilterNumberKey(QChar typed, TNumberKeys keys);

// The character a key event types for the filter, or a null QChar for keys
// the box handles itself (no character, or a Ctrl or Alt shortcut).
QChar NumberKeyChar(const QKeyEvent& key);

// Filters the keys of a line edit that holds a number with a fraction and a
// sign. A minus puts the sign in front of the text, once, wherever the
// caret stands.
void InstallNumberKeyFilter(QLineEdit* edit);
