#pragma once
// The one QApplication of the widget tests (the test program's main comes
// from GoogleTest). ctest runs it with QT_QPA_PLATFORM=offscreen.

#include <QApplication>

inline QApplication& QtTestApp()
{
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}
