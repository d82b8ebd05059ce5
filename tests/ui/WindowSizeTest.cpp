// The window at its least size and at its default size, in mm and in
// inches: the middle column's frames (down to the jog pad) are on screen and
// every text the window shows fits its field. Each case leaves a screenshot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>

#include "MainWindowTestSupport.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/LogBox.h"
#include "ui/main/ProgramListing.h"

namespace {

using mainwintest::TMainWindowTest;

// Where a widget's text is cut: its name and what does not fit; empty when
// it fits.
QString CutText(QWidget& widget)
{
    const auto report = [&](const QString& text, int need, int have) {
        return QStringLiteral("%1 \"%2\": %3 px in %4")
            .arg(widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                               : widget.objectName(),
                 text)
            .arg(need)
            .arg(have);
    };
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        const QString text = label->text();
        if (text.isEmpty() || label->textFormat() == Qt::RichText)
            return {};
        const QRect room =
            label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->wordWrap()) {
            const int need = label->heightForWidth(label->width());
            return need > label->height() ? report(text, need, label->height()) : QString();
        }
        const int need = label->fontMetrics().horizontalAdvance(text);
        return need > room.width() ? report(text, need, room.width()) : QString();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        const QString text = edit->text();
        const QMargins margins = edit->textMargins();
        // The frame and Qt's own text margin of a line edit.
        const int room = edit->width() - margins.left() - margins.right() - 2 * 2 - 2 * 2;
        const int need = edit->fontMetrics().horizontalAdvance(text);
        return need > room ? report(text, need, room) : QString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        const QString text = button->text();
        if (text.isEmpty())
            return {};
        const int need = button->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&')));
        return need > button->width() ? report(text, need, button->width()) : QString();
    }
    if (auto* box = qobject_cast<QGroupBox*>(&widget)) {
        const int need = box->fontMetrics().horizontalAdvance(box->title());
        return need > box->width() ? report(box->title(), need, box->width()) : QString();
    }
    return {};
}

class WindowSizeTest : public TMainWindowTest
{
protected:
    // Every visible text of the window that does not fit.
    QStringList CutTexts()
    {
        QStringList cut;
        for (QWidget* widget : Window->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->window() != Window.get())
                continue;
            const QString text = CutText(*widget);
            if (!text.isEmpty())
                cut << text;
        }
        return cut;
    }

    // Whether the widget lies wholly inside the window.
    bool OnScreen(QWidget& widget)
    {
        const QRect inWindow(widget.mapTo(Window.get(), QPoint(0, 0)), widget.size());
        return Window->rect().contains(inWindow);
    }
};

TEST_F(WindowSizeTest, EveryTextFitsAtTheLeastAndTheDefaultSizeInMmAndInches)
{
    ASSERT_TRUE(CreateConnectedWindow());
    // Far from zero on every axis: the longest coordinate texts.
    const TAxisValues far = {-3199999, -3199999, -3199999, 0, 0, 0};
    TAxisValues values{};
    ASSERT_TRUE(mainwintest::WaitWithEvents([&] {
        if (GetCoordinates(values, csWork) && values == far)
            return true;
        SetCoordinates(far, csWork);
        return false;
    }));
    // A program of hours: the estimate's text is long.
    LoadProgram({"G21 G90", "G1 X200 F1", "G1 Y150 F1", "G1 X0 Y0 F1"});
    ASSERT_GT(Window->TotalTimeMs(), 3600000u);
    AddLogMessage("A line of the log longer than its column, as a board's or a converter's message may be: "
                  "/home/operator/programs/a-folder-with-a-long-name/part-0001.nc",
                  lkError, false);
    Window->TimerPosTimer();

    const struct
    {
        const char* Name;
        QSize Size;
        bool Inch;
    } cases[] = {
        {"least_mm", QSize(790, 430), false},
        {"least_inch", QSize(790, 430), true},
        {"default_mm", QSize(1100, 720), false},
        {"default_inch", QSize(1100, 720), true},
    };
    for (const auto& c : cases) {
        Window->FrameCoords().SetUnits(c.Inch);
        Window->resize(c.Size);
        QApplication::processEvents();
        Window->ArrangeFrames();
        Window->TimerPosTimer();
        QApplication::processEvents();
        // The least size takes what the middle column needs.
        EXPECT_GE(Window->height(), Window->minimumHeight()) << c.Name;
        EXPECT_TRUE(OnScreen(Window->FrameMnCntrl())) << c.Name;
        EXPECT_TRUE(OnScreen(Window->FrameCoords())) << c.Name;
        EXPECT_TRUE(OnScreen(Window->FrameToolZero()) || !Window->FrameToolZero().isVisible()) << c.Name;
        EXPECT_EQ(Window->LogBox().horizontalScrollBar()->maximum(), 0) << c.Name;
        EXPECT_EQ(CutTexts().join(QStringLiteral("; ")).toStdString(), "") << c.Name;
        mainwintest::SaveScreenshot(*Window, QStringLiteral("main_window_") + QString::fromLatin1(c.Name));
    }
    Window->FrameCoords().SetUnits(false);
}

// The lines of ink a picture of text shows, as the horizontal extent (left,
// right) of each, top to bottom; ink is any pixel unlike the top left one.
std::vector<std::pair<int, int>> InkLines(const QImage& picture)
{
    const QRgb paper = picture.pixel(0, 0);
    std::vector<std::pair<int, int>> lines;
    bool inLine = false;
    for (int y = 0; y < picture.height(); ++y) {
        int left = picture.width();
        int right = -1;
        for (int x = 0; x < picture.width(); ++x)
            if (std::abs(qGray(picture.pixel(x, y)) - qGray(paper)) > 60) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (right < 0) {
            inLine = false;
            continue;
        }
        if (!inLine)
            lines.emplace_back(left, right);
        lines.back() = {std::min(lines.back().first, left), std::max(lines.back().second, right)};
        inLine = true;
    }
    return lines;
}

// The estimate at the default width: a long one wraps between its parts,
// never between the milliseconds and their unit ("ms." alone on a line).
TEST_F(WindowSizeTest, TheEstimateWrapsBetweenItsPartsOnly)
{
    CreateWindow();
    Window->resize(1100, 720);
    const struct
    {
        const char* Name;
        std::vector<std::string> Lines;
    } programs[] = {
        {"minutes", {"G21 G90", "G1 X10 F1"}},
        {"an_hour", {"G21 G90", "G1 X100 F1"}},
        {"ten_hours", {"G21 G90", "G1 X200 F1", "G1 Y150 F1", "G1 X0 Y0 F1"}},
    };
    bool wrapped = false;
    for (const auto& program : programs) {
        SCOPED_TRACE(program.Name);
        LoadProgram(program.Lines);
        Window->TimerPosTimer();
        QApplication::processEvents();
        auto* label = Window->findChild<QLabel*>(QStringLiteral("LabelProcessTime"));
        ASSERT_NE(label, nullptr);
        const QString text = label->text();
        ASSERT_TRUE(text.endsWith(QStringLiteral(" ms."))) << text.toStdString();
        const std::vector<std::pair<int, int>> lines = InkLines(label->grab().toImage());
        ASSERT_FALSE(lines.empty()) << text.toStdString();
        wrapped = wrapped || lines.size() > 1;
        // The last line holds at least the milliseconds' number with its unit.
        const QString lastPart = text.mid(text.lastIndexOf(QLatin1Char(' '), text.size() - 5) + 1);
        const int lastInk = lines.back().second - lines.back().first + 1;
        EXPECT_GE(lastInk, label->fontMetrics().horizontalAdvance(lastPart) - label->fontMetrics().averageCharWidth())
            << "\"" << text.toStdString() << "\" ends in a line " << lastInk << " px wide";
        // Every line shows whole in the label.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text.toStdString();
        mainwintest::SaveScreenshot(*Window,
                                    QStringLiteral("main_window_estimate_") + QString::fromLatin1(program.Name));
    }
    EXPECT_TRUE(wrapped) << "no estimate was long enough to wrap";
}

// The hint of a row is as wide as the row's line (as far as a row shows it).
TEST_F(WindowSizeTest, TheRowHintShowsTheWholeLine)
{
    CreateWindow();
    const std::string longLine =
        "G1 X123.456 Y-78.9 Z-0.25 F1200 (finishing pass along the outer contour, second side)";
    LoadProgram({"G21 G90", longLine, "M30"});
    TProgramListing& listing = Window->Listing();
    const QPoint at(40, ListingRowHeight + ListingRowHeight / 2);
    QHelpEvent help(QEvent::ToolTip, at, listing.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(listing.viewport(), &help);
    auto* hint = listing.findChild<QWidget*>(QStringLiteral("ListingHint"));
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->isVisible());
    const QFontMetrics metrics(hint->font());
    int need = 0;
    for (const TListingSpan& span : ColourSourceLine(1, longLine, false))
        need += QFontMetrics(listing.font()).horizontalAdvance(span.Text);
    EXPECT_GT(need, ListingHintWidth);
    EXPECT_GE(hint->width(), need);
}

}  // namespace
