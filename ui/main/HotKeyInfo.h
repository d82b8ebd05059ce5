#pragma once
// "Default Hotkey Info": a help window that shows on a keyboard picture of
// our own which keys the default hot keys are, with a legend naming each
// key's action. A pure display: it binds no keys. One instance at most,
// created when first shown and kept until FreeHotKeysInfo.

#include <QDialog>
#include <QWidget>

// The keyboard picture: the default keys coloured, the legend below.
class TKeyboardPicture final : public QWidget
{
    Q_OBJECT

public:
    explicit TKeyboardPicture(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {800, 498}; }
    // The virtual-key codes drawn as hot keys (tests).
    static QList<int> HighlightedKeys();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TFormHotKeysInfo final : public QDialog
{
    Q_OBJECT

public:
    explicit TFormHotKeysInfo(QWidget* parent = nullptr);
};

// Creates the window on first use, shows it modally every time.
void ShowHotKeysInfo();
// Destroys the window if it exists (the main window's shut-down).
void FreeHotKeysInfo();
// The window if it was created (tests).
TFormHotKeysInfo* HotKeysInfoWindow();
