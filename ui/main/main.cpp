// The program: one application, one main window, the message loop.
//
// An exception that escapes an event handler is caught by the application,
// logged and shown, and the loop goes on.

#include <clocale>
#include <exception>

#include <QApplication>
#include <QIcon>

#include "platform/MessageLog.h"
#include "platform/qt/Prompter.h"
#include "machine/LayerWiring.h"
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

    // The layers are wired before the window that starts them exists.
    WireMachineLayers();
    InstallToolWindowLinks();
    InstallSettingsDialogLinks();
    int result = 0;
    {
        TFormMain window;  // F1 in every window comes with it
        window.show();
        result = QApplication::exec();
    }
    return result;
}
