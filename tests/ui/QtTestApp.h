#pragma once
// The one QApplication of the widget tests (the test program's main comes
// from GoogleTest). ctest runs it with QT_QPA_PLATFORM=offscreen.
//
// It is never destroyed: Qt creates some of its process-wide objects (the
// input devices of a shown window) after the application, and those are gone
// by the time a static application would be destroyed at exit.

#include <QApplication>

inline QApplication& QtTestApp()
{
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Without a session bus libdbus would start one of its own for the
        // display (it forks a helper), and under AddressSanitizer a fork
        // beside the program's threads can hang the child and with it the
        // test. The tests get an address that fails at once: the program then
        // simply does not ask the session for anything.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/millrune-test-session-bus");
        return new QApplication(argc, argv);
    }();
    return *app;
}
