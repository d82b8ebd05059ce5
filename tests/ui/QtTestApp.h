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
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
