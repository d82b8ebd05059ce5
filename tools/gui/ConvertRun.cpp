#include "tools/gui/ConvertRun.h"

#include <QEventLoop>
#include <exception>
#include <new>
#include <thread>

bool TConvertRun::Run(QObject* context, const std::function<bool(const TProgress&)>& job,
                      const std::function<void(double)>& shown)
{
    FCancel = false;
    FRunning = true;
    FFailure.clear();
    QEventLoop loop;
    bool result = false;
    const TProgress progress = [this, context, &shown](double share) {
        QMetaObject::invokeMethod(
            context, [&shown, share] { shown(share); }, Qt::BlockingQueuedConnection);
        return !FCancel.load();
    };
    std::thread worker([&] {
        // Nothing may leave the worker thread: a throw there would end the program.
        try {
            result = job(progress);
        } catch (const std::bad_alloc&) {
            FFailure = "Not enough memory for the conversion; nothing was converted.";
        } catch (const std::exception& error) {
            FFailure = std::string("The conversion failed: ") + error.what();
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Events that arrive from now on (Cancel, repaints, the progress reports) are handled here.
    loop.exec();
    worker.join();
    FRunning = false;
    return result;
}
