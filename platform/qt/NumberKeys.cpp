/*
 * Turns key presses into the characters a number box accepts. NumberKeyChar picks out the single
 * printable character a key types, FilterNumberKey maps it to the accepted one, and the line-edit
 * filter applies both and inserts the result itself. Keys that yield no character reach the box
 * untouched.
 */
#include "platform/qt/NumberKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>

QChar FilterNumberKey(QChar typed, TNumberKeys keys)
{
    if (typed >= QLatin1Char('0') && typed <= QLatin1Char('9'))
        return typed;
    if (keys.Fraction && (typed == QLatin1Char('.') || typed == QLatin1Char(',')))
        return QLatin1Char('.');
    if (keys.Minus && typed == QLatin1Char('-'))
        return typed;
    return QChar();
}

QChar NumberKeyChar(const QKeyEvent& key)
{
    // Ctrl or Alt chords stay shortcuts for the box to handle, even when they carry text.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return QChar();
    const QString text = key.text();
    if (text.size() != 1 || !text.at(0).isPrint())
        return QChar();
    return text.at(0);
}

namespace {

class TLineEditNumberKeys final : public QObject
{
public:
    // Parented to the edit, so the filter is deleted with it.
    explicit TLineEditNumberKeys(QLineEdit* edit) : QObject(edit), FEdit(edit) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != FEdit || event->type() != QEvent::KeyPress)
            return false;
        const QChar typed = NumberKeyChar(*static_cast<QKeyEvent*>(event));
        if (typed.isNull())
            return false;
        const QChar passed = FilterNumberKey(typed, TNumberKeys{});
        if (passed == QLatin1Char('-')) {
            if (!FEdit->text().startsWith(passed))
                FEdit->setText(passed + FEdit->text());
        } else if (!passed.isNull()) {
            FEdit->insert(QString(passed));
        }
        // Every printable key is consumed, whether it was kept or dropped, so the edit never
        // inserts one on its own.
        return true;
    }

private:
    QLineEdit* FEdit;
};

}  // namespace

void InstallNumberKeyFilter(QLineEdit* edit) { edit->installEventFilter(new TLineEditNumberKeys(edit)); }
