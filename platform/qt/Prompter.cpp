/*
 * Implements the prompter over Qt's standard dialogs and holds the installed one. Prompter()
 * returns whatever SetPrompter stored, else a file-scope Qt instance. The Qt instance translates
 * the program's button bits to QMessageBox buttons through one table, and maps the pressed button
 * back the same way.
 */
#include "platform/qt/Prompter.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <atomic>

namespace {

QMessageBox::Icon BoxIcon(TPromptIcon icon)
{
    switch (icon) {
    case TPromptIcon::Information: return QMessageBox::Information;
    case TPromptIcon::Warning: return QMessageBox::Warning;
    case TPromptIcon::Error: return QMessageBox::Critical;
    case TPromptIcon::Question: return QMessageBox::Question;
    case TPromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

struct TButtonPair
{
    TPromptButton Ours;
    QMessageBox::StandardButton Qt;
};

// One table serves both ways: offered bits to Qt buttons, and the pressed Qt button back to its
// bit.
constexpr TButtonPair ButtonPairs[] = {
    {pbOk, QMessageBox::Ok},         {pbCancel, QMessageBox::Cancel}, {pbYes, QMessageBox::Yes},
    {pbNo, QMessageBox::No},         {pbAbort, QMessageBox::Abort},   {pbRetry, QMessageBox::Retry},
    {pbIgnore, QMessageBox::Ignore},
};

class TQtPrompter final : public IPrompter
{
public:
    TPromptButton Message(QWidget* parent, const QString& title, const QString& text, TPromptIcon icon,
                          unsigned buttons) override
    {
        QMessageBox::StandardButtons qtButtons;
        for (const TButtonPair& pair : ButtonPairs)
            if (buttons & pair.Ours)
                qtButtons |= pair.Qt;
        // With no bit matched the box would have no button, so Ok is offered.
        if (!qtButtons)
            qtButtons = QMessageBox::Ok;
        QMessageBox box(BoxIcon(icon), title, text, qtButtons, parent);
        const int pressed = box.exec();
        for (const TButtonPair& pair : ButtonPairs)
            if (pressed == pair.Qt)
                return pair.Ours;
        // No table entry matched the pressed button: pbCancel when Cancel was offered or No was
        // not, else pbNo. With pbYes|pbNo offered this gives pbNo; with pbOk alone it gives
        // pbCancel.
        return (buttons & pbCancel) || !(buttons & pbNo) ? pbCancel : pbNo;
    }

    std::optional<QString> OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                        const QString& filter) override
    {
        const QString name = QFileDialog::getOpenFileName(parent, title, folder, filter);
        // Qt returns an empty name when the dialog is cancelled.
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }

    std::optional<QString> SaveFileName(QWidget* parent, const QString& title, const QString& path,
                                        const QString& filter) override
    {
        const QString name = QFileDialog::getSaveFileName(parent, title, path, filter);
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }

    std::optional<QColor> Color(QWidget* parent, const QString& title, const QColor& initial,
                                QList<QColor>& customColors) override
    {
        // Only the first customCount() entries are exchanged with the dialog's application-wide
        // custom slots; list entries beyond that stay as they were.
        for (int index = 0; index < customColors.size() && index < QColorDialog::customCount(); ++index)
            QColorDialog::setCustomColor(index, customColors[index]);
        const QColor chosen = QColorDialog::getColor(initial, parent, title);
        // Read back whether or not a colour was chosen, so the caller's list follows the dialog's
        // custom slots.
        for (int index = 0; index < customColors.size() && index < QColorDialog::customCount(); ++index)
            customColors[index] = QColorDialog::customColor(index);
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    }
};

TQtPrompter QtPrompter;
// Not owned; atomic so that Prompter may read it while another thread installs one.
std::atomic<IPrompter*> Installed{nullptr};

}  // namespace

IPrompter& Prompter()
{
    IPrompter* prompter = Installed.load();
    return prompter ? *prompter : QtPrompter;
}

void SetPrompter(IPrompter* prompter) { Installed.store(prompter); }
