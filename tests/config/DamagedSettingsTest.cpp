// Damaged and unusual settings files: numbers that must not reach the
// machine, files cut short, files of zeros, names that are not files, saves
// that must keep the old copy, and the one folder rule of loads and saves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/Settings.h"
#include "config/SettingsFileIo.h"
#include "platform/MessageLog.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Where the axis rows and machine-size rows start in "cncsettings.bin".
constexpr std::size_t AxisRowsAt = SettingsHeaderSize + sizeof(TGeneralSettings) + sizeof(TDeviceSettings) +
    sizeof(TOldAxisRows) + sizeof(TBacklashRows) + sizeof(TSlaveAxisRows);
constexpr std::size_t SizeRowsAt = AxisRowsAt + sizeof(TAxisRows);
constexpr std::size_t PulsesXAt = AxisRowsAt + offsetof(TAxisSettings, PulsesPerMm);
static_assert(PulsesXAt == 384, "the X pulses of a default file sit at bytes 384 to 391");

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::copy(bytes.begin(), bytes.end(), std::ostreambuf_iterator<char>(out));
}

void PutDouble(std::vector<uint8_t>& bytes, std::size_t offset, double value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::vector<std::string> LogLines()
{
    std::vector<TLogEntry> entries;
    MainLogQueue().Drain(entries, LogCapacity);
    std::vector<std::string> lines;
    for (const TLogEntry& entry : entries)
        lines.push_back(Utf16ToUtf8(entry.text, LogTextUnits));
    return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The comparison a soft limit makes: the controller position in steps,
// taken back to millimetres with the axis' pulses, beyond the maximum.
bool BeyondMaximum(int axis, int32_t steps)
{
    return double(steps) / AxisSettings[axis].PulsesPerMm > AxisSizeSettings[axis].Max;
}

// Runs body as an unprivileged user, so that permission bits bind: in a
// child process when the tests run as root, else in this process.
bool RunUnprivileged(const std::function<bool()>& body)
{
    if (::geteuid() != 0)
        return body();
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t Nobody = 65534;
        if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class DamagedSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "millrune-damaged-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FRoot = pattern;
        fs::permissions(FRoot, fs::perms(0755));  // an unprivileged child must reach the folders
        FCwd = FRoot / "cwd";
        FUser = FRoot / "config" / "Millrune";
        FData = FRoot / "share" / "Millrune";
        FCommon = FRoot / "etc" / "xdg" / "Millrune";
        fs::create_directories(FCwd);
        UseFolders(FCwd);
        RestoreDefaultSettings();
        MainLogQueue().SetOpen(true);
        MainLogQueue().Clear();
    }

    void TearDown() override
    {
        SetConfigSearchFolders({});
        SetConfigWriteFunction(nullptr);
        RestoreDefaultSettings();
        MainLogQueue().SetOpen(false);
        MainLogQueue().Clear();
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(FRoot, error))
            if (entry.is_directory(error))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(FRoot, error);
    }

    // The search folders in their order, with cwd in the working
    // directory's place.
    void UseFolders(const fs::path& cwd)
    {
        SetConfigSearchFolders({cwd.string(), FUser.string(), FData.string(), FCommon.string()});
    }

    // A working directory where nothing can be created (below a file).
    fs::path UnusableCwd()
    {
        const fs::path blocker = FRoot / "blocker";
        WriteBytes(blocker, {1});
        return blocker / "cwd";
    }

    // A default "cncsettings.bin" with the changes a test makes.
    std::vector<uint8_t> DefaultSettingsFile()
    {
        RestoreDefaultSettings();
        return SettingsImage();
    }

    fs::path FRoot, FCwd, FUser, FData, FCommon;
};

// ---- numbers that reach motion, limits and timing ---------------------------------------

TEST_F(DamagedSettingsTest, NaNPulsesAreReplacedAndTheSoftLimitStillFires)
{
    RestoreDefaultSettings();
    AxisSizeSettings[axX].Max = 100.0;
    AxisSizeSettings[axX].SoftLimitMax = 1;
    std::vector<uint8_t> file = SettingsImage();
    PutDouble(file, PulsesXAt, NaN);
    WriteBytes(FCwd / SettingsFileName, file);
    RestoreDefaultSettings();

    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(AxisSettings[axX].PulsesPerMm, 320.0);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], SettingsFileName) && Contains(lines[0], "axis X pulses per mm")) << lines[0];
    EXPECT_EQ(AxisSizeSettings[axX].SoftLimitMax, 1);
    EXPECT_FALSE(BeyondMaximum(axX, 100 * 320));
    EXPECT_TRUE(BeyondMaximum(axX, 100 * 320 + 1));
}

struct TBadNumberCase
{
    const char* Name;
    std::function<void(double)> Put;  // stores a bad value into the records
    std::function<double()> Read;
    double Expected;
    const char* Field;  // as the log line names it
};

TEST_F(DamagedSettingsTest, BadNumbersBecomeDefaultsWithOneLineEach)
{
    const std::vector<TBadNumberCase> fields = {
        {"pulses", [](double v) { AxisSettings[axY].PulsesPerMm = v; },
         [] { return double(AxisSettings[axY].PulsesPerMm); }, 320.0, "axis Y pulses per mm"},
        {"velocity", [](double v) { AxisSettings[axZ].Velocity = v; },
         [] { return double(AxisSettings[axZ].Velocity); }, 1500.0, "axis Z velocity"},
        {"acceleration", [](double v) { AxisSettings[axA].Acceleration = v; },
         [] { return double(AxisSettings[axA].Acceleration); }, 20.0, "axis A acceleration"},
        {"safe distance", [](double v) { AxisSizeSettings[axX].SafeDistance = v; },
         [] { return double(AxisSizeSettings[axX].SafeDistance); }, 10.0, "axis X safe distance"},
        {"homing speed", [](double v) { AxisSizeSettings[axB].HomingSpeed = v; },
         [] { return double(AxisSizeSettings[axB].HomingSpeed); }, 300.0, "axis B homing speed"},
    };
    const double badValues[] = {NaN, Inf, -Inf, -320.0, 1e300, 1e-320};
    for (const TBadNumberCase& field : fields)
        for (double bad : badValues) {
            // A safe distance may be as small as it likes; a rate may not.
            if (bad == 1e-320 && std::string(field.Name) == "safe distance")
                continue;
            SCOPED_TRACE(std::string(field.Name) + " " + std::to_string(bad));
            RestoreDefaultSettings();
            field.Put(bad);
            const std::vector<uint8_t> file = SettingsImage();
            RestoreDefaultSettings();
            MainLogQueue().Clear();
            ReadSettingsImage(file, "test.bin");
            EXPECT_EQ(field.Read(), field.Expected);
            const std::vector<std::string> lines = LogLines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(Contains(lines[0], "test.bin: ") && Contains(lines[0], field.Field)) << lines[0];
        }
}

TEST_F(DamagedSettingsTest, SoftLimitBoundsStayFiniteAndOrdered)
{
    struct TCase
    {
        double Min, Max;
        double ExpectedMin, ExpectedMax;
    };
    const TCase cases[] = {
        {NaN, 50.0, 0.0, 50.0},  // not a number: the default
        {-50.0, Inf, -50.0, 0.0},  // infinite: the default, the limit still at a real place
        {-1e300, 1e300, -MaxTravelMm, MaxTravelMm},
        {80.0, -20.0, -20.0, 80.0},  // swapped
        {-20.0, 80.0, -20.0, 80.0},  // kept
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Min) + " " + std::to_string(c.Max));
        RestoreDefaultSettings();
        AxisSizeSettings[axY].Min = c.Min;
        AxisSizeSettings[axY].Max = c.Max;
        AxisSizeSettings[axY].SoftLimitMin = 1;
        AxisSizeSettings[axY].SoftLimitMax = 1;
        const std::vector<uint8_t> file = SettingsImage();
        RestoreDefaultSettings();
        ReadSettingsImage(file, SettingsFileName);
        EXPECT_EQ(AxisSizeSettings[axY].Min, c.ExpectedMin);
        EXPECT_EQ(AxisSizeSettings[axY].Max, c.ExpectedMax);
        EXPECT_EQ(AxisSizeSettings[axY].SoftLimitMin, 1);
        EXPECT_EQ(AxisSizeSettings[axY].SoftLimitMax, 1);
        // One step beyond the maximum is beyond it.
        const int32_t steps = int32_t(std::floor(c.ExpectedMax * AxisSettings[axY].PulsesPerMm)) + 1;
        if (std::fabs(c.ExpectedMax) < 1000.0) {
            EXPECT_TRUE(BeyondMaximum(axY, steps));
        }
    }
}

TEST_F(DamagedSettingsTest, TimingValuesOutsideTheirRanges)
{
    RestoreDefaultSettings();
    DeviceSettings.ScanPeriodMs = 0;
    DeviceSettings.PulsePeriod = -3;
    DeviceSettings.RunBuffer = 10;
    GeneralSettings.RapidSpeed = 0;
    ViewSettings.GridStep = -4;
    const std::vector<uint8_t> file = SettingsImage();
    RestoreDefaultSettings();
    ReadSettingsImage(file, SettingsFileName);
    EXPECT_EQ(DeviceSettings.ScanPeriodMs, 200);
    EXPECT_EQ(DeviceSettings.PulsePeriod, 1020);
    EXPECT_EQ(DeviceSettings.RunBuffer, 200);
    EXPECT_EQ(GeneralSettings.RapidSpeed, 500u);
    EXPECT_EQ(ViewSettings.GridStep, 10);
    EXPECT_EQ(LogLines().size(), 5u);

    SpindleSettings.PwmFrequency = 0;
    const std::vector<uint8_t> ports = PortSettingsImage();
    RestoreDefaultSettings();
    ReadPortSettingsImage(ports, PortSettingsFileName);
    EXPECT_EQ(SpindleSettings.PwmFrequency, 5000);
    EXPECT_EQ(LogLines().size(), 1u);
}

// ---- files cut short and files of zeros ---------------------------------------------------

TEST_F(DamagedSettingsTest, CutInsideANumberKeepsItsDefaultAndIsReportedOnce)
{
    std::vector<uint8_t> file = DefaultSettingsFile();
    AxisSettings[axX].PulsesPerMm = 401.0;
    file = SettingsImage();
    file.resize(PulsesXAt + 1);  // one byte of the X pulses
    WriteBytes(FCwd / SettingsFileName, file);
    RestoreDefaultSettings();

    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(AxisSettings[axX].PulsesPerMm, 320.0);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              (FCwd / SettingsFileName).string() +
                  " is damaged; defaults used for the axis rows, the machine size, the view.");
}

TEST_F(DamagedSettingsTest, CutFilesOfEveryKind)
{
    struct TCase
    {
        const char* File;
        std::function<std::vector<uint8_t>()> Image;
        std::function<void(const std::vector<uint8_t>&, const std::string&)> Read;
        std::size_t CutAt;
        const char* Named;
    };
    const std::vector<TCase> cases = {
        {SettingsFileName, SettingsImage, ReadSettingsImage, 10, "every section"},
        {SettingsFileName, SettingsImage, ReadSettingsImage, SizeRowsAt + 5, "the machine size, the view"},
        {PortSettingsFileName, PortSettingsImage, ReadPortSettingsImage, 40, "the input ports, the output ports"},
        {ToolsFileName, ToolsImage, ReadToolsImage, 30, "the tool change settings, tools 1 to 3"},
        {InitCoordFileName, InitCoordImage, ReadInitCoordImage, 60, "the limit sides, the work state"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " cut at " + std::to_string(c.CutAt));
        RestoreDefaultSettings();
        ToolTable.Replace(TToolList(3));
        std::vector<uint8_t> file = c.Image();
        file.resize(c.CutAt);
        MainLogQueue().Clear();
        c.Read(file, c.File);
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], std::string(c.File) + " is damaged; defaults used for " + c.Named)) << lines[0];
    }
}

// A full tool table whose every number tells its tool: width 1 + i,
// height 10 + i, every rack position 100 + i for tool i + 1.
TToolList FullToolTable()
{
    TToolList tools(MaxToolCount);
    for (int i = 0; i < MaxToolCount; ++i) {
        tools[i].Width = 1.0 + i;
        tools[i].Height = 10.0 + i;
        for (int axis = 0; axis < AxisCount; ++axis)
            tools[i].RackPosition.Axis[axis].Position = 100.0 + i;
    }
    return tools;
}

TEST_F(DamagedSettingsTest, ToolFileCutByAFullDiskKeepsWholeNumbersOnly)
{
    TToolList tools = FullToolTable();
    ToolTable.Replace(tools);
    std::vector<uint8_t> file = ToolsImage();
    file.resize(4096);
    WriteBytes(FCwd / ToolsFileName, file);
    RestoreDefaultSettings();

    ASSERT_TRUE(LoadTools());
    // 274 bytes of header and settings, then 24 whole tools of 158 bytes and
    // 30 bytes of tool 25: its width and height, and one byte of its first
    // rack position.
    ASSERT_EQ(ToolTable.Count(), MaxToolCount);
    EXPECT_EQ(GetTool(24)->RackPosition.Axis[axC].Position, 123.0);
    EXPECT_EQ(GetTool(25)->Width, 25.0);
    EXPECT_EQ(GetTool(25)->Height, 34.0);
    EXPECT_EQ(GetTool(25)->RackPosition.Axis[axX].Position, 0.0);
    EXPECT_EQ(GetTool(26)->Width, 0.0);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], "is damaged; defaults used for tools 25 to 100.")) << lines[0];
}

// In a full table, each bad number is replaced and named by its tool, field
// and axis in one line, in file order; the good numbers around it stay and
// give no line.
TEST_F(DamagedSettingsTest, BadToolNumbersAreNamedByToolFieldAndAxis)
{
    TToolList tools = FullToolTable();
    tools[0].Width = NaN;
    tools[36].Height = Inf;
    tools[99].RackPosition.Axis[axY].Position = 1e300;
    ToolTable.Replace(tools);
    ToolSettings.ChangePosition.Axis[axZ].Position = -Inf;
    const std::vector<uint8_t> file = ToolsImage();
    RestoreDefaultSettings();
    MainLogQueue().Clear();

    ReadToolsImage(file, "tools.bin");
    ASSERT_EQ(ToolTable.Count(), MaxToolCount);
    EXPECT_EQ(ToolSettings.ChangePosition.Axis[axZ].Position, 0.0);
    EXPECT_EQ(GetTool(1)->Width, 0.0);
    EXPECT_EQ(GetTool(1)->Height, 10.0);
    EXPECT_EQ(GetTool(37)->Height, 0.0);
    EXPECT_EQ(GetTool(37)->Width, 37.0);
    EXPECT_EQ(GetTool(100)->RackPosition.Axis[axY].Position, MaxTravelMm);
    EXPECT_EQ(GetTool(100)->RackPosition.Axis[axX].Position, 199.0);
    EXPECT_EQ(GetTool(99)->RackPosition.Axis[axY].Position, 198.0);
    const std::vector<std::string> lines = LogLines();
    const char* const expected[] = {"tools.bin: tool change position axis Z ", "tools.bin: tool 1 width ",
                                    "tools.bin: tool 37 height ", "tools.bin: tool 100 rack position axis Y "};
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
}

TEST_F(DamagedSettingsTest, FileOfZerosDisablesNoAxisSilently)
{
    WriteBytes(FCwd / SettingsFileName, std::vector<uint8_t>(4096, 0));
    ASSERT_TRUE(LoadSettings());
    for (int axis = 0; axis < AxisCount; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(AxisSettings[axis].Enabled, 1);
        EXPECT_EQ(AxisSettings[axis].PulsesPerMm, 320.0);
        EXPECT_EQ(AxisSettings[axis].Velocity, 1500.0);
        EXPECT_EQ(AxisSettings[axis].Acceleration, 20.0);
    }
    EXPECT_EQ(DeviceSettings.ScanPeriodMs, 200);
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], (FCwd / SettingsFileName).string() + " is damaged; defaults used for the enabled axes.");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return Contains(line, "coordinate scan period 0"); }));
}

// ---- names that are not files ---------------------------------------------------------------

struct TNotAFileCase
{
    const char* Name;
    std::function<void(const fs::path&)> Make;
};

std::vector<TNotAFileCase> NotAFileCases()
{
    return {
        {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"directory", [](const fs::path& path) { fs::create_directory(path); }},
        {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
    };
}

TEST_F(DamagedSettingsTest, NamesThatAreNotFilesAreSkippedForLoadsAndSaves)
{
    for (const TNotAFileCase& c : NotAFileCases()) {
        SCOPED_TRACE(c.Name);
        RestoreDefaultSettings();
        fs::remove_all(FCwd / SettingsFileName);
        fs::remove_all(FUser);
        c.Make(FCwd / SettingsFileName);
        MainLogQueue().Clear();

        // Nothing else: the load ends at once with the records untouched.
        EXPECT_FALSE(LoadSettings());
        EXPECT_EQ(OpenConfigFile(SettingsFileName, "rb"), nullptr);
        std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], (FCwd / SettingsFileName).string() + " is not a regular file; it is skipped.");

        // A save goes to the next folder, and loads read it back from there.
        GeneralSettings.RapidSpeed = 1234;
        ASSERT_TRUE(SaveSettings());
        EXPECT_TRUE(fs::is_regular_file(FUser / SettingsFileName));
        RestoreDefaultSettings();
        ASSERT_TRUE(LoadSettings());
        EXPECT_EQ(GeneralSettings.RapidSpeed, 1234u);
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(FCwd / SettingsFileName)));
        fs::remove_all(FCwd / SettingsFileName);
    }
}

// ---- saves that keep the old copy -----------------------------------------------------------

TEST_F(DamagedSettingsTest, FullDiskInAReadOnlyFolderKeepsTheOldFile)
{
    // The only copy sits in a folder that refuses new files, the file itself
    // writable: the save must rewrite it in place.
    UseFolders(UnusableCwd());
    fs::create_directories(FUser);
    ToolTable.Replace(TToolList(5));
    ASSERT_TRUE(SaveTools());
    const std::vector<uint8_t> before = ReadBytes(FUser / ToolsFileName);
    fs::permissions(FUser / ToolsFileName, fs::perms(0666));
    fs::permissions(FUser, fs::perms(0555));

    ToolTable.Replace(TToolList(MaxToolCount));
    const fs::path tools = FUser / ToolsFileName;
    EXPECT_TRUE(RunUnprivileged([&] {
        // A disk that fills up after a few bytes.
        SetConfigWriteFunction([](int fd, const void* data, std::size_t count) {
            const ssize_t written = ::write(fd, data, std::min<std::size_t>(count, 10));
            (void)written;
            return false;
        });
        MainLogQueue().Clear();
        const bool saved = SaveTools();
        SetConfigWriteFunction(nullptr);
        const std::vector<std::string> lines = LogLines();
        return !saved && lines.size() == 1 && Contains(lines[0], tools.string());
    }));
    EXPECT_EQ(ReadBytes(tools), before);
    EXPECT_FALSE(fs::exists(FData / ToolsFileName));  // not moved to a folder no load would read first

    // With room on the disk the same save rewrites the file in place.
    EXPECT_TRUE(RunUnprivileged([] { return SaveTools(); }));
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadTools());
    EXPECT_EQ(ToolTable.Count(), MaxToolCount);
}

TEST_F(DamagedSettingsTest, ReadOnlyCopyInAReadOnlyFolderFailsTheSaveAndStays)
{
    UseFolders(UnusableCwd());
    fs::create_directories(FUser);
    GeneralSettings.RapidSpeed = 700;
    ASSERT_TRUE(SaveSettings());
    const std::vector<uint8_t> before = ReadBytes(FUser / SettingsFileName);
    fs::permissions(FUser / SettingsFileName, fs::perms(0444));
    fs::permissions(FUser, fs::perms(0555));

    GeneralSettings.RapidSpeed = 900;
    EXPECT_TRUE(RunUnprivileged([] {
        MainLogQueue().Clear();
        const bool saved = SaveSettings();
        return !saved && LogLines().size() == 1;
    }));
    EXPECT_EQ(ReadBytes(FUser / SettingsFileName), before);
    EXPECT_FALSE(fs::exists(FData / SettingsFileName));
    EXPECT_FALSE(fs::exists(FCommon / SettingsFileName));
}

// ---- one folder rule for loads and saves ----------------------------------------------------

TEST_F(DamagedSettingsTest, SaveThenLoadWithReadOnlyAndMachineWideCopies)
{
    UseFolders(UnusableCwd());
    fs::create_directories(FUser);
    fs::create_directories(FCommon);
    const auto saveIn = [this](const fs::path& folder, uint32_t rapid) {
        SetConfigSearchFolders({folder.string()});
        GeneralSettings.RapidSpeed = rapid;
        ASSERT_TRUE(SaveSettings());
        UseFolders(UnusableCwd());
    };

    // Only a machine-wide copy: the user's save goes to the user's folder,
    // which loads read before the machine-wide one.
    saveIn(FCommon, 600);
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(GeneralSettings.RapidSpeed, 600u);
    GeneralSettings.RapidSpeed = 1111;
    ASSERT_TRUE(SaveSettings());
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(GeneralSettings.RapidSpeed, 1111u);
    EXPECT_TRUE(fs::exists(FUser / SettingsFileName));

    // A read-only copy in the user's folder: it is the one loads read, and
    // the operator made it read-only, so the save leaves it as it is (and
    // does not go to a later folder either).
    fs::permissions(FUser / SettingsFileName, fs::perms(0444));
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(GeneralSettings.RapidSpeed, 1111u);
    GeneralSettings.RapidSpeed = 2222;
    EXPECT_FALSE(SaveSettings());
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(GeneralSettings.RapidSpeed, 1111u);
    EXPECT_EQ(fs::status(FUser / SettingsFileName).permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_FALSE(fs::exists(FData / SettingsFileName));

    // The machine-wide copy is left as it was.
    SetConfigSearchFolders({FCommon.string()});
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(GeneralSettings.RapidSpeed, 600u);
}

TEST_F(DamagedSettingsTest, UserFoldersComeBeforeTheMachineWideOne)
{
    SetConfigSearchFolders({});
    const std::vector<std::string> folders = ConfigSearchFolders();
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], "");
    std::string userConfig, userData, common;
    ASSERT_TRUE(GetXdgFolder(xfUserConfig, userConfig));
    ASSERT_TRUE(GetXdgFolder(xfUserData, userData));
    ASSERT_TRUE(GetXdgFolder(xfCommonConfig, common));
    EXPECT_EQ(folders[1], userConfig + "/Millrune");
    EXPECT_EQ(folders[2], userData + "/Millrune");
    EXPECT_EQ(folders[3], common + "/Millrune");
}
}  // namespace
