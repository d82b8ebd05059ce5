// The program: one application, one main window, the message loop.
//
// An exception that escapes an event handler is caught by the application,
// logged and shown, and the loop goes on.
//
// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, kill, Ctrl+C) end the
// program as closing the window does, whether a program runs or not: runs and
// jogs are stopped as by the emergency stop (spindle and coolant off), the
// loop ends, and the window's shut-down cancels a load under way (it is not
// waited for) and saves the position and the work state; the exit status is 0.

#include <clocale>
#include <exception>

#include <QApplication>
#include <QIcon>

#include "platform/MessageLog.h"
#include "platform/qt/Prompter.h"
#include "machine/LayerWiring.h"
#include "machine/run/RunStack.h"
#include "platform/qt/SignalWatcher.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ToolWindowLinks.h"
#include "ui/settings/SettingsDialog.h"

namespace {
class TMillruneApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            Report(QString::fromUtf8(error.what()));
        } catch (...) {
            Report(QString());
        }
        return false;
    }

private:
    static void Report(const QString& what)
    {
        AddLogMessage("Unexpected error in the event loop: " + what.toStdString(), lkError, true);
        ShowMessage(activeWindow(), what.isEmpty() ? QStringLiteral("An unknown error occurred.") : what,
                    TPromptIcon::Error);
    }
};
}  // namespace

int main(int argc, char* argv[])
{
    TMillruneApplication app(argc, argv);
    // Every number the program reads or writes uses a point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Millrune"));
    QApplication::setApplicationVersion(QStringLiteral(MILLRUNE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("millrune"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("millrune")));

    InstallToolWindowLinks();
    InstallSettingsDialogLinks();
    int result = 0;
    {
        TFormMain window;  // F1 in every window comes with it
        window.show();
        TSignalWatcher endingSignals([](int) {
            EmergencyStop("The program is closed.", false);
            QCoreApplication::exit(0);
        });
        result = QApplication::exec();
    }
    return result;
}
