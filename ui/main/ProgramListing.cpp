// The program listing: row colouring, painting of the visible rows, the
// empty-list frame, the pause sign and the row hints.

#include "ui/main/ProgramListing.h"

#include <algorithm>
#include <array>

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QGuiApplication>
#include <QScrollBar>
#include <QToolButton>

namespace {

// The syntax colours: a word letter (compared with the lower-cased line),
// its colour, and whether the colour stays on for the text after it.
struct TLetterColor
{
    // Compared with each character of the lower-cased line, so an upper-case letter in the text
    // matches too while the drawn text keeps its own case.
    char Letter;
    TColorValue Color;
    // When true, the text after the letter keeps the letter's colour up to the next letter,
    // comment or end of line; when false, it goes back to the row's default colour.
    bool Keeps;
};

// The letters are all different, so the order of the entries does not change which one a character
// finds.
constexpr std::array<TLetterColor, 18> LetterColors = {{
    {'g', 0x9D005A, false},
    {'x', 0x0000FF, false},
    {'y', 0x00FF00, false},
    {'z', 0xFF0000, false},
    {'a', 0x000080, false},
    {'b', 0x008000, false},
    {'c', 0x800000, false},
    {'f', 0x0080FF, false},
    {'m', 0xFF008B, false},
    {'s', 0x0053FF, false},
    {'p', 0x00DFFF, false},
    {'i', 0x0000C6, false},
    {'j', 0x00C600, false},
    {'k', 0xC60000, false},
    {'r', 0x212121, false},
    {'n', 0xC4C4C4, true},
    {'t', 0x0080FF, false},
    {'o', 0x0080FF, true},
}};

// Linear search over the table; returns a pointer into the static table, which lives as long as
// the program, or nullptr for any character that is not one of the letters, such as digits, signs
// and spaces.
const TLetterColor* FindLetter(QChar lower)
{
    for (const TLetterColor& entry : LetterColors)
        if (lower == QLatin1Char(entry.Letter))
            return &entry;
    return nullptr;
}

// The sign over a paused listing: ARGB (33, 88, 88, 88).
const QColor OverlayColor(88, 88, 88, 33);
// Width of the pen for the pause sign's frame and bars; the word under them is drawn with a pen of
// default width.
constexpr int PausedPenWidth = 13;

// Only the size is changed, and it is always 10 points, so the rows, the hint and the hint's width
// measurement all use the same metrics.
QFont ListingFont(const QFont& base)
{
    QFont font = base;  // the desktop's default family
    font.setPointSize(10);
    return font;
}

// The picture of the empty list: a tray with an arrow pointing into it.
QPixmap DropHerePicture()
{
    // Drawn into a transparent 96 x 80 pixmap: the open tray first, then the arrow's shaft and its
    // head, which meet at (48, 52) inside the tray.
    QPixmap picture(96, 80);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor gray(160, 160, 160);
    painter.setPen(QPen(gray, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygon({QPoint(8, 44), QPoint(8, 72), QPoint(88, 72), QPoint(88, 44)}));
    painter.drawLine(48, 6, 48, 52);
    painter.drawPolyline(QPolygon({QPoint(32, 36), QPoint(48, 52), QPoint(64, 36)}));
    return picture;
}

}  // namespace

// The hint of a row: the source line drawn as the row draws it, on a light
// gray ground, one row high and 300 pixels wide.
class TListingHint final : public QWidget
{
public:
    // The tool-tip window flag makes the hint a frameless top-level window, so it is placed in
    // screen coordinates and can reach past the listing's edges.
    explicit TListingHint(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("ListingHint"));
        setFixedSize(ListingHintWidth, ListingRowHeight);
    }

    // The hint is resized to the whole line before it is shown and moved 12 pixels right of and 16
    // pixels below the pointer; update() repaints it with the new spans even when it was already
    // visible.
    void ShowRow(int row, const std::string& line, const QPoint& globalAt)
    {
        FRow = row;
        // On the hint's own ground the row's plain text colour is used: the
        // focused row's light text would not show on it.
        FSpans = ColourSourceLine(row, line, false);
        // Wide enough for the whole line as a row shows it (its first
        // thousand characters), at least the usual width, at most the screen's.
        const QFontMetrics metrics(ListingFont(font()));
        // The width starts with the left and right margins and adds each span's advance in the
        // listing font, including the row number prefix and any cut sign.
        int width = HintMargin * 2;
        for (const TListingSpan& span : FSpans)
            width += metrics.horizontalAdvance(span.Text);
        // The width is capped at the available width of the screen under the pointer, if a screen
        // is found there.
        int widest = ListingHintMaxWidth;
        if (const QScreen* screen = QGuiApplication::screenAt(globalAt))
            widest = std::min(widest, screen->availableGeometry().width());
        // The upper bound is raised to at least the usual width so that std::clamp never gets a
        // lower bound above its upper one; on a screen narrower than the usual width the hint
        // stays at the usual width.
        setFixedSize(std::clamp(width, ListingHintWidth, std::max(widest, ListingHintWidth)), ListingRowHeight);
        move(globalAt + QPoint(12, 16));
        show();
        update();
    }
    // Returns -1 while the hidden hint still remembers its last row, so a hidden hint never
    // matches a row under the mouse.
    int Row() const { return isVisible() ? FRow : -1; }
    // The line's text as drawn, for the tests of the hint's width.
    const std::vector<TListingSpan>& Spans() const { return FSpans; }
    static constexpr int HintMargin = 2;

protected:
    // Ground first, then the spans from the left margin, clipped by nothing but the hint's own
    // window.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ToQColor(ListingHintColor));
        painter.setFont(ListingFont(font()));
        DrawListingSpans(painter, FSpans, rect().adjusted(HintMargin, 0, 0, 0));
    }

private:
    int FRow = -1;
    std::vector<TListingSpan> FSpans;
};

// ---- colouring ------------------------------------------------------------------------

QString ListingLineText(const std::string& line, bool* cut)
{
    // Cleared first so the flag is false on every path that returns the whole line.
    if (cut != nullptr)
        *cut = false;
    // A line of at most the limit in bytes has at most the limit in characters, so it needs no
    // cut.
    if (line.size() <= ListingMaxLineChars)
        return QString::fromUtf8(line.data(), qsizetype(line.size()));
    // Every character takes at most four bytes; the cut falls before a
    // character's first byte so that no half character is decoded.
    std::size_t bytes = std::min(line.size(), std::size_t(ListingMaxLineChars) * 4);
    // A byte of the form 10xxxxxx continues a character; stepping back over such bytes puts the
    // cut on the first byte of a character.
    while (bytes > 0 && bytes < line.size() && (static_cast<unsigned char>(line[bytes]) & 0xC0) == 0x80)
        --bytes;
    QString text = QString::fromUtf8(line.data(), qsizetype(bytes));
    bool shortened = bytes < line.size();
    // Mostly one-byte text decodes to more characters than the limit (up to four times as many),
    // so the decoded text is cut again to exactly the limit.
    if (text.size() > qsizetype(ListingMaxLineChars)) {
        text.truncate(ListingMaxLineChars);
        shortened = true;
    }
    if (cut != nullptr)
        *cut = shortened;
    return text;
}

std::vector<TListingSpan> ColourSourceLine(int row, const std::string& line, bool focused)
{
    std::vector<TListingSpan> spans;
    // Empty pieces are dropped, so no span ever has empty text.
    auto add = [&spans](const QString& text, TColorValue color) {
        if (!text.isEmpty())
            spans.push_back({text, color});
    };
    // The row number is one-based and added in unsigned arithmetic: row 0 gives "1: ", and row
    // INT_MAX gives 2147483648 instead of overflowing.
    add(QString::number(static_cast<unsigned>(row) + 1u) + QStringLiteral(": "), ListingPrefixColor);

    bool cut = false;
    const QString text = ListingLineText(line, &cut);
    const QString lower = text.toLower();
    // The focused row is drawn on the selection colour, so its plain text uses a separate colour.
    const TColorValue defaultColor = focused ? ListingFocusedTextColor : ListingTextColor;
    TColorValue current = defaultColor;
    QString run;
    qsizetype i = 0;
    // Each letter becomes a one-character span of its own colour. Plain characters gather in a run
    // that is flushed in the current colour at the next letter, comment or end.
    while (i < text.size()) {
        const QChar c = lower.at(i);
        // Example: "N10 X5" gives the N in its colour, then "10 " in the same colour because that
        // letter keeps it, then the X in its colour, then "5" in the default colour.
        if (const TLetterColor* letter = FindLetter(c)) {
            add(run, current);
            add(text.mid(i, 1), letter->Color);
            run.clear();
            current = letter->Keeps ? letter->Color : defaultColor;
            ++i;
        } else if (c == QLatin1Char('%') || c == QLatin1Char(';')) {
            add(run, current);
            run.clear();
            add(text.mid(i), ListingGrayTextColor);
            if (cut)
                add(ListingCutSign, ListingGrayTextColor);
            return spans;
        } else if (c == QLatin1Char('(')) {
            // The comment closes at the first ')' after it, looked for only
            // when at least two characters follow the '('; else it runs to the end.
            qsizetype end = text.size();
            // Example: for "(ab)X1" the ')' is found at index 3, so "(ab)" is gray and the
            // colouring goes on at X; for "(X" the comment takes the whole rest.
            if (text.size() - i - 1 >= 2) {
                const qsizetype close = text.indexOf(QLatin1Char(')'), i + 1);
                if (close >= 0)
                    end = close + 1;
            }
            add(run, current);
            run.clear();
            add(text.mid(i, end - i), ListingGrayTextColor);
            i = end;
        } else {
            run += text.at(i);
            ++i;
        }
    }
    // The last run is flushed, and the cut sign goes after it when the text was shortened.
    add(run, current);
    if (cut)
        add(ListingCutSign, ListingGrayTextColor);
    return spans;
}

// Spans are drawn one after another on a single baseline, each in its own pen colour.
void DrawListingSpans(QPainter& painter, const std::vector<TListingSpan>& spans, const QRect& cell)
{
    const QFontMetrics metrics = painter.fontMetrics();
    // The text stands at the top of the cell, centred in the row's height.
    const int baseline = cell.top() + (ListingRowHeight - metrics.height()) / 2 + metrics.ascent();
    // Once a span starts past the cell's right edge, the spans after it are not drawn; a span that
    // starts inside may still run past the edge.
    int x = cell.left();
    for (const TListingSpan& span : spans) {
        if (x > cell.right())
            break;
        painter.setPen(ToQColor(span.Color));
        painter.drawText(x, baseline, span.Text);
        x += metrics.horizontalAdvance(span.Text);
    }
}

// ---- the list ---------------------------------------------------------------------------

TProgramListing::TProgramListing(const std::vector<std::string>& lines, QWidget* parent)
    : QAbstractScrollArea(parent), FLines(&lines)
{
    // The widget keeps a pointer to the caller's vector, so that vector must outlive the listing
    // or be replaced through SetLines.
    setObjectName(QStringLiteral("VirtualStringTreeGCode"));
    setFont(ListingFont(font()));
    setFocusPolicy(Qt::StrongFocus);
    // Rows are never scrolled sideways: long lines run past the right edge, and the hint shows
    // them whole.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::StyledPanel);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(palette);
    viewport()->setBackgroundRole(QPalette::Base);
    // Mouse tracking lets mouseMoveEvent hide the hint when the pointer moves to another row
    // without a button held.
    viewport()->setMouseTracking(true);
    // The vertical scroll bar counts rows, not pixels: its value is the index of the top row and
    // one step moves one row.
    verticalScrollBar()->setSingleStep(1);

    // Panel for the buttons shown on the empty list; AddOpenPicture fills it and
    // PlaceLinesOpenPanel keeps it placed.
    FPanelLinesOpen = new QWidget(this);
    FPanelLinesOpen->setObjectName(QStringLiteral("PanelLinesOpen"));
    auto* layout = new QHBoxLayout(FPanelLinesOpen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    FHint = new TListingHint(this);
    FHint->hide();
    UpdateScrollRange();
}

TProgramListing::~TProgramListing() = default;

// Each call appends one button with a 40 x 40 icon and its text under it; the panel is resized and
// centred again so it stays centred for any number of buttons.
QToolButton* TProgramListing::AddOpenPicture(const QString& objectName, const QString& text, const QIcon& icon,
                                             std::function<void()> command)
{
    auto* button = new QToolButton(FPanelLinesOpen);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(text);
    button->setIcon(icon);
    button->setIconSize(QSize(40, 40));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // The command is moved into the slot and called only when it is not empty, so an empty
    // function gives a button that does nothing.
    connect(button, &QToolButton::clicked, this, [command = std::move(command)] {
        if (command)
            command();
    });
    FPanelLinesOpen->layout()->addWidget(button);
    FPanelLinesOpen->adjustSize();
    PlaceLinesOpenPanel();
    return button;
}

// The row count is set to zero before the pointer changes, so no paint reads the new vector with
// the old count; ResetRows must be called afterwards for any rows to show.
void TProgramListing::SetLines(const std::vector<std::string>& lines)
{
    ResetRows(0);
    FLines = &lines;
}

// A negative count is taken as zero. The focus, the hint and the scroll position are all reset,
// and the empty-list panel is shown only when there are no rows.
void TProgramListing::ResetRows(int rowCount)
{
    FRowCount = std::max(rowCount, 0);
    const bool hadFocus = FFocusedRow >= 0;
    FFocusedRow = -1;
    FHint->hide();
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    FPanelLinesOpen->setVisible(FRowCount == 0);
    PlaceLinesOpenPanel();
    viewport()->update();
    // The signal is only sent when a row was focused before, so resetting an unfocused list sends
    // nothing.
    if (hadFocus)
        emit FocusedRowChanged(-1);
}

void TProgramListing::SetFocusedRow(int row)
{
    // Any row outside 0 to FRowCount - 1 becomes -1, which removes the focus.
    if (row < 0 || row >= FRowCount)
        row = -1;
    if (row >= 0) {
        // Scrolled into view: as little as needed.
        const int top = TopRow();
        const int fullRows = std::max(1, viewport()->height() / ListingRowHeight);
        // Example: with the top row 10 and 20 full rows in view, row 35 sets the top to 16, so row
        // 35 becomes the last full row; row 5 sets the top to 5.
        if (row < top)
            verticalScrollBar()->setValue(row);
        else if (row >= top + fullRows)
            verticalScrollBar()->setValue(row - fullRows + 1);
    }
    // Scrolling happens even when the row is already focused; the repaint and the signal happen
    // only on a change.
    if (row == FFocusedRow)
        return;
    FFocusedRow = row;
    viewport()->update();
    emit FocusedRowChanged(row);
}

int TProgramListing::TopRow() const { return verticalScrollBar()->value(); }

int TProgramListing::VisibleRowCount() const
{
    // One more than the rows that fit fully, for the partly shown row at the bottom, but never
    // more than the rows left below the top.
    return std::min(FRowCount - TopRow(), viewport()->height() / ListingRowHeight + 1);
}

void TProgramListing::SetPausedShown(bool paused)
{
    if (paused == FPausedShown)
        return;
    FPausedShown = paused;
    viewport()->update();
}

// Example: with rows 20 pixels high and the top row 3, y = 45 gives row 5. The sum is formed in
// long long so it cannot overflow; a y below the last row gives -1.
int TProgramListing::RowAt(int y) const
{
    if (y < 0)
        return -1;
    const long long row = static_cast<long long>(TopRow()) + y / ListingRowHeight;
    return row < FRowCount ? static_cast<int>(row) : -1;
}

// The range ends where the last row stands at the bottom of a full page: 100 rows with 25 full
// rows in view allow tops 0 to 75. The page step also sets how far PageUp and PageDown in the
// scroll bar move.
void TProgramListing::UpdateScrollRange()
{
    const int fullRows = std::max(1, viewport()->height() / ListingRowHeight);
    verticalScrollBar()->setPageStep(fullRows);
    verticalScrollBar()->setRange(0, std::max(0, FRowCount - fullRows));
}

// Uses the whole widget's size, the same frame as DrawEmptyFrame: the panel's bottom is 25 pixels
// above the widget's bottom, 10 pixels inside the dashed frame, whose bottom edge is at h - 15.
void TProgramListing::PlaceLinesOpenPanel()
{
    // The pictures stand at the bottom of the drop frame, centred.
    const int h = height();
    const int w = width();
    const QSize size = FPanelLinesOpen->sizeHint();
    FPanelLinesOpen->setGeometry((w - size.width()) / 2, (h - 25) - size.height(), size.width(), size.height());
}

// The number of full rows depends on the viewport's height, so the scroll range and page step are
// recomputed, and the panel is centred again for the new size.
void TProgramListing::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    PlaceLinesOpenPanel();
}

// No pixels are moved: the whole viewport is repainted from the new top row. The hint is hidden
// because another row now lies under it.
void TProgramListing::scrollContentsBy(int, int)
{
    FHint->hide();
    viewport()->update();
}

// ---- painting ---------------------------------------------------------------------------

void TProgramListing::paintEvent(QPaintEvent*)
{
    // Rows are drawn from the scroll bar's value, one row height each, starting at the viewport's
    // top.
    QPainter painter(viewport());
    const int width = viewport()->width();
    const int rows = std::max(0, VisibleRowCount());
    const int top = TopRow();
    for (int i = 0; i < rows; ++i) {
        const int row = top + i;
        const QRect cell(0, i * ListingRowHeight, width, ListingRowHeight);
        const bool focused = row == FFocusedRow;
        if (focused)
            painter.fillRect(cell, ToQColor(ListingSelectionColor));
        painter.setPen(ToQColor(ListingGridColor));
        // A grid line along each row's bottom pixel row separates it from the next.
        painter.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        DrawRow(painter, row, cell, focused);
    }
    // The empty-list frame and the pause sign are never drawn together; with no rows the frame
    // wins even while paused.
    if (FRowCount == 0)
        DrawEmptyFrame(painter);
    else if (FPausedShown)
        DrawPausedSign(painter);
}

// FRowCount may exceed the vector's size; such rows draw only their number, since they are
// coloured from an empty line. The static empty string gives the reference something to point at.
void TProgramListing::DrawRow(QPainter& painter, int row, const QRect& cell, bool focused) const
{
    static const std::string noLine;
    const std::string& line =
        static_cast<std::size_t>(row) < FLines->size() ? (*FLines)[static_cast<std::size_t>(row)] : noLine;
    DrawListingSpans(painter, ColourSourceLine(row, line, focused), cell.adjusted(4, 0, 0, 0));
}

// The dashed rectangle starts 10 pixels from the top and left and ends 15 pixels from the right
// and bottom, with dashes and gaps of 8.
void TProgramListing::DrawEmptyFrame(QPainter& painter) const
{
    const int w = width();
    const int h = height();
    QPen pen(OverlayColor, 1);
    pen.setDashPattern({8, 8});
    pen.setCapStyle(Qt::FlatCap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(10, 10, w - 25, h - 25));

    // The picture is built once, on the first paint of an empty list.
    static const QPixmap picture = DropHerePicture();
    const int panelTop = FPanelLinesOpen->y();
    const int x = (w - 5 - picture.width()) / 2;
    // Reads the panel's current position, so it relies on PlaceLinesOpenPanel having run; the
    // picture is centred between y = 20 and the panel's top.
    const int y = (panelTop - picture.height() + 20) / 2;
    painter.drawPixmap(x, y, picture);
}

// The painter's state is saved and restored because this changes its pen, font and render hints.
void TProgramListing::DrawPausedSign(QPainter& painter) const
{
    const int cx = width() / 2;
    const int cy = height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPen pen(OverlayColor, PausedPenWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    // A rounded rectangle of four quarter arcs, corners of 23 x 23.
    QPainterPath frame;
    // Each arcTo also draws a straight line from the current point to the start of its arc, which
    // gives the straight edges; closeSubpath adds the left edge. The frame spans 112 x 112 pixels,
    // from cx - 61 to cx + 51 and from cy - 70 to cy + 42.
    frame.arcMoveTo(QRectF(cx - 61, cy - 70, 23, 23), 180);
    frame.arcTo(QRectF(cx - 61, cy - 70, 23, 23), 180, -90);
    frame.arcTo(QRectF(cx + 28, cy - 70, 23, 23), 90, -90);
    frame.arcTo(QRectF(cx + 28, cy + 19, 23, 23), 0, -90);
    frame.arcTo(QRectF(cx - 61, cy + 19, 23, 23), -90, -90);
    frame.closeSubpath();
    painter.drawPath(frame);
    // The two bars of the pause sign; one path so that they are blended once.
    QPainterPath bars;
    // Two 66-pixel bars, 32 pixels apart, inside the frame.
    bars.moveTo(cx - 21, cy - 47);
    bars.lineTo(cx - 21, cy + 19);
    bars.moveTo(cx + 11, cy - 47);
    bars.lineTo(cx + 11, cy + 19);
    painter.drawPath(bars);

    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(OverlayColor);
    // The word's box starts at the frame's bottom, cy + 42, and is centred under it.
    painter.drawText(QRect(cx - 84, cy + 42, 158, 48), Qt::AlignCenter, QStringLiteral("PAUSED"));
    painter.restore();
}

// ---- mouse, keys, hints -----------------------------------------------------------------

void TProgramListing::mousePressEvent(QMouseEvent* event)
{
    // Either button selects the row under the mouse (the right one before its menu).
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        // A press below the last row leaves the focus unchanged.
        const int row = RowAt(event->position().toPoint().y());
        if (row >= 0)
            SetFocusedRow(row);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TProgramListing::mouseMoveEvent(QMouseEvent* event)
{
    // The hint stays visible while the pointer moves within its own row.
    if (FHint->isVisible() && RowAt(event->position().toPoint().y()) != FHint->Row())
        FHint->hide();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TProgramListing::keyPressEvent(QKeyEvent* event)
{
    // With no rows every key goes to the base class.
    if (FRowCount == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int page = std::max(1, viewport()->height() / ListingRowHeight);
    // Without a focused row the moves count from the top row; Down then focuses the top row itself
    // instead of the one below it.
    const int from = FFocusedRow < 0 ? TopRow() : FFocusedRow;
    int to = from;
    switch (event->key()) {
    case Qt::Key_Up: to = from - 1; break;
    case Qt::Key_Down: to = FFocusedRow < 0 ? from : from + 1; break;
    case Qt::Key_PageUp: to = from - page; break;
    case Qt::Key_PageDown: to = from + page; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = FRowCount - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // Example: with 50 rows, row 48 focused and a page of 20, PageDown gives 68, which is clamped
    // to 49.
    SetFocusedRow(std::clamp(to, 0, FRowCount - 1));
    event->accept();
}

bool TProgramListing::viewportEvent(QEvent* event)
{
    // The tool-tip event is taken here and answered with the listing's own hint; returning true
    // keeps the standard tool tip from showing.
    if (event->type() == QEvent::ToolTip) {
        ShowHint(static_cast<QHelpEvent*>(event)->pos());
        return true;
    }
    if (event->type() == QEvent::Leave)
        FHint->hide();
    return QAbstractScrollArea::viewportEvent(event);
}

void TProgramListing::ShowHint(const QPoint& at)
{
    // A point below the last row hides any hint instead of showing one.
    const int row = RowAt(at.y());
    if (row < 0) {
        FHint->hide();
        return;
    }
    static const std::string noLine;
    const std::string& line =
        static_cast<std::size_t>(row) < FLines->size() ? (*FLines)[static_cast<std::size_t>(row)] : noLine;
    // The hint is a top-level window, so the point is mapped to screen coordinates.
    FHint->ShowRow(row, line, viewport()->mapToGlobal(at));
}
