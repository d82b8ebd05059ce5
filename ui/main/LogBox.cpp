#include "ui/main/LogBox.h"

#include <algorithm>
#include <mutex>

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QTextCharFormat>
#include <QTextCursor>

#include "platform/qt/Colors.h"

namespace {

// The kinds' colours, as 0x00BBGGRR (red in the low byte, as the settings store colours).
constexpr uint32_t StampColor = 0x808080;  // gray
constexpr uint32_t InformationColor = 0x008000;  // green
constexpr uint32_t ErrorColor = 0x0000FF;  // red
constexpr uint32_t HintColor = 0x808080;  // gray, like the stamp
constexpr uint32_t UnknownKindColor = 0x000000;  // black

// The desktop's default font at 11 pixels.
constexpr int LogFontPixels = 11;

uint32_t KindColor(TLogKind kind)
{
    switch (kind) {
    case lkInformation: return InformationColor;
    case lkError: return ErrorColor;
    case lkHint: return HintColor;
    }
    return UnknownKindColor;
}

QTextCharFormat LineFormat(uint32_t color, bool bold)
{
    QTextCharFormat format;
    format.setForeground(ToQColor(color));
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return format;
}

// An entry's text is NUL-terminated within its fixed buffer.
QStringView EntryText(const TLogEntry& entry)
{
    const char16_t* end = std::find(entry.text, entry.text + LogTextUnits, u'\0');
    return QStringView(entry.text, end - entry.text);
}

}  // namespace

TLogBox::TLogBox(TLogQueue& queue, QWidget* parent) : QPlainTextEdit(parent), FQueue(queue)
{
    setReadOnly(true);
    // The box only grows: an undo history would keep a second copy of it.
    setUndoRedoEnabled(false);
    // Long lines wrap at the box's width, so every line is read whole
    // without scrolling sideways (a path or a word longer than the box
    // breaks anywhere).
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont logFont = QGuiApplication::font();
    logFont.setPixelSize(LogFontPixels);
    setFont(logFont);
    FDrained.reserve(LogDrainPerTick);
}

void TLogBox::DrainLogQueue()
{
    // The ring's lock is held only while the entries are copied, never while
    // the box is written.
    FQueue.Drain(FDrained, LogDrainPerTick);
    if (FDrained.empty())
        return;
    // One edit block: the box lays out and repaints once for the whole tick.
    QTextCursor update(document());
    update.beginEditBlock();
    for (const TLogEntry& entry : FDrained)
        AppendLogLine(entry.time, EntryText(entry), TLogKind(entry.kind), entry.attention != 0, true);
    update.endEditBlock();
}

void TLogBox::AppendLogLine(int64_t time, QStringView text, TLogKind kind, bool attention, bool takeLock)
{
    std::unique_lock<TLock> lock(FLogLock, std::defer_lock);
    if (takeLock)
        lock.lock();
    QTextCursor caret = textCursor();
    caret.movePosition(QTextCursor::Start);
    // 24-hour clock with milliseconds; Qt's "mm" is minutes here.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(time).toString(QStringLiteral("hh:mm:ss.zzz "));
    caret.insertText(stamp, LineFormat(StampColor, false));
    caret.insertText(text.toString(), LineFormat(KindColor(kind), attention));
    // The line break ends the new line; the caret then stands before the
    // previous top line, so the whole new line lands above every earlier one.
    caret.insertBlock();
    setTextCursor(caret);
}
