// Probe results and the probe file.

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "GCodeTestSupport.h"
#include "gcode/Executor.h"

namespace {

class ProbeFileTest : public GCodeTest
{
protected:
    void SetUp() override
    {
        GCodeTest::SetUp();
        Folder = std::filesystem::temp_directory_path() /
            ("millrune-probe-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
        GCodeTest::TearDown();
    }

    // A program with the probe-file comments and three probing moves.
    std::unique_ptr<TGCodeProgram> ProbeProgram(const std::string& directives)
    {
        return Compiled({directives, "G38.2 Z-10 F100", "G0 Z5", "G38.2 Z-10", "G0 X5 Z5", "G31 Z-10"});
    }

    static std::string FileText(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path Folder;
};

TEST_F(ProbeFileTest, ThreeHitsMakeThreeLines)
{
    const std::filesystem::path path = Folder / "scan.txt";
    auto program = ProbeProgram("(probefile " + path.string() + ")");
    EXPECT_EQ(program->ProbeCapacity, 3);
    EXPECT_EQ(program->ProbeFileName, path.string());
    program->AddProbeResult(3802, ifProbe, 1, {3200, 6560, -12, 0, 0, 0});
    program->AddProbeResult(3802, ifProbe, 1, {0, -32, 0, 0, 0, 0});
    program->AddProbeResult(31, ifProbe, 1, {1, 2, 3, 0, 0, 0});
    program->AddProbeResult(31, ifProbe, 1, {9, 9, 9, 0, 0, 0});  // a fourth is dropped
    EXPECT_EQ(program->ProbeCount, 3);
    EXPECT_TRUE(program->SaveProbeResults());
    EXPECT_EQ(FileText(path), "10 20.5 -0.0375\r\n0 -0.1 0\r\n0.003125 0.00625 0.009375\r\n");
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Probe result. Saved 3 coordinates to the \"" + path.string() + "\" file!");
}

// A hit is turned into millimetres with the pulses per mm the program was
// loaded with, not with settings changed since (the run converts on its own
// thread while the settings may be published anew).
TEST_F(ProbeFileTest, HitsAreConvertedWithTheProgramsOwnSettings)
{
    const std::filesystem::path path = Folder / "loaded.txt";
    auto program = ProbeProgram("(probefile " + path.string() + ")");
    const double loadedX = program->Settings().PulsesPerUnit(axX);
    AxisSettings[axX].PulsesPerMm = loadedX * 4.0;
    AxisSettings[axZ].PulsesPerMm = 0.0;
    program->AddProbeResult(3802, ifProbe, 1,
                            {int32_t(loadedX * 10.0), 0, int32_t(program->Settings().PulsesPerUnit(axZ)), 0, 0, 0});
    RestoreDefaultSettings();
    ASSERT_EQ(program->ProbeCount, 1);
    EXPECT_DOUBLE_EQ(program->ProbeResults[0].Coord[axX], 10.0);
    EXPECT_DOUBLE_EQ(program->ProbeResults[0].Coord[axZ], 1.0);
}

TEST_F(ProbeFileTest, LineFormatFillsPlaceholdersWithoutSeparators)
{
    const std::filesystem::path path = Folder / "fmt.txt";
    auto program = ProbeProgram("(probefile " + path.string() + ") ; probefileformat %X;%Y;%Z;%G");
    EXPECT_EQ(program->ProbeFileFormat, "%X;%Y;%Z;%G");
    program->AddProbeResult(3802, ifProbe, 1, {3200, 6560, -960, 0, 0, 0});
    program->AddProbeResult(3803, ifProbe, 0, {0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(program->SaveProbeResults());
    EXPECT_EQ(FileText(path), "10;20.5;-3;38020;0;0;3803");
    program->ProbeFileFormat = "%a|%b|%c|%q %";
    EXPECT_TRUE(program->SaveProbeResults());
    EXPECT_EQ(FileText(path), "0|0|0|%q %0|0|0|%q %");
}

// A file name and a line format in mixed case are used as written: the
// file lands at that exact path (not at a lower-cased one, which on a
// case-sensitive file system is another file or a folder that does not
// exist), and the format's own text keeps its case.
TEST_F(ProbeFileTest, MixedCaseNameAndFormatAreKept)
{
    const std::filesystem::path folder = Folder / "Scans";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "Probe_Run1.TXT";
    auto program = ProbeProgram("(PROBEFILE " + path.string() + ") ; ProbeFileFormat X=%X Y=%y;");
    EXPECT_EQ(program->ProbeFileName, path.string());
    EXPECT_EQ(program->ProbeFileFormat, "X=%X Y=%y;");
    program->AddProbeResult(3802, ifProbe, 1, {3200, 6560, 0, 0, 0, 0});
    EXPECT_TRUE(program->SaveProbeResults());
    EXPECT_EQ(FileText(path), "X=10 Y=20.5;");
    std::string lower = path.string();
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(std::filesystem::exists(lower));
}

TEST_F(ProbeFileTest, FailuresAreReportedNotSaved)
{
    struct TCase
    {
        std::string FileName;
        int Hits;
        bool Saved;
        std::string Message;  // empty: nothing posted
    };
    const std::string missing = (Folder / "no-such-folder" / "scan.txt").string();
    const TCase cases[] = {
        {"", 1, false, ""},
        {(Folder / "none.txt").string(), 0, false, "Probe result. Zero coordinates found!"},
        {missing, 1, false, "Probe result. Error opening file \"" + missing + "\"!"},
        // A device is never written, not even one that would take the data.
        {"/dev/full", 1, false, "Probe result. \"/dev/full\" is not a regular file. Nothing written!"},
    };
    for (const TCase& c : cases) {
        auto program = ProbeProgram("");
        program->ProbeFileName = c.FileName;
        for (int i = 0; i < c.Hits; ++i)
            program->AddProbeResult(3802, ifProbe, 1, {1, 2, 3, 0, 0, 0});
        EXPECT_EQ(program->SaveProbeResults(), c.Saved) << c.FileName;
        std::vector<TLogEntry> entries;
        MainLogQueue().Drain(entries, LogCapacity);
        if (c.Message.empty()) {
            EXPECT_TRUE(entries.empty()) << c.FileName;
            continue;
        }
        ASSERT_EQ(entries.size(), 1u) << c.FileName;
        EXPECT_EQ(Utf16ToUtf8(entries[0].text, LogTextUnits), c.Message);
        EXPECT_EQ(entries[0].kind, lkError);
        EXPECT_EQ(entries[0].attention, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(Folder / "none.txt"));
}

// The name comes from a program file: names that would destroy the
// program's own files or block the runner are refused with a message and
// leave what is there as it was.
TEST_F(ProbeFileTest, RefusedTargetsStayUntouched)
{
    const std::string oldText = "old content\n";
    auto writeFile = [&](const std::filesystem::path& path) { std::ofstream(path, std::ios::binary) << oldText; };
    struct TCase
    {
        std::string Directive;  // the probe-file name as the program gives it
        std::function<void()> Prepare;
        std::function<void()> CheckUntouched;
        std::string Reason;  // what the message says after the quoted name
    };
    const std::filesystem::path data = Folder / "data.txt";
    const std::filesystem::path link = Folder / "link.txt";
    const std::filesystem::path fifo = Folder / "scan.fifo";
    const std::filesystem::path folder = Folder / "scans";
    const std::filesystem::path ownTools = Folder / "cnctools.bin";
    auto sameText = [&](const std::filesystem::path& path) {
        return [&, path] { EXPECT_EQ(FileText(path), oldText) << path; };
    };
    const std::string own(" is one of the program's own files. Nothing written!");
    const TCase cases[] = {
        // Relative to the working directory, which is the test's folder here.
        {"cncsettings.bin", [&] { writeFile(Folder / "cncsettings.bin"); }, sameText(Folder / "cncsettings.bin"), own},
        {ownTools.string(), [&] { writeFile(ownTools); }, sameText(ownTools), own},
        {(Folder / "CNCSETTPORT.BIN").string(), [] {},
         [&] { EXPECT_FALSE(std::filesystem::exists(Folder / "CNCSETTPORT.BIN")); }, own},
        {"gcodefile.mrun", [&] { writeFile(Folder / "gcodefile.mrun"); }, sameText(Folder / "gcodefile.mrun"), own},
        {link.string(),
         [&] {
             writeFile(data);
             std::filesystem::create_symlink(data, link);
         },
         [&] {
             EXPECT_TRUE(std::filesystem::is_symlink(link));
             EXPECT_EQ(FileText(data), oldText);
         },
         " is a link. Nothing written!"},
        {fifo.string(), [&] { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); },
         [&] { EXPECT_TRUE(std::filesystem::is_fifo(fifo)); }, " is not a regular file. Nothing written!"},
        {folder.string(), [&] { std::filesystem::create_directory(folder); },
         [&] {
             EXPECT_TRUE(std::filesystem::is_directory(folder));
             EXPECT_TRUE(std::filesystem::is_empty(folder));
         },
         " is not a regular file. Nothing written!"},
    };
    const std::filesystem::path workingDir = std::filesystem::current_path();
    std::filesystem::current_path(Folder);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Directive);
        c.Prepare();
        // A reader on the FIFO: a writer that wrongly opened it would not
        // block but leave its text there, where the check below finds it.
        const int reader = std::filesystem::is_fifo(fifo) ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto program = ProbeProgram("(probefile " + c.Directive + ")");
        ASSERT_EQ(program->ProbeFileName, c.Directive);
        program->AddProbeResult(3802, ifProbe, 1, {3200, 6560, -12, 0, 0, 0});
        EXPECT_FALSE(program->SaveProbeResults());
        std::vector<TLogEntry> entries;
        MainLogQueue().Drain(entries, LogCapacity);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(Utf16ToUtf8(entries[0].text, LogTextUnits), "Probe result. \"" + c.Directive + "\"" + c.Reason);
        EXPECT_EQ(entries[0].kind, lkError);
        c.CheckUntouched();
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0);
            ::close(reader);
        }
        // No temporary file is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(Folder))
            EXPECT_EQ(entry.path().filename().string().find(".probe-"), std::string::npos) << entry.path();
    }
    std::filesystem::current_path(workingDir);
}

// The file is replaced whole: a write that fails part way (here the file-size
// limit) leaves the old file as it was and no temporary file; a good write
// replaces it and keeps the old file's permissions.
TEST_F(ProbeFileTest, ReplacesWholeOrNotAtAll)
{
    const std::filesystem::path path = Folder / "scan.txt";
    std::ofstream(path, std::ios::binary) << "previous scan\n";
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto program = ProbeProgram("(probefile " + path.string() + ")");
    for (int i = 0; i < 3; ++i)
        program->AddProbeResult(3802, ifProbe, 1, {3200, 6560, -12, 0, 0, 0});

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 20;  // less than the three lines
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool savedWithLimit = program->SaveProbeResults();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(savedWithLimit);
    EXPECT_EQ(FileText(path), "previous scan\n");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Probe result. Error writing file \"" + path.string() + "\"!"});

    EXPECT_TRUE(program->SaveProbeResults());
    EXPECT_EQ(FileText(path), "10 20.5 -0.0375\r\n10 20.5 -0.0375\r\n10 20.5 -0.0375\r\n");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(ProbeFileTest, ProgramWithoutProbingWritesNothing)
{
    auto program = Compiled({"(probefile " + (Folder / "x.txt").string() + ")", "G0 X1"});
    EXPECT_EQ(program->ProbeCapacity, 0);
    program->AddProbeResult(3802, ifProbe, 1, {1, 2, 3, 0, 0, 0});
    EXPECT_EQ(program->ProbeCount, 0);
    EXPECT_FALSE(program->SaveProbeResults());
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(std::filesystem::exists(Folder / "x.txt"));
}

}  // namespace
