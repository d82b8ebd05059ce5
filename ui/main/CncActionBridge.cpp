// The blocking call from worker threads into the GUI thread.

#include "ui/main/CncActionBridge.h"

#include <utility>

#include <QThread>

TCncActionBridge::TCncActionBridge(std::function<void(int code)> handler, QObject* parent)
    : QObject(parent), FHandler(std::move(handler))
{}

// Closing releases every sender still blocked in Send, and they get false.
TCncActionBridge::~TCncActionBridge() { Close(); }

bool TCncActionBridge::Send(int code)
{
    // On the owning thread the handler runs directly, because waiting here would block the event
    // loop that serves the queue.
    if (QThread::currentThread() == thread()) {
        if (!IsOpen())
            return false;
        FHandler(code);
        return true;
    }

    // Shared, so the call outlives its removal by Close while the sender still waits on it.
    auto call = std::make_shared<TCall>();
    call->Code = code;
    if (!Enqueue(call))
        return false;

    std::unique_lock<std::mutex> lock(FLock);
    // Wakes when the call is served or when Close marks it done; in the second case Served stays
    // false and Send returns false.
    FDone.wait(lock, [&] { return call->Done; });
    return call->Served;
}

// Does not wait; true means only that the call was queued.
bool TCncActionBridge::Post(int code)
{
    auto call = std::make_shared<TCall>();
    call->Code = code;
    return Enqueue(call);
}

bool TCncActionBridge::Enqueue(const std::shared_ptr<TCall>& call)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FOpen)
            return false;
        FCalls.push_back(call);
    }
    // There is one queued invocation per call, but each drains the whole queue, so later ones may
    // find it empty.
    QMetaObject::invokeMethod(
        this, [this] { ServePending(); }, Qt::QueuedConnection);
    return true;
}

void TCncActionBridge::ServePending()
{
    for (;;) {
        std::shared_ptr<TCall> call;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (!FOpen || FCalls.empty())
                return;
            call = FCalls.front();
            FCalls.pop_front();
        }
        // Runs without the lock held, so the handler may itself Post without deadlock.
        FHandler(call->Code);
        {
            std::lock_guard<std::mutex> lock(FLock);
            call->Done = true;
            call->Served = true;
        }
        FDone.notify_all();
    }
}

void TCncActionBridge::Close()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = false;
        for (const std::shared_ptr<TCall>& call : FCalls)
            call->Done = true;
        FCalls.clear();
    }
    FDone.notify_all();
}

bool TCncActionBridge::IsOpen() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FOpen;
}
