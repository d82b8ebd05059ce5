#pragma once
// Saves what a widget shows as a PNG into build/screenshots/ for reviewers.

#include <QDir>
#include <QPixmap>
#include <QWidget>

#ifndef MILLRUNE_SCREENSHOT_DIR
#define MILLRUNE_SCREENSHOT_DIR "screenshots"
#endif

// Grabs the widget (shown offscreen first when it is not visible) and writes
// <name>.png; returns the picture so that tests can probe its pixels.
inline QImage SaveScreenshot(QWidget& widget, const QString& name)
{
    if (!widget.isVisible())
        widget.show();
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    QDir().mkpath(QStringLiteral(MILLRUNE_SCREENSHOT_DIR));
    image.save(QStringLiteral(MILLRUNE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    return image;
}
