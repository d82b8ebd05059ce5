// The worker thread of TBackgroundJob.

#include "ui/main/BackgroundJob.h"

#include <utility>

#include <QMetaObject>

TBackgroundJob::TBackgroundJob(QObject* parent) : QObject(parent) {}

TBackgroundJob::~TBackgroundJob()
{
    // The queued end (if any) dies with this object.
    if (FThread.joinable())
        FThread.join();
}

bool TBackgroundJob::Start(std::function<void(TBackgroundJob&)> work, std::function<void()> done)
{
    if (FBusy)
        return false;
    if (FThread.joinable())
        FThread.join();
    FBusy = true;
    FProgress.store(0);
    FThread = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work(*this);
        // Queued to this object's thread; dropped when the object is gone.
        QMetaObject::invokeMethod(
            this, [this, done = std::move(done)] { Finish(done); }, Qt::QueuedConnection);
    });
    return true;
}

void TBackgroundJob::Report(std::function<void()> call)
{
    // Queued like the end, so it comes before it and dies with this object.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TBackgroundJob::Finish(const std::function<void()>& done)
{
    // The worker has nothing left to do but end.
    if (FThread.joinable())
        FThread.join();
    FProgress.store(ProgressFull);
    FBusy = false;
    if (done)
        done();
}
