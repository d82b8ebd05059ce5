// The program listing: the colours of a row, the focus, the empty-list
// frame and the pause sign (probed on grabs), a million rows, and the run
// times of the main window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QToolButton>

#include "QtTestApp.h"
#include "Screenshots.h"
#include "platform/Clock.h"
#include "gcode/GCodeProgram.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramListing.h"

namespace {

constexpr TColorValue Black = ListingTextColor;
constexpr TColorValue Prefix = ListingPrefixColor;
constexpr TColorValue Gray = ListingGrayTextColor;
constexpr TColorValue G = 0x9D005A;
constexpr TColorValue X = 0x0000FF;
constexpr TColorValue F = 0x0080FF;
constexpr TColorValue N = 0xC4C4C4;

std::vector<TListingSpan> Spans(std::initializer_list<std::pair<const char*, TColorValue>> pieces)
{
    std::vector<TListingSpan> spans;
    for (const auto& [text, color] : pieces)
        spans.push_back({QString::fromUtf8(text), color});
    return spans;
}

TEST(ProgramListing, RowColours)
{
    struct TCase
    {
        int Row;
        std::string Line;
        bool Focused;
        std::vector<TListingSpan> Expected;
    };
    const std::vector<TCase> cases = {
        {0, "G01 X10.5 (rough) F300", false,
         Spans({{"1: ", Prefix},
                {"G", G},
                {"01 ", Black},
                {"X", X},
                {"10.5 ", Black},
                {"(rough)", Gray},
                {" ", Black},
                {"F", F},
                {"300", Black}})},
        {9, "N10 G00", false, Spans({{"10: ", Prefix}, {"N", N}, {"10 ", N}, {"G", G}, {"00", Black}})},
        {0, "G1 ; feed X5", false, Spans({{"1: ", Prefix}, {"G", G}, {"1 ", Black}, {"; feed X5", Gray}})},
        {0, "%", false, Spans({{"1: ", Prefix}, {"%", Gray}})},
        {0, "X1 (open X2", false, Spans({{"1: ", Prefix}, {"X", X}, {"1 ", Black}, {"(open X2", Gray}})},
        // Fewer than two characters after "(": the rest of the line is the comment.
        {0, "G0(", false, Spans({{"1: ", Prefix}, {"G", G}, {"0", Black}, {"(", Gray}})},
        {0, "(a)x1", false, Spans({{"1: ", Prefix}, {"(a)", Gray}, {"x", X}, {"1", Black}})},
        // Lower case is coloured like upper case; d, e, h, l, q, u, v, w keep the current colour.
        {0, "g0 dehlquvw", false, Spans({{"1: ", Prefix}, {"g", G}, {"0 dehlquvw", Black}})},
        {0, "O100 x1", false, Spans({{"1: ", Prefix}, {"O", 0x0080FF}, {"100 ", 0x0080FF}, {"x", X}, {"1", Black}})},
        {2, "G0 X1", true,
         Spans({{"3: ", Prefix}, {"G", G}, {"0 ", ListingFocusedTextColor}, {"X", X}, {"1", ListingFocusedTextColor}})},
        {0, "", false, Spans({{"1: ", Prefix}})},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ColourSourceLine(c.Row, c.Line, c.Focused), c.Expected) << c.Line;
}

class TListingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QtTestApp();
        Listing = std::make_unique<TProgramListing>(Lines);
        Listing->resize(270, 500);
        Listing->show();
        QApplication::processEvents();
    }

    void Load(std::vector<std::string> lines)
    {
        Lines = std::move(lines);
        Listing->ResetRows(int(Lines.size()));
        QApplication::processEvents();
    }

    QImage Grab() { return Listing->grab().toImage(); }

    std::vector<std::string> Lines;
    std::unique_ptr<TProgramListing> Listing;
};

bool IsWhite(QRgb pixel) { return qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) > 250; }

// The sign's colour, 88 gray at alpha 33, over white.
bool IsOverlayGray(QRgb pixel)
{
    return qRed(pixel) >= 215 && qRed(pixel) <= 245 && qAbs(qRed(pixel) - qGreen(pixel)) <= 2 &&
        qAbs(qRed(pixel) - qBlue(pixel)) <= 2;
}

TEST_F(TListingTest, EmptyListShowsTheDashedDropFrameAndThePictures)
{
    int clicks = 0;
    Listing->AddOpenPicture(QStringLiteral("ImageOpenGCode"), QStringLiteral("Open file"), QIcon(), [&] { ++clicks; });
    Load({});
    EXPECT_TRUE(Listing->PanelLinesOpen()->isVisible());
    const QImage shot = SaveScreenshot(*Listing, QStringLiteral("listing_empty"));
    // The frame's left edge: dashes of 8 pixels with gaps of 8.
    const QPoint offset = Listing->viewport()->mapTo(Listing.get(), QPoint(0, 0));
    int painted = 0;
    int blank = 0;
    for (int y = 12; y < 60; ++y) {
        const QRgb pixel = shot.pixel(offset.x() + 10, offset.y() + y);
        if (IsOverlayGray(pixel))
            ++painted;
        else if (IsWhite(pixel))
            ++blank;
    }
    EXPECT_GE(painted, 16);
    EXPECT_GE(blank, 16);
    // The pictures sit at the bottom of the frame and answer a click.
    EXPECT_GT(Listing->PanelLinesOpen()->y(), Listing->height() / 2);
    Listing->PanelLinesOpen()->findChild<QToolButton*>(QStringLiteral("ImageOpenGCode"))->click();
    EXPECT_EQ(clicks, 1);

    Load({"G0 X1"});
    EXPECT_FALSE(Listing->PanelLinesOpen()->isVisible());
}

TEST_F(TListingTest, PausedSignIsDrawnOverTheRowsAndRemoved)
{
    Load(std::vector<std::string>(40, std::string()));
    const int cx = Listing->width() / 2;
    const int cy = Listing->height() / 2;
    const QPoint offset = Listing->viewport()->mapTo(Listing.get(), QPoint(0, 0));
    // A pixel in the middle of the left bar, and one in the sign's empty inside.
    const QPoint bar(cx - 21 + offset.x(), cy - 10 + offset.y());
    const QPoint inside(cx - 5 + offset.x(), cy - 30 + offset.y());

    EXPECT_FALSE(IsOverlayGray(Grab().pixel(bar)));
    Listing->SetPausedShown(true);
    const QImage paused = SaveScreenshot(*Listing, QStringLiteral("listing_paused"));
    EXPECT_TRUE(IsOverlayGray(paused.pixel(bar))) << std::hex << paused.pixel(bar);
    EXPECT_TRUE(IsWhite(paused.pixel(inside)) || !IsOverlayGray(paused.pixel(inside)));
    Listing->SetPausedShown(false);
    EXPECT_FALSE(IsOverlayGray(Grab().pixel(bar)));
}

TEST_F(TListingTest, AMillionRowsFocusAndScrollToTheLastLine)
{
    Lines.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        Lines.push_back("G1 X" + std::to_string(i % 100));
    Listing->ResetRows(int(Lines.size()));
    EXPECT_EQ(Listing->RowCount(), 1000000);
    EXPECT_EQ(Listing->TopRow(), 0);
    std::vector<int> changes;
    QObject::connect(Listing.get(), &TProgramListing::FocusedRowChanged, [&](int row) { changes.push_back(row); });

    Listing->SetFocusedRow(999999);
    EXPECT_EQ(Listing->FocusedRow(), 999999);
    EXPECT_GT(Listing->TopRow(), 999999 - Listing->VisibleRowCount());
    EXPECT_LE(Listing->TopRow(), 999999);
    EXPECT_EQ(Listing->VisibleRowCount(), 1000000 - Listing->TopRow());
    // Rows outside the list clear the focus; the same row changes nothing.
    Listing->SetFocusedRow(999999);
    Listing->SetFocusedRow(1000000);
    EXPECT_EQ(Listing->FocusedRow(), -1);
    EXPECT_EQ(changes, (std::vector<int>{999999, -1}));
    SaveScreenshot(*Listing, QStringLiteral("listing_million_end"));
}

TEST_F(TListingTest, KeysMoveTheFocus)
{
    Load(std::vector<std::string>(100, "G0 X1"));
    Listing->setFocus();
    auto key = [this](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(Listing.get(), &press);
        return Listing->FocusedRow();
    };
    EXPECT_EQ(key(Qt::Key_Down), 0);
    EXPECT_EQ(key(Qt::Key_Down), 1);
    EXPECT_EQ(key(Qt::Key_End), 99);
    EXPECT_EQ(key(Qt::Key_Up), 98);
    EXPECT_EQ(key(Qt::Key_Home), 0);
    EXPECT_EQ(key(Qt::Key_Up), 0);
}

TEST(MainWindowTimes, TimeToCompletionCountsDownToTheEstimate)
{
    TManualClock clock;
    const int64_t start = clock.Now();
    struct TCase
    {
        double ElapsedMs;
        int64_t TotalMs;
        const char* Text;
    };
    for (const TCase c : {TCase{59000, 60000, "1 sec. 0 ms."}, TCase{61000, 60000, "---"}, TCase{60000, 60000, "0 ms."},
                          TCase{0, 60000, "1 min. 0 ms."}, TCase{59999.5, 60000, "0 ms."},
                          // Hours of counter ticks in nanoseconds: no overflow.
                          TCase{3.0 * 3600000, 5 * 3600000, "2 hour. 0 ms."},
                          // Past 32 bits of ms: the real rest; past 64 bits: said so.
                          TCase{86400000, 60LL * 86400000, "59 day 0 ms."},
                          TCase{86400000, NoTellingTime, "longer than can be told"}}) {
        TManualClock run;
        run.AdvanceMs(c.ElapsedMs);
        const int64_t elapsed = run.Now() - start;
        EXPECT_EQ(TFormMain::CompletionTimeText(elapsed, run.Frequency(), c.TotalMs), QString::fromLatin1(c.Text))
            << c.ElapsedMs;
    }
    EXPECT_EQ(TFormMain::CompletionTimeText(123456789, 0, 1500), QStringLiteral("1 sec. 500 ms."));
}

}  // namespace

namespace {

// The text a row draws after its number prefix, and whether it ends with the cut sign.
std::pair<QString, bool> DrawnLine(const std::string& line)
{
    const std::vector<TListingSpan> spans = ColourSourceLine(0, line, false);
    QString text;
    for (std::size_t i = 1; i < spans.size(); ++i)
        text += spans[i].Text;
    const bool cut = text.endsWith(ListingCutSign) && spans.back().Color == ListingGrayTextColor &&
        spans.back().Text == ListingCutSign;
    if (cut)
        text.chop(ListingCutSign.size());
    return {text, cut};
}

// A row shows at most the first thousand characters of its line and says
// that it goes on; shorter lines are shown whole, characters never halved.
TEST(ProgramListing, LongLinesAreCutWithASign)
{
    const std::string umlaut = "\xC3\xA4";  // two bytes in UTF-8
    std::string umlauts;
    for (int i = 0; i < 1500; ++i)
        umlauts += umlaut;
    std::string shortUmlauts;
    for (int i = 0; i < 999; ++i)
        shortUmlauts += umlaut;
    struct TCase
    {
        const char* Name;
        std::string Line;
        qsizetype ShownChars;
        bool Cut;
    };
    const TCase cases[] = {
        {"exactly the limit", std::string(ListingMaxLineChars, '1'), qsizetype(ListingMaxLineChars), false},
        {"one over", std::string(ListingMaxLineChars + 1, '1'), qsizetype(ListingMaxLineChars), true},
        {"ten megabytes of one word", "G1X" + std::string(10000000, '1'), qsizetype(ListingMaxLineChars), true},
        {"999 two-byte characters", shortUmlauts, 999, false},
        {"1500 two-byte characters", umlauts, qsizetype(ListingMaxLineChars), true},
        {"a comment that runs past the cut", "(" + std::string(5000, 'c') + ")", qsizetype(ListingMaxLineChars), true},
    };
    for (const TCase& c : cases) {
        const auto [text, cut] = DrawnLine(c.Line);
        EXPECT_EQ(text.size(), c.ShownChars) << c.Name;
        EXPECT_EQ(cut, c.Cut) << c.Name;
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << c.Name;
        EXPECT_EQ(text, QString::fromUtf8(c.Line.data(), qsizetype(c.Line.size())).left(c.ShownChars)) << c.Name;
    }
    // The words of a cut line keep their colours.
    const std::vector<TListingSpan> spans = ColourSourceLine(0, "G1X" + std::string(5000, '1'), false);
    ASSERT_GE(spans.size(), 5u);
    EXPECT_EQ(spans[1], (TListingSpan{QStringLiteral("G"), G}));
    EXPECT_EQ(spans[3], (TListingSpan{QStringLiteral("X"), X}));
    EXPECT_EQ(spans[4].Text.size(), qsizetype(ListingMaxLineChars) - 3);
}

// A 20 MB line in view: the listing paints its rows (the cut line with its
// sign) as it paints short ones.
TEST(ProgramListing, AHugeLineIsDrawnWithItsSign)
{
    QtTestApp();
    std::vector<std::string> lines = {"G21 G90", "G1X" + std::string(20000000, '1'), "M30"};
    TProgramListing listing(lines);
    listing.resize(270, 200);
    listing.ResetRows(int(lines.size()));
    listing.show();
    const QImage image = SaveScreenshot(listing, QStringLiteral("listing_huge_line"));
    // Row 2 holds dark digits from its number prefix to the right edge.
    int inked = 0;
    const int y = ListingRowHeight + ListingRowHeight / 2;
    for (int x = 40; x < image.width() - 20; ++x)
        if (qGray(image.pixel(x, y)) < 160)
            ++inked;
    EXPECT_GT(inked, 20);
}

}  // namespace
