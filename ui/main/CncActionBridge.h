#pragma once
// The action bridge: how worker threads ask the main window for Start, the
// tool-length measurement and the jog-multiplier display. Send waits until
// the GUI thread has run the action (a blocking queued call); Post only
// queues it (the reader thread's way: it never waits for the window). On the
// GUI thread itself the action runs at once.
//
// The GUI thread must never wait for a thread that is waiting here: the
// main window's shut-down serves waiting calls while it waits for the runs
// to end (ServePending), and closes the bridge before it stops the reader,
// so no sender is left waiting for a window that is gone.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

class TCncActionBridge : public QObject
{
    Q_OBJECT

public:
    // The handler runs on the thread that owns the bridge (the GUI thread).
    explicit TCncActionBridge(std::function<void(int code)> handler, QObject* parent = nullptr);
    ~TCncActionBridge() override;

    // Any thread. Runs the handler with the code and returns when it has
    // returned. False when the bridge is closed (also when it closes while
    // the call waits).
    bool Send(int code);
    // Any thread. Queues the code for the GUI thread and returns at once;
    // false when the bridge is closed.
    bool Post(int code);

    // GUI thread: runs every call waiting now.
    void ServePending();

    // GUI thread: refuses every later call and releases the waiting ones
    // unserved.
    void Close();
    bool IsOpen() const;

private:
    struct TCall
    {
        int Code = 0;
        bool Done = false;
        bool Served = false;
    };
    // Queues the call and asks the GUI thread to serve it; false when closed.
    bool Enqueue(const std::shared_ptr<TCall>& call);

    std::function<void(int)> FHandler;
    mutable std::mutex FLock;  // guards FOpen, FCalls, every call's flags; see the lock table in platform/Sync.h
    std::condition_variable FDone;
    std::deque<std::shared_ptr<TCall>> FCalls;
    bool FOpen = true;
};
