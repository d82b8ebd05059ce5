#pragma once
// The room a window has on its screen: the screen's work area (the desktop's
// panels and docks left out) less the frame the window manager draws around
// the window (title bar and borders). Every window sizes and places itself
// within it, so that on a small screen (1024 x 600, 800 x 600, or a large one
// at twice the scale) no part of it lies off the screen.
//
// The frame is known only once the window manager has framed the shown
// window; until then a generous allowance stands for it (title bars run 20 to
// 30 px, borders up to 4 px). KeepOnScreen fits a window when it is shown,
// with the best frame known then, and once more as soon as the window
// manager's own frame is known.

#include <QMargins>
#include <QRect>
#include <QScrollArea>

class QWidget;

// The screen's work area for the window (in global coordinates).
QRect AvailableScreenArea(const QWidget& window);

// The allowance for a frame not known yet.
QMargins FrameAllowance(const QWidget& window);

// The window manager's frame around the window: its own once it has been
// framed, else that of `shown` (another window of the program already
// framed), else the allowance.
QMargins WindowFrameMargins(const QWidget& window, const QWidget* shown = nullptr);

// The largest client area (the window without its frame) that fits the room.
QRect ClientRoom(const QWidget& window, const QWidget* shown = nullptr);

// The width a window needs for its title to show whole in a title bar
// beside the bar's icon and buttons (with `titleHeight` the bar's height).
int TitleBarWidth(const QWidget& window, int titleHeight);

// Moves the window, frame and all, inside the screen's work area when it
// lies partly outside (its top left corner first, where the window is larger
// than the room); a window inside stays where it is.
void MoveOntoScreen(QWidget& window, const QWidget* shown = nullptr);

// The one rule of every window: each time it is shown, its least size and
// its size are bounded by its room (a window that fits keeps its own size),
// and it is moved onto the screen; once the window manager's frame is known
// (or changes) the window is fitted again to the room that frame leaves.
// The parts of a window that cannot shrink scroll (see ScrollingPart).
void KeepOnScreen(QWidget& window);

// A frameless scroll area around a part of a window that cannot shrink:
// where the room allows, it shows the part whole (it asks for the part's
// own size); where not, the part scrolls. The area takes the part.
QScrollArea* ScrollingPart(QWidget* part, QWidget* parent);
