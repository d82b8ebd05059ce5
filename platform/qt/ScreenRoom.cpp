#include "platform/qt/ScreenRoom.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>

namespace {

// The allowance for a frame not known yet, in logical pixels: a title bar of
// 32 px and borders of 4 px are more than the common desktops draw (20 to
// 30 px, 0 to 4 px), so a window fitted with them fits under any of them.
constexpr int AllowedTitleBar = 32;
constexpr int AllowedBorder = 4;
// A title bar holds the window's icon and up to three buttons (minimise,
// maximise, close), each about as wide as the bar is high, and some padding
// around the title.
constexpr int TitleBarIcons = 4;
constexpr int TitlePadding = 16;

// The frame the window manager drew around a shown window; none where it
// has not framed the window (yet), or draws no frames.
QMargins KnownFrame(const QWidget& window)
{
    if (!window.isVisible())
        return {};
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// Moves the window so that its outer rectangle (the client grown by the
// frame) lies inside the area, as far as it fits. A window not framed yet is
// placed by its frame's corner (its position) and has no frame of its own.
void MoveInside(QWidget& window, const QRect& area, const QMargins& frame)
{
    QRect outer =
        KnownFrame(window).isNull() ? QRect(window.pos(), window.size().grownBy(frame)) : window.frameGeometry();
    if (area.contains(outer))
        return;  // where it is, or where the window manager will put it
    outer.moveRight(std::min(outer.right(), area.right()));
    outer.moveBottom(std::min(outer.bottom(), area.bottom()));
    outer.moveLeft(std::max(outer.left(), area.left()));
    outer.moveTop(std::max(outer.top(), area.top()));
    window.move(outer.topLeft());  // a window's position is that of its frame
}

// Keeps one window inside its room (see KeepOnScreen).
class TScreenFit final : public QObject
{
public:
    explicit TScreenFit(QWidget& window) : QObject(&window), FWindow(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &FWindow || FFitting)
            return false;
        // A maximised, full-screen or minimised window is the window
        // manager's to place.
        if (FWindow.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
            return false;
        switch (event->type()) {
        case QEvent::Show: {
            // The size the window chose for itself; the room may bound it.
            FWanted = FWindow.size();
            FFittedFor = KnownFrame(FWindow);
            FAwaitingFrame = true;
            const QWidget* shown =
                FWindow.parentWidget() != nullptr ? FWindow.parentWidget()->window() : QApplication::activeWindow();
            Fit(WindowFrameMargins(FWindow, shown != &FWindow ? shown : nullptr));
            break;
        }
        case QEvent::Move:
        case QEvent::Resize: {
            // The window manager's frame is known once it has framed the
            // window: the room it leaves may differ from the one the window
            // was fitted to. Once per showing: later the operator sizes it.
            const QMargins frame = KnownFrame(FWindow);
            if (!FAwaitingFrame || frame.isNull())
                break;
            FAwaitingFrame = false;
            if (frame != FFittedFor)
                Fit(frame);
            break;
        }
        default: break;
        }
        return false;
    }

private:
    void Fit(const QMargins& frame)
    {
        const QRect area = AvailableScreenArea(FWindow);
        if (!area.isValid())
            return;
        const QSize room = area.marginsRemoved(frame).size();
        FFitting = true;
        const QSize least = FWindow.minimumSize();
        if (least.width() > room.width() || least.height() > room.height())
            FWindow.setMinimumSize(least.boundedTo(room));
        const QSize fitting = FWanted.boundedTo(room).expandedTo(FWindow.minimumSize());
        if (fitting != FWindow.size())
            FWindow.resize(fitting);
        MoveInside(FWindow, area, frame);
        FFitting = false;
    }

    QWidget& FWindow;
    QSize FWanted;
    QMargins FFittedFor;
    bool FAwaitingFrame = false;
    bool FFitting = false;
};

// Shows its part whole where the room allows: it asks for the part's size.
class TScrollingPart final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        const QWidget* part = widget();
        if (part == nullptr)
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return part->sizeHint().expandedTo(part->minimumSizeHint()) + QSize(frame, frame);
    }
};

}  // namespace

QRect AvailableScreenArea(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins FrameAllowance(const QWidget& window)
{
    const int title = std::max(AllowedTitleBar, window.style()->pixelMetric(QStyle::PM_TitleBarHeight));
    return {AllowedBorder, title, AllowedBorder, AllowedBorder};
}

QMargins WindowFrameMargins(const QWidget& window, const QWidget* shown)
{
    if (const QMargins own = KnownFrame(window); !own.isNull())
        return own;
    if (shown != nullptr)
        if (const QMargins other = KnownFrame(*shown); !other.isNull())
            return other;
    return FrameAllowance(window);
}

QRect ClientRoom(const QWidget& window, const QWidget* shown)
{
    return AvailableScreenArea(window).marginsRemoved(WindowFrameMargins(window, shown));
}

int TitleBarWidth(const QWidget& window, int titleHeight)
{
    QFont font = window.font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + TitleBarIcons * titleHeight + TitlePadding;
}

void MoveOntoScreen(QWidget& window, const QWidget* shown)
{
    MoveInside(window, AvailableScreenArea(shown != nullptr ? *shown : window), WindowFrameMargins(window, shown));
}

void KeepOnScreen(QWidget& window) { window.installEventFilter(new TScreenFit(window)); }

QScrollArea* ScrollingPart(QWidget* part, QWidget* parent)
{
    auto* area = new TScrollingPart(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(part);
    return area;
}
