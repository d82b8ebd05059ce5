#include "platform/qt/ScreenRoom.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace {

// The frame of a window that is on screen; none for one that is not (or a
// platform that draws no frames).
QMargins ShownFrame(const QWidget& window)
{
    if (!window.isVisible())
        return {};
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

}  // namespace

QRect AvailableScreenArea(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins WindowFrameMargins(const QWidget& window, const QWidget* shown)
{
    if (window.isVisible())
        return ShownFrame(window);
    if (shown != nullptr && shown->isVisible())
        return ShownFrame(*shown);
    return {0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0};
}

QRect ClientRoom(const QWidget& window, const QWidget* shown)
{
    return AvailableScreenArea(window).marginsRemoved(WindowFrameMargins(window, shown));
}

void MoveOntoScreen(QWidget& window, const QWidget* shown)
{
    const QRect area = AvailableScreenArea(shown != nullptr ? *shown : window);
    // A window not shown yet is placed by its frame's corner (pos) and has
    // no frame of its own yet.
    QRect outer = window.isVisible() ? window.frameGeometry()
                                     : QRect(window.pos(), window.size().grownBy(WindowFrameMargins(window, shown)));
    if (area.contains(outer))
        return;  // where it is, or where the window manager will put it
    outer.moveRight(std::min(outer.right(), area.right()));
    outer.moveBottom(std::min(outer.bottom(), area.bottom()));
    outer.moveLeft(std::max(outer.left(), area.left()));
    outer.moveTop(std::max(outer.top(), area.top()));
    window.move(outer.topLeft());  // a window's position is that of its frame
}
