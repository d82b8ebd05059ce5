/*
 * Provides the G-code editor dialog: a toolbar with Apply, Save and Cancel, a no-wrap monospace
 * text edit, and a busy bar that is hidden until needed. SetLines fills the edit at once for short
 * programs. From BackgroundLoadLines lines on, a worker thread builds a QTextDocument, hands it to
 * the GUI thread through the atomic FLoadedDocument, and queues TakeLoadedDocument, which joins
 * the worker, installs the document and re-enables editing. Lines splits the text on LF, and
 * SaveToFile joins it with CR LF and writes it through a temporary file renamed over the target.
 * The destructor joins any running worker and deletes a document nobody took.
 */
#include "tools/gui/GCodeEditor.h"

#include <QAction>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextDocument>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/qt/Help.h"
#include "platform/qt/Prompter.h"
#include "platform/qt/ScreenRoom.h"

namespace {

const QString SaveFilter = QStringLiteral(
    "Any support (*.tap *.ncc *.gcode *.plt *.hgl *.txt);;G-Code (*.tap *.ncc *.gcode);;HPGL (*.plt *.hgl);;"
    "TXT file (*.txt);;Any (*)");

}  // namespace

TFormEditGCode::TFormEditGCode(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEditGCode"));
    setWindowTitle(QStringLiteral("Edit G code"));
    setMinimumSize(400, 300);
    resize(640, 480);
    KeepOnScreen(*this);
    SetHelpKeyword(this, "HK_EDIT_GCODE");

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    ActionOK = bar->addAction(QStringLiteral("Apply"));
    ActionOK->setToolTip(QStringLiteral("Apply and close"));
    ActionSave = bar->addAction(QStringLiteral("Save"));
    ActionSave->setToolTip(QStringLiteral("Save G code"));
    ActionCancel = bar->addAction(QStringLiteral("Cancel"));
    ActionCancel->setToolTip(QStringLiteral("Cancel and close"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(bar);

    MemoGCode = new QPlainTextEdit(this);
    MemoGCode->setObjectName(QStringLiteral("MemoGCode"));
    MemoGCode->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoGCode->setFont(QFont(QStringLiteral("Monospace")));
    layout->addWidget(MemoGCode);
    ProgressLoad = new QProgressBar(this);
    ProgressLoad->setObjectName(QStringLiteral("ProgressBarLoad"));
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    ProgressLoad->setRange(0, 0);  // busy: the text's size says nothing of the time left
    ProgressLoad->setTextVisible(false);
    ProgressLoad->hide();
    layout->addWidget(ProgressLoad);

    connect(ActionOK, &QAction::triggered, this, &QDialog::accept);
    connect(ActionCancel, &QAction::triggered, this, &QDialog::reject);
    connect(ActionSave, &QAction::triggered, this, [this] { SaveToFile(); });
}

namespace {

// Puts LF between lines and none after the last: {"G0","G1"} gives "G0\nG1", and an empty vector
// gives an empty text.
QString JoinLinesLf(const std::vector<std::string>& lines)
{
    QString text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0)
            text += QLatin1Char('\n');
        text += QString::fromStdString(lines[index]);
    }
    return text;
}

}  // namespace

TFormEditGCode::~TFormEditGCode()
{
    // A load still under way ends first; a document it made and nobody
    // took goes with it.
    if (FLoader.joinable())
        FLoader.join();
    delete FLoadedDocument.exchange(nullptr);
}

void TFormEditGCode::SetLines(const std::vector<std::string>& lines)
{
    if (lines.size() < BackgroundLoadLines) {
        MemoGCode->setPlainText(JoinLinesLf(lines));
        return;
    }
    // A long program: its document is built on a worker while the editor
    // is already on screen, read-only and without Apply or Save until the
    // text is in.
    if (FLoader.joinable())
        FLoader.join();
    FLoading = true;
    MemoGCode->setReadOnly(true);
    MemoGCode->setPlaceholderText(QStringLiteral("Loading..."));
    ActionOK->setEnabled(false);
    ActionSave->setEnabled(false);
    ProgressLoad->show();
    QThread* guiThread = thread();
    // The lines are copied into the lambda, because the caller's vector need not outlive the
    // worker.
    FLoader = std::thread([this, lines = lines, guiThread] {
        auto* document = new QTextDocument;
        document->setPlainText(JoinLinesLf(lines));
        // The document was made on the worker, so it gets the GUI thread's affinity before
        // TakeLoadedDocument parents it to MemoGCode, which lives on that thread.
        document->moveToThread(guiThread);
        // It is stored before the call is queued, so TakeLoadedDocument always finds it there.
        FLoadedDocument.store(document);
        QMetaObject::invokeMethod(
            this, [this] { TakeLoadedDocument(); }, Qt::QueuedConnection);
    });
}

void TFormEditGCode::TakeLoadedDocument()
{
    if (FLoader.joinable())
        FLoader.join();
    // The exchange lets only one taker get the document; a second call finds null and returns.
    QTextDocument* document = FLoadedDocument.exchange(nullptr);
    if (document == nullptr)
        return;
    document->setParent(MemoGCode);
    document->setDefaultFont(MemoGCode->font());
    // QPlainTextEdit accepts only documents laid out by a QPlainTextDocumentLayout.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    // The edit deletes the document it made itself when another takes its
    // place; one it was given before is ours to delete.
    QPointer<QTextDocument> old = MemoGCode->document();
    MemoGCode->setDocument(document);
    // The QPointer turns null if the edit deleted its own document in setDocument; one still
    // parented to MemoGCode is deleted here.
    if (!old.isNull() && old->parent() == MemoGCode)
        delete old.data();
    MemoGCode->setReadOnly(false);
    MemoGCode->setPlaceholderText(QString());
    ActionOK->setEnabled(true);
    ActionSave->setEnabled(true);
    ProgressLoad->hide();
    FLoading = false;
}

std::vector<std::string> TFormEditGCode::Lines() const
{
    std::vector<std::string> lines;
    const QString text = MemoGCode->toPlainText();
    if (text.isEmpty())
        return lines;
    // "a\nb\n" splits into ["a","b",""] and loses its last empty part; a lone "\n" gives one empty
    // line.
    QStringList parts = text.split(QLatin1Char('\n'));
    if (parts.size() > 1 && parts.back().isEmpty())
        parts.removeLast();
    lines.reserve(std::size_t(parts.size()));
    for (const QString& part : parts)
        lines.push_back(part.toStdString());
    return lines;
}

bool TFormEditGCode::SaveToFile()
{
    const std::optional<QString> name =
        Prompter().SaveFileName(this, QStringLiteral("Save G code"), QString(), SaveFilter);
    // A cancelled file dialog returns false with no message.
    if (!name)
        return false;
    // The text box's current lines are saved, unapplied edits included.
    if (WriteTextFileSafely(name->toStdString(), JoinLinesCrLf(Lines())))
        return true;
    Prompter().Message(this, QStringLiteral("File save error!"), QStringLiteral("File \"%1\" save error.").arg(*name),
                       TPromptIcon::Error, pbOk);
    return false;
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool WriteTextFileSafely(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp-millrune";
    // O_TRUNC clears a leftover temporary from an earlier failed save.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    bool ok = true;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        if (count <= 0) {
            ok = false;
            break;
        }
        written += std::size_t(count);
    }
    // The fsync comes before the rename, so the new name never points at unflushed data.
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, because it stands before the && operand.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed and the target keeps its old contents.
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}
