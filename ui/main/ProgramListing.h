#pragma once
// The program listing (`VirtualStringTreeGCode`) of the main window's left
// column: one row per line of the main program, a row's index being its
// line index.
//
// Nothing is kept per row. The listing holds a row count and a pointer to
// the program's Lines; painting fetches the text of the rows that are in
// view and colours it then, so a program of millions of lines is shown with
// one row-count assignment, and scrolling costs only the visible rows.
//
// A row's source line is drawn as "<number>: " in light gray, then the line
// with its G-code words coloured by letter (ColourSourceLine). When the list
// is empty it shows a dashed drop frame with a drop picture and the panel of
// three clickable pictures (open, edit, open last); while the main program's
// run is paused it shows a large "PAUSED" sign over the rows.

#include <functional>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QString>

#include "platform/qt/Colors.h"

class QToolButton;
class TListingHint;

// Colours of the listing, as colour values (0x00BBGGRR).
constexpr TColorValue ListingPrefixColor = 0xC4C4C4;
constexpr TColorValue ListingTextColor = 0x000000;
constexpr TColorValue ListingFocusedTextColor = 0xE4E4E4;
constexpr TColorValue ListingGrayTextColor = 0x808080;  // comments and the rest after ';' or '%'
constexpr TColorValue ListingSelectionColor = 0xEAC291;
constexpr TColorValue ListingGridColor = 0xF3F3F3;
constexpr TColorValue ListingHintColor = 0xF4F4F4;
constexpr int ListingRowHeight = 27;
constexpr int ListingHintWidth = 300;  // the least width of a row's hint
constexpr int ListingHintMaxWidth = 4000;

// A row shows at most this many characters of its line, followed by the cut
// sign when the line goes on: what is drawn costs the same for a line of a
// hundred megabytes as for one of a thousand characters.
constexpr std::size_t ListingMaxLineChars = 1000;
inline const QString ListingCutSign = QStringLiteral(" \u2026");

// The part of a line (UTF-8) a row shows: the whole line, or its first
// ListingMaxLineChars characters (cut set then).
QString ListingLineText(const std::string& line, bool* cut = nullptr);

// One piece of a drawn row: text in one colour.
struct TListingSpan
{
    QString Text;
    TColorValue Color = 0;

    bool operator==(const TListingSpan&) const = default;
};

// The pieces of row `row` holding `line` (UTF-8), in drawing order: the
// number prefix, then the line coloured by letter, comments and the rest
// after ';' or '%' gray. Pieces are never empty.
std::vector<TListingSpan> ColourSourceLine(int row, const std::string& line, bool focused);

class TProgramListing final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TProgramListing(const std::vector<std::string>& lines, QWidget* parent = nullptr);
    ~TProgramListing() override;

    // Shows rowCount rows (the program's LineCount); the focus is cleared
    // and the list scrolls to the top.
    void ResetRows(int rowCount);
    // The lines of a program that took the place of the old one; rows are
    // reset to none (ResetRows gives the new count).
    void SetLines(const std::vector<std::string>& lines);
    // The same lines, now held by another vector (a reloaded program took
    // them over): nothing on show changes.
    void MoveLines(const std::vector<std::string>& lines) { FLines = &lines; }
    int RowCount() const { return FRowCount; }
    // The focused (and selected) row, -1 when none.
    int FocusedRow() const { return FFocusedRow; }
    // Focuses and selects the row and scrolls it into view; -1 (or a row
    // outside the list) clears the focus.
    void SetFocusedRow(int row);
    // The first row in view and how many rows fit.
    int TopRow() const;
    int VisibleRowCount() const;

    // The "PAUSED" sign over the rows.
    void SetPausedShown(bool paused);
    bool PausedShown() const { return FPausedShown; }

    // The panel of the empty list (`PanelLinesOpen`) and its pictures: each
    // runs its command when clicked.
    QWidget* PanelLinesOpen() const { return FPanelLinesOpen; }
    QToolButton* AddOpenPicture(const QString& objectName, const QString& text, const QIcon& icon,
                                std::function<void()> command);

signals:
    // The focused row changed (by the operator, the run or the program); -1 none.
    void FocusedRowChanged(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollRange();
    void PlaceLinesOpenPanel();
    void DrawRow(QPainter& painter, int row, const QRect& cell, bool focused) const;
    void DrawEmptyFrame(QPainter& painter) const;
    void DrawPausedSign(QPainter& painter) const;
    int RowAt(int y) const;
    void ShowHint(const QPoint& at);

    const std::vector<std::string>* FLines;
    int FRowCount = 0;
    int FFocusedRow = -1;
    bool FPausedShown = false;
    QWidget* FPanelLinesOpen = nullptr;
    TListingHint* FHint = nullptr;
};

// Draws the pieces from x at the top of the cell, each in its colour; the
// listing's rows and its hints draw the same way.
void DrawListingSpans(QPainter& painter, const std::vector<TListingSpan>& spans, const QRect& cell);
