// Opening a file into the main program, reloading it after every change,
// the saved copy "gcodefile.mrun" behind "Open last G-Code", and the
// duration text of the estimate.
//
// Program files are read and decoded by platform/TextFile (byte-order marks,
// UTF-8, else code page 1252), which also refuses files that are not text.
// CR LF, LF and a lone CR each end a line.

#include "ui/main/MainWindow.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>
#include <QStringDecoder>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "machine/RunStack.h"
#include "platform/MessageLog.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/qt/Prompter.h"
#include "ui/main/ProgramListing.h"
#include "ui/main/ProgramText.h"
#include "ui/main/ToolPathView.h"
#include "ui/main/WindowLinks.h"

namespace {
const char* const ProgramCopyName = "gcodefile.mrun";

std::string CopyPathIn(const std::string& folder)
{
    return folder.empty() ? std::string(ProgramCopyName) : folder + "/" + ProgramCopyName;
}
}  // namespace

// ---- text -------------------------------------------------------------------------------

QString DecodeProgramText(const QByteArray& bytes)
{
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    // Where the locale's encoding is UTF-8 itself (or cannot take every
    // byte), Latin-1 keeps one character per byte.
    QStringDecoder local(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    const bool localIsUtf8 =
        QString::fromLatin1(local.name()).compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0;
    if (!localIsUtf8) {
        text = local.decode(body);
        if (!local.hasError())
            return text;
    }
    return QString::fromLatin1(body);
}

std::vector<std::string> SplitProgramLines(const QString& text)
{
    std::vector<std::string> lines;
    qsizetype start = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.push_back(text.mid(start, i - start).toStdString());
        if (c == QLatin1Char('\r') && i + 1 < length && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < length)
        lines.push_back(text.mid(start).toStdString());
    return lines;
}

TProgramFileKind ProgramFileKind(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("plt") || ext == QLatin1String("hgl") || ext == QLatin1String("hpgl") ||
        ext == QLatin1String("hp") || ext == QLatin1String("hpg"))
        return pfkHpgl;
    if (ext == QLatin1String("bmp") || ext == QLatin1String("png") || ext == QLatin1String("jpg") ||
        ext == QLatin1String("jpeg") || ext == QLatin1String("gif"))
        return pfkImage;
    return pfkText;
}

// ---- opening --------------------------------------------------------------------------

bool TFormMain::CanOpen() const { return GetRunState() == 0; }

bool TFormMain::ReadProgramFile(const QString& fileName, std::vector<std::string>& lines)
{
    // Only a plain file that holds text: a device or a pipe could be endless,
    // binary bytes would load as a program of noise.
    std::string error;
    if (ReadProgramFileLines(fileName.toStdString(), lines, error))
        return true;
    ShowMessage(this, QString::fromStdString(error), TPromptIcon::Error);
    return false;
}

void TFormMain::OpenFile(const QString& fileName)
{
    if (!CanOpen())
        return;
    std::vector<std::string>& lines = FGCodeProgram->Lines;
    FListing->ResetRows(0);
    lines.clear();

    bool ok = false;
    const TMainWindowLinks& links = MainWindowLinks();
    switch (ProgramFileKind(fileName)) {
    case pfkHpgl:
        if (links.ShowHPGLGCode)
            ok = links.ShowHPGLGCode(this, fileName, lines);
        else
            ShowMissingWindow(QStringLiteral("HPGL drawings cannot be opened yet: this build has no HPGL converter."));
        break;
    case pfkImage:
        if (links.ShowImageGCode)
            ok = links.ShowImageGCode(this, fileName, lines);
        else
            ShowMissingWindow(QStringLiteral("Pictures cannot be opened yet: this build has no picture converter."));
        break;
    case pfkText: ok = ReadProgramFile(fileName, lines); break;
    }

    if (ok) {
        try {
            ReloadProgram();
            return;
        } catch (const std::exception& error) {
            AddLogMessage(std::string("Cannot load the program: ") + error.what(), lkError);
            ShowMessage(this, QStringLiteral("Cannot load the program: %1").arg(QString::fromUtf8(error.what())),
                        TPromptIcon::Error);
        }
        lines.clear();
    }
    // Nothing opened: no trace of the old program may stay behind.
    ShowEmptyProgram();
}

void TFormMain::ShowEmptyProgram()
{
    FGCodeProgram->Lines.clear();
    FGCodeProgram->Load(&FGCodeProgram->Lines, nullptr, true, false);
    FListing->ResetRows(0);
    FView->RebuildPath();
    FTotalTimeMs = 0;
    FLabelProcessTime->setText(FormatDuration(0));
    FPanelLinesOpen->setVisible(true);
    UpdateActions();
}

void TFormMain::ReloadProgram()
{
    FGCodeProgram->Load(&FGCodeProgram->Lines, nullptr, true, true);
    FListing->ResetRows(FGCodeProgram->LineCount());
    FView->RebuildPath();
    FTotalTimeMs = static_cast<uint32_t>(FGCodeProgram->GetTotalTime());
    FLabelProcessTime->setText(FormatDuration(FTotalTimeMs));
    // Only a program that loaded is kept for "Open last G-Code": one the
    // loader refused has lines but no records.
    if (FGCodeProgram->Lines.empty() || FGCodeProgram->LineCount() > 0)
        SaveProgramCopy();
    FPanelLinesOpen->setVisible(FGCodeProgram->LineCount() == 0);
    UpdateActions();
}

QString TFormMain::ProcessTimeText() const { return FLabelProcessTime->text(); }

bool TFormMain::LinesOpenShown() const { return FPanelLinesOpen->isVisibleTo(const_cast<TFormMain*>(this)); }

// ---- the saved copy -------------------------------------------------------------------

// Written to a temporary file and renamed over the old copy, so a failed
// write never leaves a cut copy that the next start would prefer.
bool WriteProgramCopy(const std::string& path, const std::vector<std::string>& lines)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const std::string& line : lines) {
        if (file.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()) ||
            file.write("\n", 1) != 1) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

bool TFormMain::SaveProgramCopy()
{
    const std::vector<std::string> folders = ConfigSearchFolders();
    for (std::size_t index = 0; index < folders.size(); ++index) {
        if (index > 0 && !folders[index].empty())
            CreateFolders(folders[index]);
        if (WriteProgramCopy(CopyPathIn(folders[index]), FGCodeProgram->Lines))
            return true;
    }
    return false;
}

bool TFormMain::OpenLastProgram()
{
    for (const std::string& folder : ConfigSearchFolders()) {
        const QString path = QString::fromStdString(CopyPathIn(folder));
        if (QFileInfo(path).isFile()) {
            OpenFile(path);
            return true;
        }
    }
    return false;
}

// ---- durations ------------------------------------------------------------------------

QString TFormMain::FormatDuration(uint32_t t)
{
    constexpr uint32_t Day = 86400000;
    constexpr uint32_t Hour = 3600000;
    constexpr uint32_t Minute = 60000;
    constexpr uint32_t Second = 1000;
    QString text;
    if (t >= Day)
        text += QString::number(t / Day) + QStringLiteral(" day ");
    if (t % Day >= Hour)
        text += QString::number(t % Day / Hour) + QStringLiteral(" hour. ");
    if (t % Hour >= Minute)
        text += QString::number(t % Hour / Minute) + QStringLiteral(" min. ");
    if (t % Minute >= Second)
        text += QString::number(t % Minute / Second) + QStringLiteral(" sec. ");
    text += QString::number(t % Second) + QStringLiteral(" ms.");
    return text;
}

// ---- the listing's run display ------------------------------------------------------------

QString TFormMain::CompletionTimeText(int64_t elapsedTicks, int64_t frequency, int64_t totalMs)
{
    // In doubles: counter ticks times 1000 leave 64 bits within hours.
    const double elapsedMs = frequency == 0 ? 0.0 : double(elapsedTicks) / double(frequency) * 1000.0;
    if (elapsedMs > double(totalMs))
        return QStringLiteral("---");
    const double rest = std::trunc(double(totalMs) - elapsedMs);
    return FormatDuration(static_cast<uint32_t>(std::clamp(rest, 0.0, 4294967295.0)));
}

void TFormMain::UpdateTimes()
{
    if (GetRunState() == 0) {
        FLabelCompletionTime->setText(QString());
        FLabelProcessTime->setText(FormatDuration(FTotalTimeMs));
        return;
    }
    const int64_t total = GetRunTotalTime();
    const int64_t elapsed = GetClock().Now() - GetRunStartTime() - GetRunSubTime();
    FLabelProcessTime->setText(FormatDuration(static_cast<uint32_t>(std::max<int64_t>(total, 0))));
    FLabelCompletionTime->setText(CompletionTimeText(elapsed, FPerfFrequency, total));
}

QString TFormMain::CompletionTimeLabelText() const { return FLabelCompletionTime->text(); }

void TFormMain::FollowCurrentLine()
{
    const bool paused = GetProgramRunState(FGCodeProgram.get()) == 2;
    if (paused != FPausedShown) {
        FPausedShown = paused;
        FListing->SetPausedShown(paused);
    }
    const int32_t line = GetProgramRunLine(FGCodeProgram.get());
    if (line >= 0 && line < FListing->RowCount())
        FListing->SetFocusedRow(line);
}

void TFormMain::ListingFocusChanged(int row)
{
    if (row >= 0 && GetProgramRunState(FGCodeProgram.get()) == 0)
        FView->HighlightLine(row);
}
