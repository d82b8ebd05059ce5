// Opening programs: durations, text decoding and lines, routing by extension
// with stub converters, failed opens, and the saved copy's fallback chain.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MainWindowTestSupport.h"
#include "gcode/GCodeProgram.h"
#include "tools/HpglConvert.h"
#include "tools/gui/HpglDialog.h"
#include "ui/main/LogBox.h"
#include "ui/main/ProgramListing.h"
#include "ui/main/ProgramText.h"

namespace {

using mainwintest::TMainWindowTest;
namespace fs = std::filesystem;

// Every zero piece but the ms is left out. For example, 3723004 ms is 3600000 + 120000 + 3000 + 4,
// so it reads "1 hour. 2 min. 3 sec. 4 ms.", and 60000 reads "1 min. 0 ms.". A negative duration
// shows as "0 ms.", and NoTellingTime has its own text.
TEST(FormatDuration, PiecesAreLeftOutWhenZero)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 ms."},
        {999, "999 ms."},
        {1000, "1 sec. 0 ms."},
        {60000, "1 min. 0 ms."},
        {3723004, "1 hour. 2 min. 3 sec. 4 ms."},
        {86400000, "1 day 0 ms."},
        {90061001, "1 day 1 hour. 1 min. 1 sec. 1 ms."},
        {4294967295u, "49 day 17 hour. 2 min. 47 sec. 295 ms."},
        // Past 32 bits of ms, the real figure.
        {4294967296 * 3 + 5, "149 day 3 hour. 8 min. 21 sec. 893 ms."},
        {INT64_MAX - 1, "106751991167 day 7 hour. 12 min. 55 sec. 806 ms."},
        {NoTellingTime, "longer than can be told"},
        {-5, "0 ms."},
    };
    // The past-32-bit case traces as 12884901893 ms. 149 days take 12873600000, leaving 11301893,
    // which is 3 hours, 8 minutes, 21 seconds and 893 ms.
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(TFormMain::FormatDuration(ms), QString::fromLatin1(text)) << ms;
}

// Only the last extension decides, in any letter case. "a.plt.nc" is text, a name without an
// extension is text, and the saved copy's .mrun name is read as text too.
TEST(ProgramText, RoutingByExtension)
{
    const std::pair<const char*, TProgramFileKind> cases[] = {
        {"a.plt", pfkHpgl},    {"a.PLT", pfkHpgl},          {"dir/a.hgl", pfkHpgl}, {"a.Hpgl", pfkHpgl},
        {"a.bmp", pfkImage},   {"a.png", pfkImage},         {"a.JPG", pfkImage},    {"a.jpeg", pfkImage},
        {"a.gif", pfkImage},   {"a.nc", pfkText},           {"a.tap", pfkText},     {"a", pfkText},
        {"a.plt.nc", pfkText}, {"gcodefile.mrun", pfkText}, {"a.hp", pfkHpgl},      {"a.HPG", pfkHpgl},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(ProgramFileKind(QString::fromLatin1(name)), kind) << name;
}

// Both helpers work in the test's private folder in binary mode, so line endings and arbitrary
// bytes reach the disk and come back unchanged.
class OpenProgramTest : public TMainWindowTest
{
protected:
    // Writes the text to a file of that name in the folder and returns the full path, ready for
    // OpenFile.
    std::string WriteFile(const std::string& name, const std::string& text)
    {
        const fs::path path = Folder.Path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Reads the whole file into a string, byte for byte.
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

// The stub converters record the name they get and hand back fixed lines. The /nowhere paths do
// not exist, so the 2 and 1 rows in the listing can only come from the stubs.
TEST_F(OpenProgramTest, ConvertersGetTheirFilesAndTextIsRead)
{
    std::vector<QString> hpgl;
    std::vector<QString> images;
    MainWindowLinks().ShowHPGLGCode = [&](QWidget*, const QString& name, std::vector<std::string>& lines) {
        hpgl.push_back(name);
        lines = {"G0 X0", "G1 X1 F100"};
        return true;
    };
    MainWindowLinks().ShowImageGCode = [&](QWidget*, const QString& name, std::vector<std::string>& lines) {
        images.push_back(name);
        lines = {"G0 X5"};
        return true;
    };
    CreateWindow();
    Window->OpenFile(QStringLiteral("/nowhere/drawing.PLT"));
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(hpgl, std::vector<QString>{QStringLiteral("/nowhere/drawing.PLT")});
    EXPECT_EQ(Window->Listing().RowCount(), 2);
    Window->OpenFile(QStringLiteral("/nowhere/photo.jpeg"));
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(Window->Listing().RowCount(), 1);

    // The text mixes a CRLF, a lone CR and an LF; each counts as one line break, which gives three
    // lines.
    Window->OpenFile(QString::fromStdString(WriteFile("part.nc", "G0 X1\r\nG0 X2\rG0 X3\n")));
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Window->Program().Lines, (std::vector<std::string>{"G0 X1", "G0 X2", "G0 X3"}));
    EXPECT_EQ(Window->Listing().RowCount(), 3);
    // After a good load the empty-program pictures are hidden, and the operator has been asked
    // nothing.
    EXPECT_FALSE(Window->LinesOpenShown());
    EXPECT_TRUE(Prompter.Asked.empty());
}

// The converted program reaches the window whole and as it was made: the
// dialog converts a drawing of 60,000 strokes and hands its lines to the
// window, which loads that very list (the same lines in the same memory:
// nothing was copied line by line on the window's thread).
TEST_F(OpenProgramTest, AConvertedProgramIsHandedOverWholeWithoutACopy)
{
    // 60,000 strokes in rows of 300; each is a pen-up move to the stroke's column and row, then a
    // pen-down move one unit to the right.
    const std::string drawing = [] {
        std::string text = "IN;SP1;\n";
        for (int stroke = 0; stroke < 60'000; ++stroke)
            text += "PU" + std::to_string(stroke % 300) + "," + std::to_string(stroke / 300) + ";PD" +
                std::to_string(stroke % 300 + 1) + "," + std::to_string(stroke / 300) + ";\n";
        return text;
    }();
    const std::string file = WriteFile("strokes.plt", drawing);
    std::vector<std::string> converted;  // what the converter alone makes of the drawing
    std::string error;
    THPGLSet set;
    set.SpindleSpeed = 24000;  // the dialog's initial values
    // The converter runs directly first, with the spindle speed the dialog starts with, so its
    // output is the reference the window's program must equal.
    ASSERT_TRUE(ConvertHPGL(file, set, converted, error)) << error;
    // The converter's own line count for this drawing: 4 + 240000 - 1 + 3 = 240006.
    ASSERT_EQ(converted.size(), 4u + 60'000u * 4u - 1u + 3u);

    const std::string* handedOver = nullptr;
    // The link runs the real dialog into the window's vector. It records the vector's data pointer
    // after the conversion.
    MainWindowLinks().ShowHPGLGCode = [&](QWidget*, const QString& name, std::vector<std::string>& lines) {
        TFormHPGLGCode dialog;
        dialog.FileName = name;
        dialog.Target = &lines;
        const bool done = dialog.Convert();
        handedOver = lines.data();
        return done;
    };
    CreateWindow();
    Window->OpenFile(QString::fromStdString(file));
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Window->Program().Lines, converted);
    // Equal data pointers show that the window's program holds the very buffer the dialog filled,
    // so the list was moved in, not rebuilt.
    EXPECT_EQ(Window->Program().Lines.data(), handedOver);
    EXPECT_EQ(Window->Listing().RowCount(), int(converted.size()));
    EXPECT_TRUE(Prompter.Asked.empty());
}

// No converter link is set in this test, so each HPGL or picture open only raises a message.
TEST_F(OpenProgramTest, WithoutAConverterTheOperatorIsToldAndNothingIsLoaded)
{
    CreateWindow();
    Window->OpenFile(QString::fromStdString(WriteFile("part.nc", "G0 X1\n")));
    ASSERT_TRUE(Loaded());
    Window->OpenFile(QStringLiteral("/nowhere/drawing.hpgl"));
    ASSERT_TRUE(Loaded());
    Window->OpenFile(QStringLiteral("/nowhere/photo.png"));
    ASSERT_TRUE(Loaded());
    // One message per refused open, in order: HPGL first, pictures second. Each refusal also
    // clears the program loaded just before.
    ASSERT_EQ(Prompter.Messages().size(), 2);
    EXPECT_TRUE(Prompter.Messages()[0].contains(QStringLiteral("HPGL")));
    EXPECT_TRUE(Prompter.Messages()[1].contains(QStringLiteral("Pictures")));
    EXPECT_EQ(Window->Listing().RowCount(), 0);
    EXPECT_TRUE(Window->Program().Lines.empty());
}

// A failed or cancelled open leaves nothing of the old program on show, and
// the saved copy of the old program stays as it was.
TEST_F(OpenProgramTest, AFailedOpenClearsListingPathAndEstimate)
{
    // The HPGL stub fails without a message of its own, as a cancelled dialog would.
    MainWindowLinks().ShowHPGLGCode = [](QWidget*, const QString&, std::vector<std::string>&) { return false; };
    CreateWindow();
    Window->OpenFile(QString::fromStdString(WriteFile("part.nc", "G21 G90\nG1 X10 F100\n")));
    ASSERT_TRUE(Loaded());
    // The first load sets a nonzero estimate and writes the copy with LF endings, so the loop has
    // something to see cleared and kept.
    ASSERT_GT(Window->TotalTimeMs(), 0u);
    const std::string copy = ReadFile(Folder.Path() / "gcodefile.mrun");
    EXPECT_EQ(copy, "G21 G90\nG1 X10 F100\n");

    // One missing text file and one failed conversion. After each, the listing, program, estimate
    // and time text are empty again, the pictures show, and the copy is unchanged.
    for (const char* name : {"/nowhere/missing.nc", "/nowhere/cancelled.plt"}) {
        Window->OpenFile(QString::fromLatin1(name));
        ASSERT_TRUE(Loaded());
        EXPECT_EQ(Window->Listing().RowCount(), 0) << name;
        EXPECT_EQ(Window->Program().LineCount(), 0) << name;
        EXPECT_EQ(Window->TotalTimeMs(), 0u) << name;
        EXPECT_EQ(Window->ProcessTimeText(), QStringLiteral("0 ms.")) << name;
        EXPECT_TRUE(Window->LinesOpenShown()) << name;
        EXPECT_EQ(ReadFile(Folder.Path() / "gcodefile.mrun"), copy) << name;
    }
    // Only the missing file makes the window raise a message.
    ASSERT_EQ(Prompter.Messages().size(), 1);  // the read error; the converter reports its own
    EXPECT_TRUE(Prompter.Messages()[0].contains(QStringLiteral("missing.nc")));
}

TEST_F(OpenProgramTest, OnlyPlainFilesAreRead)
{
    CreateWindow();
    // A device file and a folder both fail the plain-file check. The prompts are cleared for each
    // name, so the single message belongs to that name.
    for (const QString& name : {QStringLiteral("/dev/zero"), QString::fromStdString(Folder.Path().string())}) {
        Prompter.Asked.clear();
        Window->OpenFile(name);
        ASSERT_TRUE(Loaded());
        ASSERT_EQ(Prompter.Messages().size(), 1) << name.toStdString();
        EXPECT_TRUE(Prompter.Messages()[0].contains(QStringLiteral("not a file"))) << name.toStdString();
        EXPECT_EQ(Window->Listing().RowCount(), 0);
    }
}

TEST_F(OpenProgramTest, AnEmptyFileShowsThePicturesAndNoTime)
{
    CreateWindow();
    Window->OpenFile(QString::fromStdString(WriteFile("empty.nc", "")));
    ASSERT_TRUE(Loaded());
    EXPECT_TRUE(Window->LinesOpenShown());
    EXPECT_EQ(Window->ProcessTimeText(), QStringLiteral("0 ms."));
}

// Fourteen crawls at F0 run for weeks, past what 32 bits of ms hold: the
// window shows their real time, not 24 days and some.
TEST_F(OpenProgramTest, AProgramOfWeeksShowsItsRealTime)
{
    CreateWindow();
    std::string text = "G21 G90\n";
    // Seven back-and-forth pairs make the fourteen moves at F0.
    for (int move = 0; move < 7; ++move)
        text += "G1 X1000 F0\nG1 X0 F0\n";
    Window->OpenFile(QString::fromStdString(WriteFile("crawl.nc", text)));
    ASSERT_TRUE(Loaded());
    const int64_t total = Window->TotalTimeMs();
    // Makes sure the total really needs more than 32 bits (over 4294967295 ms), so the text checks
    // below test the wide path.
    ASSERT_GT(total, int64_t{UINT32_MAX});
    EXPECT_EQ(Window->ProcessTimeText(), TFormMain::FormatDuration(total));
    // The text must open with the whole day count: the total divided by 86400000 ms per day.
    EXPECT_TRUE(Window->ProcessTimeText().startsWith(QString::number(total / 86400000) + QStringLiteral(" day ")));
}

TEST_F(OpenProgramTest, TheCopyFallsBackThroughTheFoldersAndIsFoundThere)
{
    // blocker is a plain file, so no path under it can become a folder.
    const fs::path blocker = Folder.Path() / "plain-file";
    std::ofstream(blocker) << "x";
    const fs::path second = Folder.Path() / "second";
    const fs::path third = Folder.Path() / "third";
    // The first folder cannot exist: its parent is a file.
    SetConfigSearchFolders({(blocker / "sub").string(), second.string(), third.string()});
    CreateWindow();
    LoadProgram({"G0 X7"});
    // The copy goes to the first folder that can be written, here second; the later folder gets
    // none.
    EXPECT_EQ(ReadFile(second / "gcodefile.mrun"), "G0 X7\n");
    EXPECT_FALSE(fs::exists(third / "gcodefile.mrun"));

    // A copy only in the last folder is found as well.
    fs::remove(second / "gcodefile.mrun");
    fs::create_directories(third);
    std::ofstream(third / "gcodefile.mrun") << "G0 X8\nG0 X9\n";
    // The search goes through the folders in order, so a copy found only in third is still opened
    // once second has none.
    EXPECT_TRUE(Window->OpenLastProgram());
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Window->Program().Lines, (std::vector<std::string>{"G0 X8", "G0 X9"}));

    // No copy anywhere: nothing happens and nothing is said.
    SetConfigSearchFolders({(blocker / "sub").string()});
    // With only the unusable folder left, both saving and reopening fail without a prompt.
    EXPECT_FALSE(Window->SaveProgramCopy());
    EXPECT_FALSE(Window->OpenLastProgram());
    EXPECT_TRUE(Prompter.Asked.empty());
    // Points the search back at the private folder for the tear-down.
    SetConfigSearchFolders({Folder.Path().string()});
}

TEST_F(OpenProgramTest, OpeningIsRefusedWhileAProgramRuns)
{
    ASSERT_TRUE(CreateConnectedWindow());
    LoadProgram(ShortMoves(400));
    Window->ActionStartExecute();
    ASSERT_EQ(GetRunState(), 1);
    // Opening a file and reopening the last program are both refused during the run, so the
    // 400-line program stays in the program and the listing.
    Window->OpenFile(QString::fromStdString(WriteFile("other.nc", "G0 X1\n")));
    ASSERT_TRUE(Loaded());
    Window->ActionLastGCodeExecute();
    EXPECT_EQ(Window->Program().Lines.size(), 400u);
    EXPECT_EQ(Window->Listing().RowCount(), 400);
    // The run is stopped and the stack awaited, so the tear-down finds no run left.
    StopAllRuns("");
    ASSERT_TRUE(mainwintest::WaitWithEvents([] { return GetRunStackCount() == 0; }));
}

TEST_F(OpenProgramTest, TheOpenDialogOffersTheFiltersAndOpensTheChoice)
{
    CreateWindow();
    // The fake prompter answers the next open dialog with this file. On the second trigger the
    // queue is empty.
    Prompter.Files.push_back(QString::fromStdString(WriteFile("chosen.ngc", "G0 X1\nG0 X2\n")));
    Window->Action(QStringLiteral("ActionOpen"))->trigger();
    ASSERT_TRUE(Loaded());
    ASSERT_FALSE(Prompter.Asked.empty());
    EXPECT_EQ(Prompter.Asked[0].Kind, QStringLiteral("open"));
    EXPECT_EQ(Prompter.Asked[0].Title, QStringLiteral("Select file"));
    EXPECT_EQ(Window->Listing().RowCount(), 2);
    // Cancelled: the program stays.
    Window->Action(QStringLiteral("ActionOpen"))->trigger();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Window->Listing().RowCount(), 2);
}

// UTF-16 in both byte orders loads the program its UTF-8 copy loads; bytes
// that are not text are refused and leave the saved copy as it was.
TEST_F(OpenProgramTest, EncodingsLoadTheSameProgramAndBinaryFilesAreRefused)
{
    CreateWindow();
    const std::string program = "G21 G90\r\nG1 X12.5 Y-3 F600\r\nG0 Z5\r\n";
    // Builds UTF-16 by hand. After the byte-order mark, each character becomes two bytes with a
    // zero high byte: first for big-endian, second for little-endian. This only works because the
    // program is plain ASCII.
    auto utf16 = [&program](bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : program) {
            bytes += bigEndian ? '\0' : c;
            bytes += bigEndian ? c : '\0';
        }
        return bytes;
    };
    const std::vector<std::string> expected = {"G21 G90", "G1 X12.5 Y-3 F600", "G0 Z5"};
    int64_t loadedTime = 0;
    for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"utf8.nc", program},
                                      {"utf16le.nc", utf16(false)},
                                      {"utf16be.nc", utf16(true)}}) {
        SCOPED_TRACE(name);
        Window->OpenFile(QString::fromStdString(WriteFile(name, bytes)));
        ASSERT_TRUE(Loaded());
        EXPECT_EQ(Window->Program().Lines, expected);
        EXPECT_EQ(Window->Listing().RowCount(), 3);
        EXPECT_GT(Window->TotalTimeMs(), 0u);
        // The first file's estimate is kept; each later encoding must give exactly the same time.
        if (loadedTime != 0) {
            EXPECT_EQ(Window->TotalTimeMs(), loadedTime);
        }
        loadedTime = Window->TotalTimeMs();
        // Whatever the input encoding, the saved copy is UTF-8 text with LF endings.
        EXPECT_EQ(ReadFile(Folder.Path() / "gcodefile.mrun"), "G21 G90\nG1 X12.5 Y-3 F600\nG0 Z5\n");
    }
    EXPECT_TRUE(Prompter.Asked.empty());

    // 200000 bytes from a linear congruential generator seeded with 99, each byte taking the
    // state's top 8 bits. The bytes are the same on every run and far from text.
    std::string noise(200000, '\0');
    uint32_t state = 99;
    for (char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    Window->OpenFile(QString::fromStdString(WriteFile("noise.nc", noise)));
    ASSERT_TRUE(Loaded());
    ASSERT_EQ(Prompter.Messages().size(), 1);
    EXPECT_TRUE(Prompter.Messages()[0].contains(QStringLiteral("not a text file")));
    EXPECT_TRUE(Prompter.Messages()[0].contains(QStringLiteral("noise.nc")));
    EXPECT_TRUE(Window->Program().Lines.empty());
    EXPECT_EQ(Window->Listing().RowCount(), 0);
    EXPECT_EQ(Window->Program().LineCount(), 0);
    // The refused file leaves the copy from the last good open, the big-endian one.
    EXPECT_EQ(ReadFile(Folder.Path() / "gcodefile.mrun"), "G21 G90\nG1 X12.5 Y-3 F600\nG0 Z5\n");
}

// A control character in a program line reaches the log escaped: the
// warning stays whole and readable.
TEST_F(OpenProgramTest, ControlCharactersInWarningsAreShownEscaped)
{
    CreateWindow();
    // Draining and clearing first leaves in the log only what this load writes.
    Window->LogBox().DrainLogQueue();
    Window->LogBox().clear();
    // The literal is split after \x1B because that hex escape would otherwise take in the 2 that
    // follows. The fourth line is 60 spaces and still counts as a program line.
    const std::string program = "G21 G90\nG1 X10 F1\x01\x1B"
                                "2\nG0 Z5 (end)\n" +
        std::string(60, ' ') + "\n";
    Window->OpenFile(QString::fromStdString(WriteFile("control.nc", program)));
    ASSERT_TRUE(Loaded());
    ASSERT_EQ(Window->Program().Lines.size(), 4u);
    EXPECT_EQ(Window->Program().Lines[1],
              "G1 X10 F1\x01\x1B"
              "2");
    Window->LogBox().DrainLogQueue();
    const QString shown = Window->LogBox().toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Line 2: \"F1\\x01\\x1B"
                                              "2\" is not a number")))
        << shown.toStdString();
    // No character below a space may reach the shown log, except the line break.
    for (const QChar c : shown)
        EXPECT_TRUE(c >= QLatin1Char(' ') || c == QLatin1Char('\n')) << shown.toStdString();
}

TEST(ProgramCopy, AFailedWriteKeepsTheOldCopyWhole)
{
    machinetest::TConfigFolder folder("millrune_copy_");
    const fs::path path = folder.Path() / "gcodefile.mrun";
    // Each line is written with an LF after it.
    ASSERT_TRUE(WriteProgramCopy(path.string(), {"G0 X1", "G0 X2"}));
    // A target that cannot be replaced (a folder in its place) fails cleanly.
    const fs::path blocked = folder.Path() / "blocked";
    // A folder with the copy's name stands where the file would go, so the write cannot put a file
    // there.
    fs::create_directories(blocked / "gcodefile.mrun");
    EXPECT_FALSE(WriteProgramCopy((blocked / "gcodefile.mrun").string(), {"G0 X3"}));
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "G0 X1\nG0 X2\n");
    // Only the good .mrun copy and the blocked folder, which has no extension, may remain.
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().extension(), entry.path().filename() == "blocked" ? "" : ".mrun")
            << entry.path();  // no temporary file left behind
}

// A load's Cancel and the commit of its copy exclude each other: a
// cancelled load writes no copy (the old one stays whole and no temporary
// file is left), and a load whose copy was written can no longer be cancelled.
TEST(ProgramCopy, ACancelledLoadWritesNoCopyAndAWrittenCopyIsNotCancelled)
{
    machinetest::TConfigFolder folder("millrune_copy_");
    const fs::path path = folder.Path() / "gcodefile.mrun";
    ASSERT_TRUE(WriteProgramCopy(path.string(), {"G0 X1", "G0 X2"}));
    auto read = [&path] {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };

    // The first Cancel on a fresh TLoadEnd returns true. After it, neither a write nor a commit
    // succeeds.
    TLoadEnd cancelled;
    EXPECT_TRUE(cancelled.Cancel());
    EXPECT_TRUE(cancelled.Flag().Requested());  // the interpreter stops at its next line
    EXPECT_FALSE(WriteProgramCopy(path.string(), {"G0 X3"}, &cancelled));
    EXPECT_FALSE(SaveProgramCopyOf({"G0 X3"}, &cancelled));
    EXPECT_FALSE(cancelled.Commit());
    EXPECT_EQ(read(), "G0 X1\nG0 X2\n");
    // Only the old copy remains in the folder.
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename(), "gcodefile.mrun");

    TLoadEnd written;
    // A successful write commits the load end itself. A later Cancel fails, and Commit still
    // returns true.
    EXPECT_TRUE(WriteProgramCopy(path.string(), {"G0 X4"}, &written));
    EXPECT_EQ(read(), "G0 X4\n");
    EXPECT_FALSE(written.Cancel());
    EXPECT_FALSE(written.Cancelled());
    EXPECT_TRUE(written.Commit());
}

}  // namespace
