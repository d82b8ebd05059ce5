#pragma once
// One piece of work at a time on a worker thread, with its end reported
// back on the GUI thread. The main window loads programs through it (reading
// the file, parsing, compiling, the estimate and the saved copy take seconds
// for a million lines), so that the window, STOP and the emergency stop stay
// live meanwhile.
//
// The work must not touch widgets or anything the GUI thread changes while
// it runs; it reports how far it got through SetProgress, which the GUI
// reads whenever it likes, and may hand results on early through Report.
// `done` runs on the thread that owns the job, after the worker has ended; a
// job destroyed first waits for the worker and drops `done` and every
// report not yet carried out. The work is never interrupted from here: work
// that can be stopped looks at a flag of its own.

#include <atomic>
#include <functional>
#include <thread>

#include <QObject>

class TBackgroundJob final : public QObject
{
    Q_OBJECT

public:
    // Progress of work that cannot tell how far it is.
    static constexpr int ProgressUnknown = -1;
    static constexpr int ProgressFull = 1000;

    explicit TBackgroundJob(QObject* parent = nullptr);
    ~TBackgroundJob() override;
    TBackgroundJob(const TBackgroundJob&) = delete;
    TBackgroundJob& operator=(const TBackgroundJob&) = delete;

    // Starts work on the worker thread; false (and nothing started) while
    // the previous job has not reported its end yet.
    bool Start(std::function<void(TBackgroundJob&)> work, std::function<void()> done);
    // From Start until `done` has returned.
    bool Busy() const { return FBusy; }

    // From the work: `call` runs on the thread that owns the job, in the
    // order of the calls and before `done`.
    void Report(std::function<void()> call);

    // Any thread: per mille of the work done, or ProgressUnknown.
    void SetProgress(int perMille) { FProgress.store(perMille); }
    int Progress() const { return FProgress.load(); }

private:
    void Finish(const std::function<void()>& done);

    std::thread FThread;
    std::atomic<int> FProgress{ProgressUnknown};
    bool FBusy = false;
};
