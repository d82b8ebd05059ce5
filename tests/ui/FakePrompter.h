#pragma once
// A prompter for headless tests: records every question and answers from a
// queue (or with a default), and never opens a window.

#include <deque>
#include <vector>

#include "platform/qt/Prompter.h"

struct TPromptRecord
{
    QString Kind;  // "message", "open", "save", "color"
    QString Title;
    QString Text;  // message text, or the picker's folder/path
    TPromptIcon Icon = TPromptIcon::None;
    unsigned Buttons = 0;
};

class TFakePrompter final : public IPrompter
{
public:
    TFakePrompter() { SetPrompter(this); }
    ~TFakePrompter() override { SetPrompter(nullptr); }

    std::vector<TPromptRecord> Asked;
    std::deque<TPromptButton> Answers;  // next answers to messages
    TPromptButton DefaultAnswer = pbOk;  // when the queue is empty
    std::deque<std::optional<QString>> Files;  // next answers to file pickers (empty: cancelled)
    std::deque<std::optional<QColor>> Colors;  // next answers to colour pickers (empty: cancelled)
    QList<QColor> LastCustomColors;  // the custom colours the last colour picker was offered

    TPromptButton Message(QWidget*, const QString& title, const QString& text, TPromptIcon icon,
                          unsigned buttons) override
    {
        Asked.push_back({"message", title, text, icon, buttons});
        if (Answers.empty())
            return DefaultAnswer;
        const TPromptButton answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    std::optional<QString> OpenFileName(QWidget*, const QString& title, const QString& folder,
                                        const QString& filter) override
    {
        Asked.push_back({"open", title, folder, TPromptIcon::None, 0});
        return Next(Files);
    }
    std::optional<QString> SaveFileName(QWidget*, const QString& title, const QString& path,
                                        const QString& filter) override
    {
        Asked.push_back({"save", title, path, TPromptIcon::None, 0});
        return Next(Files);
    }
    std::optional<QColor> Color(QWidget*, const QString& title, const QColor& initial,
                                QList<QColor>& customColors) override
    {
        Asked.push_back({"color", title, initial.name(), TPromptIcon::None, 0});
        LastCustomColors = customColors;
        return Next(Colors);
    }

    // The texts of the messages asked so far.
    QStringList Messages() const
    {
        QStringList texts;
        for (const TPromptRecord& record : Asked)
            if (record.Kind == "message")
                texts << record.Text;
        return texts;
    }

private:
    template <class T>
    static std::optional<T> Next(std::deque<std::optional<T>>& queue)
    {
        std::optional<T> value;
        if (!queue.empty()) {
            value.swap(queue.front());
            queue.pop_front();
        }
        return value;
    }
};
