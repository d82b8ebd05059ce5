#pragma once
// Every message box and picker of the program goes through one prompter, so
// that windows and dialogs are tested headless: the product installs the Qt
// prompter, tests install a fake that records each question and answers from
// a script (tests/ui/FakePrompter.h).

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

enum class TPromptIcon
{
    None,
    Information,
    Warning,
    Error,
    Question
};

// Buttons offered, as a bit set, and the one pressed.
enum TPromptButton : unsigned
{
    pbOk = 1u << 0,
    pbCancel = 1u << 1,
    pbYes = 1u << 2,
    pbNo = 1u << 3,
    pbAbort = 1u << 4,
    pbRetry = 1u << 5,
    pbIgnore = 1u << 6,
};

class IPrompter
{
public:
    virtual ~IPrompter() = default;
    // A modal message; returns the button pressed (pbCancel, or pbNo when no
    // Cancel is offered, for a box closed without a button).
    virtual TPromptButton Message(QWidget* parent, const QString& title, const QString& text, TPromptIcon icon,
                                  unsigned buttons) = 0;
    // File pickers; nullopt when cancelled. filter uses Qt's "Name (*.a *.b);;..." form.
    virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                                const QString& filter) = 0;
    virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& title, const QString& path,
                                                const QString& filter) = 0;
    // The colour picker seeded with a colour and up to 16 custom colours
    // (which it may change); nullopt when cancelled.
    virtual std::optional<QColor> Color(QWidget* parent, const QString& title, const QColor& initial,
                                        QList<QColor>& customColors) = 0;
};

// The installed prompter; the Qt one unless a test installed another.
IPrompter& Prompter();
// Installs a prompter (not owned); nullptr restores the Qt one.
void SetPrompter(IPrompter* prompter);

// Shorthands for the common boxes.
inline void ShowMessage(QWidget* parent, const QString& text, TPromptIcon icon = TPromptIcon::Information,
                        const QString& title = QStringLiteral("Millrune"))
{
    Prompter().Message(parent, title, text, icon, pbOk);
}
inline bool AskYesNo(QWidget* parent, const QString& text, const QString& title = QStringLiteral("Millrune"))
{
    return Prompter().Message(parent, title, text, TPromptIcon::Question, pbYes | pbNo) == pbYes;
}
