// The G-code editor, the about box, the update check against a local test
// server, and F1 help, offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTextDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include "FakePrompter.h"
#include "QtTestApp.h"
#include "Screenshots.h"
#include "devices/Driver.h"
#include "platform/MessageLog.h"
#include "platform/Version.h"
#include "platform/qt/Help.h"
#include "tools/gui/HelpKey.h"
#include "tools/HelpKeywords.h"
#include "tools/gui/AboutBox.h"
#include "tools/gui/GCodeEditor.h"
#include "tools/gui/UpdateCheck.h"

namespace {

using TLines = std::vector<std::string>;

// Reads the whole file in binary mode so CRLF pairs reach the comparison untranslated; a file that
// cannot be opened yields an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the editor's modal loop and presses one of its actions from inside it.
bool RunEditor(TLines& lines, QAction* TFormEditGCode::*action, const QString& typed, int& reloads)
{
    // A zero-delay single shot only runs once ShowEditGCode's modal loop is processing events, and
    // at that point the active modal widget is the editor; a direct call here would run before the
    // dialog exists.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TFormEditGCode*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        // A null string leaves the loaded text alone and takes a screenshot instead, while an
        // empty non-null string still replaces the text, which is how a later case clears the
        // program.
        if (!typed.isNull())
            editor->MemoGCode->setPlainText(typed);
        else
            SaveScreenshot(*editor, QStringLiteral("gcode_editor"));
        (editor->*action)->trigger();
    });
    // The callback only counts reloads; the tests expect true after OK and false after Cancel.
    return ShowEditGCode(nullptr, lines, [&reloads] { ++reloads; });
}

}  // namespace

TEST(GCodeEditor, CancelApplyAndSave)
{
    QtTestApp();
    TFakePrompter prompter;
    int reloads = 0;

    TLines lines = {"G0 X1", "G1 Y2 F100", "M2"};
    EXPECT_FALSE(RunEditor(lines, &TFormEditGCode::ActionCancel, QStringLiteral("changed"), reloads));
    EXPECT_EQ(lines, (TLines{"G0 X1", "G1 Y2 F100", "M2"}));
    EXPECT_EQ(reloads, 0);

    // Unchanged text: N lines come back as N lines, and the program reloads.
    EXPECT_TRUE(RunEditor(lines, &TFormEditGCode::ActionOK, QString(), reloads));
    EXPECT_EQ(lines, (TLines{"G0 X1", "G1 Y2 F100", "M2"}));
    EXPECT_EQ(reloads, 1);

    // A trailing newline adds no extra line, but the blank line in the middle is kept as an empty
    // string.
    EXPECT_TRUE(RunEditor(lines, &TFormEditGCode::ActionOK, QStringLiteral("G0 Z5\n\nM30\n"), reloads));
    EXPECT_EQ(lines, (TLines{"G0 Z5", "", "M30"}));
    // Clearing the text yields no lines at all, and this third OK brings the reload count to 3.
    EXPECT_TRUE(RunEditor(lines, &TFormEditGCode::ActionOK, QStringLiteral(""), reloads));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(reloads, 3);
}

TEST(GCodeEditor, SaveWritesCrLfOrShowsTheError)
{
    QtTestApp();
    TFakePrompter prompter;
    // The folder name carries the process id so parallel runs do not collide; removing it first
    // clears any files left by an earlier run.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("millrune_editor_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    TFormEditGCode editor;
    editor.SetLines({"G0 X1", "M2"});
    // Paths queued on the fake prompter answer the save picker in order; once the queue is empty
    // the picker counts as cancelled.
    prompter.Files.push_back(QString::fromStdString((folder / "out.ngc").string()));
    EXPECT_TRUE(editor.SaveToFile());
    // Every line, the last one included, ends with CR LF.
    EXPECT_EQ(ReadFile(folder / "out.ngc"), "G0 X1\r\nM2\r\n");
    EXPECT_TRUE(prompter.Messages().isEmpty());

    // A folder that does not exist: the box, and the editor keeps its text.
    const QString bad = QString::fromStdString((folder / "missing" / "out.ngc").string());
    prompter.Files.push_back(bad);
    EXPECT_FALSE(editor.SaveToFile());
    ASSERT_EQ(prompter.Messages().size(), 1);
    // The message embeds the full path that failed, and the box carries its own title and the
    // error icon.
    EXPECT_EQ(prompter.Messages()[0], QStringLiteral("File \"%1\" save error.").arg(bad));
    EXPECT_EQ(prompter.Asked.back().Title, QStringLiteral("File save error!"));
    EXPECT_EQ(prompter.Asked.back().Icon, TPromptIcon::Error);
    EXPECT_EQ(editor.Lines(), (TLines{"G0 X1", "M2"}));

    // Cancelled picker: nothing written, nothing asked.
    EXPECT_FALSE(editor.SaveToFile());
    EXPECT_EQ(prompter.Messages().size(), 1);
    std::filesystem::remove_all(folder);
}

TEST(AboutBox, ShowsTheVersion)
{
    QtTestApp();
    TFormAbout box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About \"Millrune\""));
    EXPECT_EQ(box.LabelVer->text(), QString::fromStdString(GetProgramVersion()));
    const std::string version = GetProgramVersion();
    // The version may hold only digits and dots, and exactly three dots means four numeric fields.
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos);
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3);
    SaveScreenshot(box, QStringLiteral("about_box"));
}

namespace {

// A one-shot HTTP server on 127.0.0.1 that records the request and answers
// with the given status and body.
class TLocalServer
{
public:
    TLocalServer(int status, QByteArray body) : Status(status), Body(std::move(body))
    {
        // Port 0 lets the system choose a free port, which Url reads back.
        EXPECT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&Server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = Server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                // Data can arrive in several pieces, so the request accumulates until the header
                // and the whole body are in.
                Request += socket->readAll();
                const qsizetype headerEnd = Request.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const qsizetype lengthAt = Request.toLower().indexOf("content-length:");
                // The name is searched in a lowercased copy, so its case does not matter; 15 is
                // the length of "content-length:". Traced: " 37\r\nUse" is trimmed to "37\r\nUse"
                // and then cut at CR, leaving 37.
                const int length = lengthAt < 0 ? 0 : Request.mid(lengthAt + 15, 8).trimmed().split('\r')[0].toInt();
                // headerEnd + 4 is where the body starts, just past the blank line.
                if (Request.size() < headerEnd + 4 + length)
                    return;
                // The reply sends the configured status with a fixed reason word, an exact
                // Content-Length and Connection: close, then closes the socket.
                socket->write("HTTP/1.1 " + QByteArray::number(Status) + " X\r\nContent-Length: " +
                              QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body);
                socket->disconnectFromHost();
            });
        });
    }

    // The URL has no path; the request is still expected to target /checkupdate/.
    QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(Server.serverPort())); }

    QTcpServer Server;
    int Status;
    QByteArray Body;
    // Holds every byte received, for the test to read after the check has ended.
    QByteArray Request;
};

// Waits (with a guard against a hang) until the check has ended.
void WaitForCheck()
{
    // A local event loop keeps network events flowing; it polls every 5 ms and quits once the
    // check reports it has stopped.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!IsCheckUpdateRunning())
            loop.quit();
    });
    poll.start(5);
    // The loop is passed as context, so this timeout is dropped if the loop no longer exists when
    // it fires; it caps the wait at 10 s.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_FALSE(IsCheckUpdateRunning()) << "the check never ended";
}

// Takes up to LogCapacity entries from the main log queue and converts their UTF-16 text for plain
// string comparisons.
std::vector<std::string> DrainLog()
{
    std::vector<TLogEntry> entries;
    MainLogQueue().Drain(entries, LogCapacity);
    std::vector<std::string> texts;
    for (const TLogEntry& entry : entries)
        texts.push_back(QString::fromUtf16(entry.text).toStdString());
    return texts;
}

}  // namespace

TEST(UpdateCheck, BodyAndReplies)
{
    const QByteArray body =
        UpdateCheckBody(QStringLiteral("1.20.0.0"), 3, QDateTime(QDate(2026, 5, 7), QTime(9, 4, 3, 21)));
    EXPECT_EQ(body, QByteArray("ver=1.20.0.0.3&date=2026-05-07+09:04:03.021"));
    struct TCase
    {
        QByteArray reply;
        bool newer;
    };
    // A reply counts only when it is exactly lowercase "newver" after trimming surrounding
    // whitespace; a different case, extra words, an inner newline, a prefix or an empty reply all
    // count as no update.
    const TCase cases[] = {{"newver", true},    {"newver\r\n", true}, {"  newver\t", true}, {"NEWVER", false},
                           {"newver x", false}, {"", false},          {"newver\nx", false}, {"xnewver", false}};
    for (const TCase& c : cases)
        EXPECT_EQ(IsNewVersionReply(c.reply), c.newer) << c.reply.toStdString();
}

TEST(UpdateCheck, AgainstALocalServer)
{
    QtTestApp();
    MainLogQueue().Clear();
    MainLogQueue().SetOpen(true);
    struct TCase
    {
        int status;
        QByteArray body;
        bool logged;
    };
    const TCase cases[] = {
        {200, "newver\r\n", true}, {200, "NEWVER", false}, {500, "newver", true}, {200, "newver x", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        TLocalServer server(c.status, c.body);
        // The second argument is the address that is appended to the logged message.
        StartCheckUpdate(server.Url(), QStringLiteral("https://maker.test"));
        WaitForCheck();
        const QByteArray request = server.Request;
        EXPECT_TRUE(request.startsWith("POST /checkupdate/ HTTP/1.1\r\n")) << request.left(60).toStdString();
        EXPECT_TRUE(request.contains("User-Agent: Millrune\r\n"));
        EXPECT_TRUE(request.contains("Content-Type: application/x-www-form-urlencoded"));
        // The form fields are whatever follows the blank line after the headers.
        const QByteArray fields = request.mid(request.indexOf("\r\n\r\n") + 4);
        EXPECT_TRUE(fields.startsWith("ver=" + QByteArray::fromStdString(GetProgramVersion()) + "." +
                                      QByteArray::number(GetCurrentDeviceIndex()) + "&date="))
            << fields.toStdString();
        const std::vector<std::string> log = DrainLog();
        if (c.logged)
            EXPECT_EQ(log, std::vector<std::string>{"New version of Millrune is available! https://maker.test"});
        else
            EXPECT_TRUE(log.empty());
    }

    // A refused connection is silent; no address, no request.
    QTcpServer closed;
    // Listening and then closing leaves a port nothing listens on, so the connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    StartCheckUpdate(refused);
    WaitForCheck();
    // An empty URL is expected never to start a check, so no wait is needed before the check
    // below.
    StartCheckUpdate(QUrl());
    EXPECT_FALSE(IsCheckUpdateRunning());
    // Neither the refused connection nor the empty URL adds anything to the log.
    EXPECT_TRUE(DrainLog().empty());
    MainLogQueue().SetOpen(false);
}

TEST(Help, F1FindsTheNearestKeywordAndItsPage)
{
    QtTestApp();
    QWidget window;
    SetHelpKeyword(&window, "HK_MAIN");
    auto* frame = new QWidget(&window);
    SetHelpKeyword(frame, "HK_SPINDLE_CONTROL");
    auto* inner = new QLabel(frame);
    auto* other = new QLabel(&window);
    // HelpKeywordOf takes the nearest keyword up the parent chain: inner gets its frame's keyword,
    // other the window's, and null gives a null string.
    EXPECT_EQ(HelpKeywordOf(inner), QStringLiteral("HK_SPINDLE_CONTROL"));
    EXPECT_EQ(HelpKeywordOf(other), QStringLiteral("HK_MAIN"));
    EXPECT_EQ(HelpKeywordOf(nullptr), QString());

    QUrl opened;
    // Replacing the opener keeps a browser from starting and records the URL; returning true
    // reports success, and the opener is reset at the end.
    SetHelpOpener([&opened](const QUrl& url) {
        opened = url;
        return true;
    });
    ASSERT_TRUE(ShowHelpFor(inner));
    EXPECT_TRUE(opened.isLocalFile());
    // The fragment uses the same "context-" id form that the loop below checks for each entry.
    EXPECT_EQ(opened.fragment(), QStringLiteral("context-112"));
    // Every context has its section in the help page.
    const std::string page = ReadFile(opened.toLocalFile().toStdString());
    // Every entry's context must appear as an element id in the page.
    for (const THelpKeyword& entry : HelpKeywords())
        EXPECT_NE(page.find("id=\"context-" + std::to_string(entry.Context) + "\""), std::string::npos)
            << entry.Keyword;
    SetHelpOpener(nullptr);
}

// Every window built here carries only keywords the map knows.
TEST(Help, ToolWindowsUseKnownKeywords)
{
    QtTestApp();
    TFormAbout about;
    TFormEditGCode editor;
    for (QWidget* window : {static_cast<QWidget*>(&about), static_cast<QWidget*>(&editor)}) {
        const QList<QWidget*> children = window->findChildren<QWidget*>();
        // The window itself is checked as well as its children; each must resolve to a non-empty
        // keyword that GetHelpContext knows.
        for (QWidget* widget : children + QList<QWidget*>{window}) {
            const QString keyword = HelpKeywordOf(widget);
            ASSERT_FALSE(keyword.isEmpty());
            EXPECT_NE(GetHelpContext(keyword.toStdString()), UnknownHelpContext) << keyword.toStdString();
        }
    }
}

namespace {

// A long program comes into the editor on a worker: the dialog is on screen
// at once, without Apply or Save until the whole text is in, then edits as
// usual and gives back every line.
TEST(GCodeEditor, ALongProgramLoadsInTheBackground)
{
    QtTestApp();
    TLines lines;
    // 300000 lines are enough to keep loading in the background, while the two-line program at the
    // end loads at once.
    for (int i = 0; i < 300000; ++i)
        lines.push_back("N" + std::to_string(i) + " G1 X" + std::to_string(i % 100));
    TFormEditGCode editor;
    editor.show();
    editor.SetLines(lines);
    // Straight after SetLines the load is still running: OK and Save are disabled, the text is
    // read-only and the progress bar is shown, which requires the earlier show().
    ASSERT_TRUE(editor.Loading());
    EXPECT_FALSE(editor.ActionOK->isEnabled());
    EXPECT_FALSE(editor.ActionSave->isEnabled());
    EXPECT_TRUE(editor.MemoGCode->isReadOnly());
    EXPECT_TRUE(editor.ProgressLoad->isVisible());
    SaveScreenshot(editor, QStringLiteral("editor_loading"));

    QElapsedTimer waited;
    waited.start();
    // Processing events lets the worker's results reach the editor, and the wait is capped at 60
    // s.
    while (editor.Loading() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(editor.Loading());
    EXPECT_TRUE(editor.ActionOK->isEnabled());
    EXPECT_FALSE(editor.MemoGCode->isReadOnly());
    EXPECT_FALSE(editor.ProgressLoad->isVisible());
    // One block per line, so the document gains no extra empty block at the end.
    EXPECT_EQ(editor.MemoGCode->document()->blockCount(), 300000);
    EXPECT_EQ(editor.Lines(), lines);

    // Short programs are in at once.
    editor.SetLines({"G0 X1", "M2"});
    EXPECT_FALSE(editor.Loading());
    EXPECT_EQ(editor.Lines(), (TLines{"G0 X1", "M2"}));
}

}  // namespace
