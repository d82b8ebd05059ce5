#pragma once
// Small widgets the control frames share: a label that answers a click, the
// buttoned editor laid over a value label, and the frames' pictures.
//
// Pictures are numbered as in the frames' picture lists (the jog pad's
// direction pictures, the spindle switches, ...). A button or label that
// shows one keeps its number in the property "picture", so what a frame
// shows can be read back.

#include <functional>

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QKeyEvent;
class QToolButton;

// A label with a click.
class TClickLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit TClickLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// What an editor's key filter does with a key.
enum class TEditKey
{
    Pass,  // the editor takes it
    Swallow,  // it goes nowhere
};

// An editor with a "Cancel" button on its left and an "Apply" button on its
// right, laid over a value label while the operator types. Leaving it (the
// focus goes elsewhere) or Cancel hides it without applying; the buttons do
// not take the focus, so Apply sees the editor still open.
class TButtonedEdit final : public QWidget
{
    Q_OBJECT

public:
    explicit TButtonedEdit(QWidget* parent);

    QLineEdit* Edit() const { return FEdit; }
    QString Text() const { return FEdit->text(); }
    void SetText(const QString& text) { FEdit->setText(text); }

    // Shows the editor with the text, gives it the focus; selectAll selects the text.
    void Open(const QString& text, bool selectAll);
    void Close();

    // Apply (the right button) and the key filter, set by the frame.
    std::function<void()> OnApply;
    std::function<TEditKey(QKeyEvent& key)> OnKey;

    // Feeds one typed character or key as the operator would (tests and frames).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* FEdit;
    QToolButton* FCancel;
    QToolButton* FApply;
};

// The typed character of a key event ('\0' for keys without text).
char TypedChar(const QKeyEvent& key);

// The pictures of the frames.
enum class TPictureSet
{
    AxisZero,  // 0..5: the axis letters X..C on the zero buttons
    JogPad,  // 10..18 XY centre, 24..26 single-axis centre
    Multiplier,  // 1..3 off, 11..13 on: x1, x10, x100
    Spindle,  // 0..11 of the spindle frame's switches
    ToolZero,  // 0 find, 2 find disabled, 4 measuring, 5 tool over sensor
    CoordsView,  // 0/1 work off/on, 2/3 machine, 4/5 inch, 6/7 mm
};
QIcon FramePicture(TPictureSet set, int index);

// Sets the button's picture and its "picture" property.
void ShowPicture(QAbstractButton& button, TPictureSet set, int index);
void ShowPicture(QLabel& label, TPictureSet set, int index);
// The "picture" property (-1 when none was set).
int ShownPicture(const QWidget& widget);
