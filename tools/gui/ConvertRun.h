#pragma once
// A conversion run off the GUI thread. The converters can take long on a
// large drawing or picture; the dialog stays responsive, shows the progress
// and offers Cancel while the job runs on a worker thread.
//
// Each progress report of the job waits until the dialog has shown it on the
// GUI thread, and then tells the job whether to go on: a Cancel pressed while
// the dialog showed a share is seen by the job at once.

#include <QObject>
#include <atomic>
#include <functional>
#include <string>

class TConvertRun
{
public:
    using TProgress = std::function<bool(double)>;

    // Runs job on a worker thread and returns its result; the GUI thread
    // handles its events meanwhile (the call returns when the job has ended).
    // The job's progress(share) calls shown(share) on context's thread and
    // returns false once Cancel() was called.
    bool Run(QObject* context, const std::function<bool(const TProgress&)>& job,
             const std::function<void(double)>& shown);

    // From the GUI thread while a run is going on: the job stops at its next report.
    void Cancel() { FCancel = true; }
    bool Running() const { return FRunning; }
    // Why the last run's job failed when it threw (out of memory above all);
    // empty when it returned.
    const std::string& Failure() const { return FFailure; }

private:
    std::atomic<bool> FCancel{false};
    std::string FFailure;
    bool FRunning = false;
};
