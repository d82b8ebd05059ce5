// Opening a file into the main program, reloading it after every change,
// the saved copy "gcodefile.mrun" behind "Open last G-Code", and the
// duration text of the estimate.
//
// Program files are read and decoded by platform/TextFile (byte-order marks,
// UTF-8, else code page 1252), which also refuses files that are not text.
// CR LF, LF and a lone CR each end a line.

#include "ui/main/MainWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSaveFile>
#include <QStringDecoder>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "gcode/MachineQueries.h"
#include "machine/run/RunStack.h"
#include "platform/MessageLog.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/qt/Prompter.h"
#include "ui/main/BackgroundJob.h"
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

// What the worker hands back: the program, ready to take the place of the
// one shown, or what went wrong.
struct TFormMain::TLoadOutcome
{
    std::unique_ptr<TGCodeProgram> Program = std::make_unique<TGCodeProgram>();
    TLoadEnd End;  // the operator's Cancel against the commit of the load
    bool Ok = false;  // committed
    QString ReadError;  // the file could not be read (shown in a message box)
    std::string LoadError;  // the text could not be loaded (logged and shown)
    int64_t TotalTimeMs = 0;
    bool FromKnown = false;  // the controller position the program was compiled from
    TDevicePosition From{};
    // Set by the worker once Program is compiled, before it reports so: the
    // report's own hand-over goes through Qt's event queue, whose locking
    // ThreadSanitizer does not see; this release and the window's acquire
    // make the hand-over explicit.
    std::atomic<bool> Compiled{false};
    // GUI thread only: the listing and the view show Program while its plan
    // and tick check run on.
    bool Shown = false;
    // A reload compiles the lines of the program on show without a copy of
    // them (the GUI does not change them while a load runs); the program
    // takes them over when it commits.
    std::vector<std::string>* ShownLines = nullptr;
};

namespace {

const char* const LoadingCancelledText = "Loading cancelled.";
const char* const CheckingText = "being checked...";
const char* const RefusedShownText = "The program is not loaded; the program loaded before is shown again.";
// An estimate beyond what 64 bits of milliseconds hold.
const char* const TooLongToTellText = "longer than can be told";

// Runs on the load's worker: no widget is touched here. The read looks at
// the load's cancel flag between the pieces of the file, so that Cancel, a
// file opened meanwhile or the window's shut-down (which waits for this
// worker) end it within a piece.
bool ReadProgramFile(const QString& fileName, std::vector<std::string>& lines, QString& error, const TLoadEnd& end,
                     const std::function<void(const TLoadCancel&)>& hook)
{
    // Only a plain file that holds text: a device or a pipe could be endless,
    // binary bytes would load as a program of noise.
    std::string reason;
    const auto stop = [&end, &hook] {
        if (hook)
            hook(end.Flag());
        return end.Cancelled();
    };
    if (ReadProgramFileLines(fileName.toStdString(), lines, reason, ProgramMemoryBudget(), "G-code", stop))
        return true;
    error = QString::fromStdString(reason);
    return false;
}

// Progress shown while the file is read and split; parsing, compiling and
// the estimate cannot tell how far they are (a busy bar).
constexpr int ReadProgress = 100;

}  // namespace

bool TFormMain::CanOpen() const { return GetRunState() == 0; }

bool TFormMain::ProgramLoading() const { return (FLoadJob != nullptr && FLoadJob->Busy()) || FNextLoad.has_value(); }

bool TFormMain::ProgramChecking() const { return FLoad != nullptr && FLoad->Shown && !FNextLoad.has_value(); }

bool TFormMain::LoadProgressShown() const { return FProgressLoad->isVisibleTo(const_cast<TFormMain*>(this)); }

void TFormMain::OpenFile(const QString& fileName, int32_t resumeLine)
{
    if (!CanOpen())
        return;
    // The load under way gives way at once, also to a converter's dialog.
    CancelLoad();
    TLoadRequest request;
    request.ResumeLine = resumeLine;
    const TMainWindowLinks& links = MainWindowLinks();
    bool converted = false;
    switch (ProgramFileKind(fileName)) {
    case pfkHpgl:
    case pfkImage: {
        // The converters are dialogs of their own; what they give is then
        // loaded like any text.
        const bool hpgl = ProgramFileKind(fileName) == pfkHpgl;
        const auto& convert = hpgl ? links.ShowHPGLGCode : links.ShowImageGCode;
        if (convert)
            converted = convert(this, fileName, request.Lines);
        else
            ShowMissingConverter(hpgl
                                     ? QStringLiteral("HPGL drawings cannot be opened: no HPGL converter is installed.")
                                     : QStringLiteral("Pictures cannot be opened: no picture converter is installed."));
        if (!converted) {
            // A cancelled or failed conversion leaves the listing empty.
            ShowEmptyProgram();
            return;
        }
        break;
    }
    case pfkText: request.FileName = fileName; break;
    }
    BeginLoad(std::move(request));
}

void TFormMain::ReloadProgram()
{
    TLoadRequest request;
    request.CurrentLines = true;
    request.StartLine = FGCodeProgram->StartLine;
    BeginLoad(std::move(request));
}

void TFormMain::CancelLoad()
{
    const bool waiting = FNextLoad.has_value();
    FNextLoad.reset();
    FWaitingStart = TWaitingStart::None;
    bool cancelled = false;
    if (FLoad != nullptr && !FLoad->End.Cancelled()) {
        // The view's path worker lets go of the new program before the
        // Cancel lets the load's worker free it.
        if (FLoad->Shown)
            FView->StopPathBuild();
        cancelled = FLoad->End.Cancel();
        // The program loaded before comes back on show before the worker
        // frees the new one (it does so at its next line or record).
        if (cancelled && FLoad->Shown) {
            FLoad->Shown = false;
            ShowProgram(*FGCodeProgram, false);
        } else if (FLoad->Shown) {
            FView->RebuildPath();  // too late to cancel: the new program stays
        }
    }
    if (cancelled || waiting)
        AddLogMessage(LoadingCancelledText, lkInformation);
    UpdateLoadProgress();
    UpdateActions();
}

void TFormMain::BeginLoad(TLoadRequest request)
{
    if (FShutDown)
        return;
    // A start waiting for the load under way was meant for that program.
    FWaitingStart = TWaitingStart::None;
    if (FLoadJob->Busy()) {
        // The worker of the load under way still ends (at its next line or
        // record once cancelled): this one waits for it.
        CancelLoad();
        FNextLoad = std::move(request);
        UpdateLoadProgress();
        UpdateActions();
        return;
    }
    StartLoad(std::move(request));
}

void TFormMain::StartLoad(TLoadRequest request)
{
    auto outcome = std::make_shared<TLoadOutcome>();
    outcome->Program->StartLine = request.StartLine;
    // The worker reads the lines shown while the GUI only reads them too:
    // nothing changes them while a load runs (a program replaced meanwhile
    // is kept until the worker has ended). They are not copied: a program at
    // the memory budget would take its lines twice.
    outcome->ShownLines = request.CurrentLines ? &FGCodeProgram->Lines : nullptr;
    const std::vector<std::string>* shownLines = outcome->ShownLines;
    const QString fileName = request.FileName;
    std::vector<std::string> lines = std::move(request.Lines);
    request.Lines.clear();
    auto work = [this, outcome, shownLines, fileName, lines = std::move(lines), hook = FLoadCheckHook,
                 readHook = FLoadReadHook](TBackgroundJob& job) mutable {
        TGCodeProgram& program = *outcome->Program;
        const TLoadCancel::TScope cancelScope(outcome->End.Flag());
        try {
            bool read = true;
            if (!fileName.isEmpty()) {
                job.SetProgress(ReadProgress);
                read = ReadProgramFile(fileName, program.Lines, outcome->ReadError, outcome->End, readHook);
            } else if (shownLines == nullptr) {
                program.Lines = std::move(lines);
            }
            const std::vector<std::string>& source = shownLines != nullptr ? *shownLines : program.Lines;
            if (read && !outcome->End.Cancelled()) {
                job.SetProgress(TBackgroundJob::ProgressUnknown);
                outcome->FromKnown = GetInterpreterMachine().GetCoordinates(outcome->From, 0);
                program.Load(&source, nullptr, true, true, [this, &job, &outcome, &hook] {
                    // The window shows the compiled program while its plan and
                    // tick check go on here.
                    if (outcome->End.Cancelled())
                        return;
                    outcome->Compiled.store(true, std::memory_order_release);
                    job.Report([this, outcome] { ShowCompiled(outcome); });
                    if (hook)
                        hook();
                });
                outcome->TotalTimeMs = program.GetTotalTime();
                // Only a program that loaded is kept for "Open last G-Code": one the
                // loader refused has lines but no records.
                if (source.empty() || (program.LineCount() > 0 && !program.RefusalPending()))
                    SaveProgramCopyOf(source, &outcome->End);
                outcome->Ok = outcome->End.Commit();
            }
        } catch (const std::exception& error) {
            outcome->LoadError = error.what();
        } catch (...) {
            outcome->LoadError = "unknown error";
        }
        // A cancelled program is freed here, not on the GUI thread.
        if (!outcome->Ok && outcome->End.Cancelled())
            outcome->Program.reset();
    };
    FWaitingStart = request.RunAfter ? TWaitingStart::RunLoaded : TWaitingStart::None;
    FLoad = outcome;
    FLoadJob->Start(std::move(work), [this, outcome, request = std::move(request)] { EndLoad(outcome, request); });
    UpdateLoadProgress();
    UpdateActions();
}

void TFormMain::ShowCompiled(const std::shared_ptr<TLoadOutcome>& outcome)
{
    // A load cancelled meanwhile shows nothing: its worker may free it any time.
    if (!outcome->Compiled.load(std::memory_order_acquire) || outcome != FLoad || outcome->End.Cancelled() ||
        FNextLoad.has_value())
        return;
    outcome->Shown = true;
    ShowProgram(*outcome->Program, true, outcome->ShownLines);
    UpdateActions();
}

void TFormMain::EndLoad(const std::shared_ptr<TLoadOutcome>& outcome, const TLoadRequest& request)
{
    FLoad.reset();
    const TWaitingStart waiting = std::exchange(FWaitingStart, TWaitingStart::None);
    const bool refusedShown =
        !outcome->End.Cancelled() && outcome->Ok && outcome->Shown && outcome->Program->RefusalPending();
    if (outcome->Ok && !refusedShown && outcome->ShownLines != nullptr) {
        // A reload: the lines it compiled are its own from now on (taken
        // from the program before, or from one retired meanwhile).
        outcome->Program->Lines = std::move(*outcome->ShownLines);
        if (outcome->Shown)
            FListing->MoveLines(outcome->Program->Lines);
    }
    // No worker reads their lines any more.
    FRetiredPrograms.clear();
    if (outcome->End.Cancelled()) {
        // The program before is on show again since the Cancel.
    } else if (!outcome->Ok) {
        if (!outcome->ReadError.isEmpty())
            ShowMessage(this, outcome->ReadError, TPromptIcon::Error);
        if (!outcome->LoadError.empty()) {
            AddLogMessage("Cannot load the program: " + outcome->LoadError, lkError);
            ShowMessage(this,
                        QStringLiteral("Cannot load the program: %1").arg(QString::fromStdString(outcome->LoadError)),
                        TPromptIcon::Error);
        }
        // Nothing opened: no trace of the old program may stay behind.
        ShowEmptyProgram();
    } else if (refusedShown) {
        // Refused after it was shown (its check ran out of the load's
        // budget; the reason is logged): the program before comes back on
        // show, as after a Cancel, and the refused one goes once the view's
        // path worker has let go of it.
        FView->StopPathBuild();
        ShowProgram(*FGCodeProgram, false);
        outcome->Program.reset();
        AddLogMessage(RefusedShownText, lkInformation);
    } else {
        // The new program takes the place of the old one in the listing and
        // the view before the old one goes (no run refers to it: loads wait
        // for the run stack to be empty or the main program to have no run).
        std::unique_ptr<TGCodeProgram> old = std::move(FGCodeProgram);
        FGCodeProgram = std::move(outcome->Program);
        // A program refused after its compiled callback (but never shown)
        // kept its records; the view lets go of them before they go.
        if (FGCodeProgram->RefusalPending())
            FView->StopPathBuild();
        FGCodeProgram->DropRefused();
        FTotalTimeMs = outcome->TotalTimeMs;
        // The listing and the path are on show already, unless the plan or
        // the check refused the program (then it has no records left).
        if (outcome->Shown && FListing->RowCount() == FGCodeProgram->LineCount())
            FLabelProcessTime->setText(FormatDuration(FTotalTimeMs));
        else
            ShowProgram(*FGCodeProgram, false);
        old.reset();

        FProgramFresh = true;
        FLoadedStartLine = FGCodeProgram->StartLine;
        FLoadedFromKnown = outcome->FromKnown;
        FLoadedFrom = outcome->From;
        if (request.ResumeLine >= 0)
            FGCodeProgram->StartLine = request.ResumeLine;
    }

    if (FNextLoad) {
        TLoadRequest next = std::move(*FNextLoad);
        FNextLoad.reset();
        StartLoad(std::move(next));
        return;
    }
    UpdateLoadProgress();
    UpdateActions();
    // A program the loader refused has its lines but no records: nothing to run.
    const bool runnable =
        outcome->Ok && !refusedShown && (FGCodeProgram->Lines.empty() || FGCodeProgram->LineCount() > 0);
    if (runnable && waiting == TWaitingStart::RunLoaded)
        RunLoadedProgram();
    else if (runnable && waiting == TWaitingStart::Start)
        StartRun(false);
}

void TFormMain::ShowProgram(TGCodeProgram& program, bool checking, const std::vector<std::string>* lines)
{
    FListing->SetLines(lines != nullptr ? *lines : program.Lines);
    FView->SetProgram(program);
    FListing->ResetRows(program.LineCount());
    FView->RebuildPath();
    FPanelLinesOpen->setVisible(program.LineCount() == 0);
    FLabelProcessTime->setText(checking ? QString::fromLatin1(CheckingText) : FormatDuration(FTotalTimeMs));
}

void TFormMain::UpdateLoadProgress()
{
    const bool loading = ProgramLoading();
    if (loading) {
        const int progress = FLoadJob->Progress();
        if (progress == TBackgroundJob::ProgressUnknown) {
            FProgressLoad->setRange(0, 0);  // a busy bar
        } else {
            FProgressLoad->setRange(0, TBackgroundJob::ProgressFull);
            FProgressLoad->setValue(progress);
        }
    }
    if (FProgressLoad->isVisibleTo(this) != loading) {
        FProgressLoad->setVisible(loading);
        FButtonCancelLoad->setVisible(loading);
    }
}

void TFormMain::EndLoadsForShutDown()
{
    FNextLoad.reset();
    FWaitingStart = TWaitingStart::None;
    if (FLoad != nullptr && FLoad->Shown)
        FView->StopPathBuild();  // before the Cancel lets the worker free the program
    if (FLoad != nullptr && FLoad->End.Cancel() && FLoad->Shown) {
        // Its program is freed by the worker: nothing may point at it.
        FLoad->Shown = false;
        FListing->SetLines(FGCodeProgram->Lines);
        FView->SetProgram(*FGCodeProgram);
    }
    delete FLoadJob;
    FLoadJob = nullptr;
    FLoad.reset();
    FRetiredPrograms.clear();
}

void TFormMain::ShowEmptyProgram()
{
    FProgramFresh = false;
    auto empty = std::make_unique<TGCodeProgram>();
    empty->Load(&empty->Lines, nullptr, true, false);
    std::unique_ptr<TGCodeProgram> old = std::move(FGCodeProgram);
    FGCodeProgram = std::move(empty);
    FTotalTimeMs = 0;
    ShowProgram(*FGCodeProgram, false);
    // A cancelled reload's worker may still be reading the old one's lines.
    if (FLoadJob->Busy())
        FRetiredPrograms.push_back(std::move(old));
    UpdateActions();
}

bool TFormMain::ProgramReadyFor(int32_t startLine) const
{
    if (!FProgramFresh || !FLoadedFromKnown || startLine != FLoadedStartLine)
        return false;
    TDevicePosition now{};
    return GetInterpreterMachine().GetCoordinates(now, 0) && now == FLoadedFrom;
}

QString TFormMain::ProcessTimeText() const { return FLabelProcessTime->text(); }

bool TFormMain::LinesOpenShown() const { return FPanelLinesOpen->isVisibleTo(const_cast<TFormMain*>(this)); }

// ---- the saved copy -------------------------------------------------------------------

bool TLoadEnd::Cancel()
{
    int state = leOpen;
    if (!FState.compare_exchange_strong(state, leCancelled) && state != leCancelled)
        return false;
    FFlag.Request();
    return true;
}

bool TLoadEnd::Commit()
{
    int state = leOpen;
    return FState.compare_exchange_strong(state, leCommitted) || state == leCommitted;
}

// Written to a temporary file and renamed over the old copy, so a failed
// write never leaves a cut copy that the next start would prefer.
bool WriteProgramCopy(const std::string& path, const std::vector<std::string>& lines, TLoadEnd* end)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const std::string& line : lines) {
        if ((end != nullptr && end->Cancelled()) ||
            file.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()) ||
            file.write("\n", 1) != 1) {
            file.cancelWriting();
            return false;
        }
    }
    if (end != nullptr && !end->Commit()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool SaveProgramCopyOf(const std::vector<std::string>& lines, TLoadEnd* end)
{
    const std::vector<std::string> folders = ConfigSearchFolders();
    for (std::size_t index = 0; index < folders.size() && (end == nullptr || !end->Cancelled()); ++index) {
        if (index > 0 && !folders[index].empty())
            CreateFolders(folders[index]);
        if (WriteProgramCopy(CopyPathIn(folders[index]), lines, end))
            return true;
    }
    return false;
}

bool TFormMain::SaveProgramCopy() { return SaveProgramCopyOf(FGCodeProgram->Lines); }

bool TFormMain::OpenLastProgram(int32_t resumeLine)
{
    for (const std::string& folder : ConfigSearchFolders()) {
        const QString path = QString::fromStdString(CopyPathIn(folder));
        if (QFileInfo(path).isFile()) {
            OpenFile(path, resumeLine);
            return true;
        }
    }
    return false;
}

// ---- durations ------------------------------------------------------------------------

QString TFormMain::FormatDuration(int64_t t)
{
    constexpr int64_t Day = 86400000;
    constexpr int64_t Hour = 3600000;
    constexpr int64_t Minute = 60000;
    constexpr int64_t Second = 1000;
    if (t >= NoTellingTime)
        return QString::fromLatin1(TooLongToTellText);
    t = std::max<int64_t>(t, 0);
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
    if (totalMs >= NoTellingTime)
        return FormatDuration(totalMs);
    // Below 2^63 ms (a double's 2^63 would not convert back).
    constexpr double Longest = 9.2e18;
    const double rest = std::trunc(double(totalMs) - elapsedMs);
    return FormatDuration(static_cast<int64_t>(std::clamp(rest, 0.0, Longest)));
}

void TFormMain::UpdateTimes()
{
    if (GetRunState() == 0) {
        FLabelCompletionTime->setText(QString());
        FLabelProcessTime->setText(ProgramChecking() ? QString::fromLatin1(CheckingText)
                                                     : FormatDuration(FTotalTimeMs));
        return;
    }
    const int64_t total = GetRunTotalTime();
    const int64_t elapsed = GetClock().Now() - GetRunStartTime() - GetRunSubTime();
    FLabelProcessTime->setText(FormatDuration(total));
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
