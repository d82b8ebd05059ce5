// Probe results and the probe file.

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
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
        // A full device accepts the open but not the data.
        {"/dev/full", 1, false, "Probe result. Error writing file \"/dev/full\"!"},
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
