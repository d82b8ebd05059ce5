#include "tools/gui/ConvertRun.h"

#include <QEventLoop>
#include <QPointer>
#include <thread>

bool TConvertRun::Run(QObject* context, const std::function<bool(const TProgress&)>& job,
                      const std::function<void(double)>& shown)
{
    FCancel = false;
    FRunning = true;
    QEventLoop loop;
    bool result = false;
    const TProgress progress = [this, context, &shown](double share) {
        QMetaObject::invokeMethod(
            context, [&shown, share] { shown(share); }, Qt::BlockingQueuedConnection);
        return !FCancel.load();
    };
    std::thread worker([&] {
        result = job(progress);
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Events that arrive from now on (Cancel, repaints, the progress reports) are handled here.
    loop.exec();
    worker.join();
    FRunning = false;
    return result;
}
