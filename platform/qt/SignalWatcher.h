#pragma once
// Ending signals (SIGTERM, SIGINT, SIGHUP) as events of the Qt event loop.
//
// A signal handler may do almost nothing safely, so the handler only writes
// the signal's number into a pipe (the self-pipe); the event loop watches the
// pipe's other end and calls the watcher's action there, on the GUI thread,
// where the program can stop its runs and shut down as when the window is
// closed. A second signal while the first is being handled is taken as the
// same request.

#include <functional>

#include <QObject>

class QSocketNotifier;

class TSignalWatcher final : public QObject
{
public:
    // Installs the handlers; action runs on the thread of the event loop with
    // the signal's number. Only one watcher may exist at a time.
    explicit TSignalWatcher(std::function<void(int signal)> action, QObject* parent = nullptr);
    ~TSignalWatcher() override;
    TSignalWatcher(const TSignalWatcher&) = delete;
    TSignalWatcher& operator=(const TSignalWatcher&) = delete;

    // False when the pipe or a handler could not be set up (the signals then
    // keep their default action).
    bool Installed() const { return FInstalled; }

private:
    void ReadPipe();

    std::function<void(int)> FAction;
    QSocketNotifier* FNotifier = nullptr;
    bool FInstalled = false;
};
