#pragma once
// The room a window has on its screen: the screen's available area (the
// desktop's panels and docks left out) less the frame the window manager
// draws around the window (title bar and borders). Windows size and place
// themselves within it, so that on a small screen (1024 x 600, say) no part
// of them lies off the screen.

#include <QMargins>
#include <QRect>

class QWidget;

// The screen's available area for the window (in global coordinates).
QRect AvailableScreenArea(const QWidget& window);

// The window manager's frame around the window: its own once it has been
// shown with one, else that of `shown` (another window of the program
// already on screen), else a title bar of the style's height.
QMargins WindowFrameMargins(const QWidget& window, const QWidget* shown = nullptr);

// The largest client area (the window without its frame) that fits the room.
QRect ClientRoom(const QWidget& window, const QWidget* shown = nullptr);

// Moves the window, frame and all, inside the screen's available area when
// it lies partly outside (its top left corner first, where the window is
// larger than the screen); a window inside stays where it is.
void MoveOntoScreen(QWidget& window, const QWidget* shown = nullptr);
