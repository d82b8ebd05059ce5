#pragma once
// The G-code editor: the loaded program's lines as plain text. "Apply" puts
// the edited lines back and the caller reloads the program; "Cancel" (or
// closing the window) drops the edits; "Save" writes the text to a file of the
// operator's choice (lines ended by CR LF) and leaves the editor open.

#include <QDialog>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

class QPlainTextEdit;
class QAction;
class QProgressBar;
class QTextDocument;

class TFormEditGCode : public QDialog
{
    Q_OBJECT
public:
    explicit TFormEditGCode(QWidget* parent = nullptr);
    ~TFormEditGCode() override;

    // Programs of BackgroundLoadLines lines or more are loaded on a worker
    // thread (Loading() meanwhile); shorter ones at once.
    static constexpr std::size_t BackgroundLoadLines = 20000;
    void SetLines(const std::vector<std::string>& lines);
    bool Loading() const { return FLoading; }
    // The text box's lines (a last empty line after a final line break is not a line).
    std::vector<std::string> Lines() const;

    // Asks for a file and writes the lines to it; a failure shows
    // 'File "<name>" save error.' and keeps the editor open. True when written.
    bool SaveToFile();

    QPlainTextEdit* MemoGCode = nullptr;
    QAction* ActionOK = nullptr;
    QAction* ActionCancel = nullptr;
    QAction* ActionSave = nullptr;
    QProgressBar* ProgressLoad = nullptr;

private:
    void TakeLoadedDocument();

    bool FLoading = false;
    std::thread FLoader;
    std::atomic<QTextDocument*> FLoadedDocument{nullptr};
};

// The lines as one file text with CR LF after every line.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// Writes text to path safely (a temporary file renamed over the old one);
// false when any step fails, the old file then being untouched.
bool WriteTextFileSafely(const std::string& path, const std::string& text);

// Shows the editor over the lines; with "Apply" replaces them and calls reload
// (also when nothing changed). Returns true when applied.
template <class TReload>
bool ShowEditGCode(QWidget* parent, std::vector<std::string>& lines, TReload&& reload)
{
    TFormEditGCode editor(parent);
    editor.SetLines(lines);
    if (editor.exec() != QDialog::Accepted)
        return false;
    lines = editor.Lines();
    reload();
    return true;
}
