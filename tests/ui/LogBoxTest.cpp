// The log box, offscreen: order of drained and direct lines, time stamps,
// colours and bold.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTime>

#include "QtTestApp.h"
#include "ui/main/LogBox.h"

namespace {

// Checks the log box offscreen: lines pushed into a TLogQueue reach the box only through
// DrainLogQueue, while AppendLogLine writes one at once, and every shown line is a time stamp
// followed by its text, with the newest line on top. The fixture reads the box's document block by
// block, so block 0 is always the newest line, and LineText drops the stamp. FormatAt finds the
// character format at one offset of a line, so colour and weight can be checked per character.
constexpr int StampLength = 13;  // "hh:mm:ss.zzz "

class LogBoxTest : public ::testing::Test
{
protected:
    QString Line(int i) const { return FBox.document()->findBlockByNumber(i).text(); }
    QString LineText(int i) const { return Line(i).mid(StampLength); }
    int LineCount() const
    {
        // For example, two shown lines leave three blocks, so this returns 2.
        return FBox.document()->blockCount() - 1;
    }  // the last block is the empty one after the newest CR LF

    QTextCharFormat FormatAt(int line, int offset) const
    {
        const QTextBlock block = FBox.document()->findBlockByNumber(line);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Fragment positions count from the document's start, so subtracting the block's
            // position gives an offset within the line, stamp included.
            const int start = fragment.position() - block.position();
            if (offset >= start && offset < start + fragment.length())
                return fragment.charFormat();
        }
        // A missing character is recorded as a non-fatal failure, and the default format returned
        // makes the caller's checks fail too.
        ADD_FAILURE() << "no character at line " << line << " offset " << offset;
        return {};
    }

    // Members are built in declaration order, so the application exists before the box, and the
    // queue exists before FBox takes it by reference.
    QApplication& FApp = QtTestApp();  // before any widget
    std::unique_ptr<TLogQueue> FQueue = std::make_unique<TLogQueue>();
    TLogBox FBox{*FQueue};
};

bool IsStamp(const QString& line)
{
    // The match takes only the first 13 characters, so "09:00:00.005 morning" is checked as
    // "09:00:00.005 ", including the space.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d $"));
    return stamp.match(line.left(StampLength)).hasMatch();
}

int64_t LocalMs(int h, int m, int s, int ms)
{
    // A local time on a fixed day, so the stamp shown is exactly the hours, minutes, seconds and
    // milliseconds given, whatever the time zone.
    return QDateTime(QDate(2024, 3, 5), QTime(h, m, s, ms)).toMSecsSinceEpoch();
}

TEST_F(LogBoxTest, LaterLineIsOnTopEachAfterItsStamp)
{
    FQueue->Push("A", lkInformation, false);
    FQueue->Push("B", lkInformation, false);
    FBox.DrainLogQueue();
    ASSERT_EQ(LineCount(), 2);
    EXPECT_EQ(LineText(0), QStringLiteral("B"));
    EXPECT_EQ(LineText(1), QStringLiteral("A"));
    EXPECT_TRUE(IsStamp(Line(0))) << Line(0).toStdString();
    EXPECT_TRUE(IsStamp(Line(1))) << Line(1).toStdString();
    EXPECT_EQ(FQueue->Pending(), 0);
}

TEST_F(LogBoxTest, OneTickMovesAtMostTwentyLinesOldestFirst)
{
    for (int i = 0; i < 25; ++i)
        FQueue->Push("line " + std::to_string(i), lkInformation, false);
    FBox.DrainLogQueue();
    ASSERT_EQ(LineCount(), 20);
    EXPECT_EQ(LineText(0), QStringLiteral("line 19"));
    EXPECT_EQ(LineText(19), QStringLiteral("line 0"));
    EXPECT_EQ(FQueue->Pending(), 5);
    FBox.DrainLogQueue();
    ASSERT_EQ(LineCount(), 25);
    EXPECT_EQ(LineText(0), QStringLiteral("line 24"));
    EXPECT_EQ(LineText(5), QStringLiteral("line 19"));
    FBox.DrainLogQueue();
    EXPECT_EQ(LineCount(), 25);
}

// A Start refused at once shows above the lines still in the ring; those
// come above it with the next tick.
TEST_F(LogBoxTest, DirectLineLandsAboveLinesStillWaiting)
{
    FQueue->Push("waiting 1", lkInformation, false);
    FQueue->Push("waiting 2", lkHint, false);
    const QString refusal = QStringLiteral("The device is not connected. Running is impossible!");
    // A direct line shows at once, even though two queued lines were pushed earlier.
    FBox.AppendLogLine(QDateTime::currentMSecsSinceEpoch(), refusal, lkError, false, true);
    ASSERT_EQ(LineCount(), 1);
    EXPECT_EQ(LineText(0), refusal);
    FBox.DrainLogQueue();
    ASSERT_EQ(LineCount(), 3);
    EXPECT_EQ(LineText(0), QStringLiteral("waiting 2"));
    EXPECT_EQ(LineText(1), QStringLiteral("waiting 1"));
    EXPECT_EQ(LineText(2), refusal);
}

TEST_F(LogBoxTest, StampIsTheLocalTimeGivenAndEmptyTextLeavesOnlyIt)
{
    FBox.AppendLogLine(LocalMs(9, 0, 0, 5), u"morning", lkInformation, false, true);
    // The milliseconds are padded to three digits, so 42 shows as 042, and the empty text leaves
    // the stamp with its trailing space.
    FBox.AppendLogLine(LocalMs(13, 5, 7, 42), u"", lkInformation, false, false);
    ASSERT_EQ(LineCount(), 2);
    EXPECT_EQ(Line(0), QStringLiteral("13:05:07.042 "));
    EXPECT_EQ(Line(1), QStringLiteral("09:00:00.005 morning"));
}

TEST_F(LogBoxTest, LongTextShowsItsFirst1023Characters)
{
    // Only the first 1023 of the 2000 characters are shown.
    FQueue->Push(std::string(2000, 'x'), lkInformation, false);
    FBox.DrainLogQueue();
    ASSERT_EQ(LineCount(), 1);
    EXPECT_EQ(LineText(0), QString(1023, QLatin1Char('x')));
}

struct TLookCase
{
    TLogKind kind;
    bool attention;
    QRgb textColor;
};

// Colours as seen on screen: information green, error red, hint gray like
// the stamp; attention makes the text bold, never the stamp.
const TLookCase LookCases[] = {
    {lkInformation, false, qRgb(0x00, 0x80, 0x00)}, {lkInformation, true, qRgb(0x00, 0x80, 0x00)},
    {lkError, false, qRgb(0xFF, 0x00, 0x00)},       {lkError, true, qRgb(0xFF, 0x00, 0x00)},
    {lkHint, false, qRgb(0x80, 0x80, 0x80)},        {lkHint, true, qRgb(0x80, 0x80, 0x80)},
    {TLogKind(7), false, qRgb(0x00, 0x00, 0x00)},
};

TEST_F(LogBoxTest, StampIsGrayAndPlainTextTakesKindColourAndBold)
{
    for (const TLookCase& c : LookCases)
        FQueue->Push("kind " + std::to_string(int(c.kind)), c.kind, c.attention);
    const int count = int(std::size(LookCases));
    FBox.DrainLogQueue();
    ASSERT_EQ(LineCount(), count);
    for (int k = 0; k < count; ++k) {
        const TLookCase& c = LookCases[k];
        const int line = count - 1 - k;
        SCOPED_TRACE(Line(line).toStdString() + (c.attention ? " with attention" : ""));
        for (int offset = 0; offset < StampLength; ++offset) {
            const QTextCharFormat stamp = FormatAt(line, offset);
            EXPECT_EQ(stamp.foreground().color().rgb(), qRgb(0x80, 0x80, 0x80));
            EXPECT_EQ(stamp.fontWeight(), QFont::Normal);
        }
        // Offsets from 13 up to the line's length cover only the text after the stamp.
        for (int offset = StampLength; offset < Line(line).size(); ++offset) {
            const QTextCharFormat text = FormatAt(line, offset);
            EXPECT_EQ(text.foreground().color().rgb(), c.textColor);
            EXPECT_EQ(text.fontWeight(), c.attention ? QFont::Bold : QFont::Normal);
        }
    }
}

}  // namespace
