// The four settings files: exact round trip, the reader's behaviour
// for odd and damaged files, the location rule over temporary
// folders, and saves that fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "config/ByteImage.h"
#include "config/EndedProcess.h"
#include "config/SettingsTestValues.h"
#include "config/Settings.h"
#include "config/SettingsFileIo.h"
#include "platform/Text.h"
#include "platform/MessageLog.h"

using settings_test::BytesOf;
using settings_test::HexDump;
using settings_test::TByteImage;

namespace fs = std::filesystem;

namespace {
// The four files, in the same order as the save and load chains below. Index i here matches index
// i of the byte vectors the tests collect.
const char* const AllFiles[] = {SettingsFileName, PortSettingsFileName, ToolsFileName, InitCoordFileName};

// Reads the whole file. A missing file gives an empty vector, because the failed stream yields an
// empty iterator range.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates, so a file left by an earlier reader case is replaced whole, not overwritten in part.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (uint8_t byte : bytes)
        out.put(static_cast<char>(byte));
}

// The && chain stops at the first save that fails, and it is true only when all four succeed.
// LoadAll works the same way, so one missing file ends the loads.
bool SaveAll() { return SaveSettings() && SavePortSettings() && SaveTools() && SaveInitCoord(); }

bool LoadAll() { return LoadSettings() && LoadPortSettings() && LoadTools() && LoadInitCoord(); }

// Collects at most LogCapacity entries from the main log queue as UTF-8 text. The tests count
// these lines, so the queue is cleared in SetUp and before each reader case.
std::vector<std::string> LogLines()
{
    std::vector<TLogEntry> entries;
    MainLogQueue().Drain(entries, LogCapacity);
    std::vector<std::string> lines;
    for (const TLogEntry& entry : entries)
        lines.push_back(Utf16ToUtf8(entry.text, LogTextUnits));
    return lines;
}

// Bytes [from, to) of a record.
template <class T>
std::vector<uint8_t> Slice(const T& record, std::size_t from, std::size_t to)
{
    // from and to are not bounds-checked, so they must lie within the record's byte image.
    const std::vector<uint8_t> bytes = BytesOf(record);
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to);
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to)
{
    // The same slice over bytes already read. Callers keep the range within the vector.
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to);
}

// The non-default values of every file, captured once as records.
struct TFilled
{
    // CaptureFilled fills these by aggregate initialisation in exactly this field order, so
    // reordering the fields would put values in the wrong records.
    TGeneralSettings General;
    TDeviceSettings Device;
    TOldAxisRows OldAxes;
    TBacklashRows Backlash;
    TSlaveAxisRows Slaves;
    TAxisRows Axes;
    TAxisSizeRows Sizes;
    TViewSettings View;
    std::vector<TByteImage> Inputs, Outputs;  // one port record each, as the file holds it
    TSpindleSettings Spindle;
    THotKeySettings HotKeys;
    TToolSettings Tools;
    TToolList ToolList;
    TDevicePosition Position;
    TLimitSides Sides;
    TWorkState Work;
    TResumePoint Resume;
    TCoordinateOffsets Offsets;

    // The eight sections in the order the settings file holds them. Their lengths 40, 24, 96, 102,
    // 78, 264, 612 and 186 match the header that StandardSettingsFile writes.
    std::vector<TByteImage> SettingsSections() const
    {
        std::vector<TByteImage> sections(8);
        sections[0].AppendRecord(General);
        sections[1].AppendRecord(Device);
        sections[2].AppendRecord(OldAxes);
        sections[3].AppendRecord(Backlash);
        sections[4].AppendRecord(Slaves);
        sections[5].AppendRecord(Axes);
        sections[6].AppendRecord(Sizes);
        sections[7].AppendRecord(View);
        return sections;
    }
    // The first `records` input records laid end to end. `records` must not exceed Inputs.size(),
    // which is InputFunctionCount.
    TByteImage InputBlock(std::size_t records) const
    {
        TByteImage block;
        for (std::size_t i = 0; i < records; ++i)
            block.AppendImage(Inputs[i]);
        return block;
    }
    // A port file: the given header lengths, input block, then the output
    // block, spindle and hot-key sections whole.
    TByteImage PortFile(std::initializer_list<uint16_t> lengths, const TByteImage& inputs,
                        const TByteImage& spindle) const
    {
        // The input block's length in the header is whatever the caller passes, so a case can make
        // the header and the bytes disagree. The outputs, the spindle and the hot keys always
        // follow whatever input bytes were given.
        return TByteImage(TByteImage::Header(lengths))
            .AppendImage(inputs)
            .AppendImage(OutputBlock())
            .AppendImage(spindle)
            .AppendRecord(HotKeys);
    }
    TByteImage SpindleSection() const { return TByteImage().AppendRecord(Spindle); }
    TByteImage OutputBlock() const
    {
        TByteImage block;
        for (const TByteImage& record : Outputs)
            block.AppendImage(record);
        return block;
    }
};

// A port record as the file lays it out, 12 bytes: 0 the assigned flag,
// 1..3 reserved (zero), 4..7 the pin (int32), 8 the inverted flag; an input
// record then holds its hot key: 9 on, 10 the modifiers, 11 the key code.
// An output record's last three bytes are zero.
constexpr std::size_t PortRecordSize = 12;

// Reads the live table entry. So the same function both captures the filled records and checks
// what a load put into the table.
TByteImage InputRecordImage(int id)
{
    const TInputPortDef& def = InputPortDefs[id];
    return TByteImage(PortRecordSize)
        .U8(0, def.Assigned)
        .I32(4, def.Pin)
        .U8(8, def.Inverted)
        .U8(9, def.HotKeyOn)
        .U8(10, def.HotKeyModifiers)
        .U8(11, def.HotKeyCode);
}

TByteImage OutputRecordImage(int id)
{
    const TOutputPortDef& def = OutputPortDefs[id];
    // Only the flag, the pin and the inverted flag are set; an output has no hot-key bytes.
    return TByteImage(PortRecordSize).U8(0, def.Assigned).I32(4, def.Pin).U8(8, def.Inverted);
}

TFilled CaptureFilled()
{
    // Fills every record, copies the globals in TFilled's field order, builds the per-port images,
    // and then restores the defaults. Each case then starts from defaults while holding the filled
    // values for comparison.
    settings_test::FillNonDefaultValues();
    TFilled f{GeneralSettings,
              DeviceSettings,
              OldAxisSettings,
              BacklashSettings,
              SlaveAxisSettings,
              AxisSettings,
              AxisSizeSettings,
              ViewSettings,
              {},
              {},
              SpindleSettings,
              HotKeySettings,
              ToolSettings,
              *ToolTable.Snapshot(),
              SavedDevicePosition,
              LimitSides,
              WorkState,
              ResumePoint,
              CoordinateOffsets};
    // Inputs and Outputs start empty in the initialiser and are filled here, one 12-byte image per
    // function id.
    for (int id = 0; id < InputFunctionCount; ++id)
        f.Inputs.push_back(InputRecordImage(id));
    for (int id = 0; id < OutputFunctionCount; ++id)
        f.Outputs.push_back(OutputRecordImage(id));
    RestoreDefaultSettings();
    return f;
}

TByteImage Join(TByteImage header, const std::vector<TByteImage>& sections)
{
    // The header is taken by value, so each call builds a new image and leaves the caller's header
    // unchanged.
    for (const TByteImage& section : sections)
        header.AppendImage(section);
    return header;
}

void MarkAllInputs(int32_t pin)
{
    // Pin 99 lies outside 0 to 32, so an input that a load did not touch still reads 99
    // afterwards. That tells it apart from one that was loaded.
    for (TInputPortDef& def : InputPortDefs)
        def.Pin = pin;
}

class SettingsFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder; a
        // failure ends the setup through the ASSERT.
        std::string pattern = (fs::temp_directory_path() / "millrune-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FRoot = pattern;
        FCwd = FRoot / "cwd";
        FCommon = FRoot / "etc" / "xdg" / "Millrune";
        FUser = FRoot / "config" / "Millrune";
        FData = FRoot / "share" / "Millrune";
        fs::create_directories(FCwd);
        // The search order is working directory, user config, user data, then common. Only the
        // working directory exists at the start; the tests show saves and opens creating the
        // others.
        SetConfigSearchFolders({FCwd.string(), FUser.string(), FData.string(), FCommon.string()});
        RestoreDefaultSettings();
        // The log queue is opened and emptied, so LogLines sees only the lines of this test.
        MainLogQueue().SetOpen(true);
        MainLogQueue().Clear();
    }

    void TearDown() override
    {
        // Resets the folders, the write function and the machine-state hooks that single tests
        // set, so that later tests run with the normal ones.
        SetConfigSearchFolders({});
        SetConfigWriteFunction(nullptr);
        SetInitCoordHooks({});
        RestoreDefaultSettings();
        MainLogQueue().SetOpen(false);
        MainLogQueue().Clear();
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(FRoot, error);
    }

    // A folder path that can never be created or written: it lies below a
    // regular file (this holds for root too, unlike permission bits).
    fs::path Unusable(const char* name)
    {
        // The blocker is a regular file, so the folder below it cannot be created.
        const fs::path blocker = FRoot / (std::string("blocker-") + name);
        WriteBytes(blocker, {1});
        return blocker / "Millrune";
    }

    std::vector<std::string> FolderEntries(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Sorted, so comparisons do not depend on the order the directory lists its entries in.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path FRoot, FCwd, FCommon, FUser, FData;
};

// ---- round trip and written layout ------------------------------------------------------------

TEST_F(SettingsFilesTest, NonDefaultValuesRoundTripToIdenticalBytes)
{
    // Save, reset, load and compare the values. Then a save into a fresh folder must give
    // byte-for-byte the first files, which shows that load followed by save loses nothing.
    settings_test::FillNonDefaultValues();
    ASSERT_TRUE(SaveAll());
    std::vector<std::vector<uint8_t>> first;
    for (const char* name : AllFiles)
        first.push_back(ReadBytes(FCwd / name));

    RestoreDefaultSettings();
    ASSERT_TRUE(LoadAll());
    EXPECT_EQ(settings_test::DifferencesFromNonDefaultValues(), std::vector<std::string>{});

    const fs::path second = FRoot / "second";
    fs::create_directories(second);
    // Only the second folder is listed, so the saves go there and not to the working directory.
    SetConfigSearchFolders({second.string()});
    ASSERT_TRUE(SaveAll());
    for (std::size_t i = 0; i < std::size(AllFiles); ++i)
        EXPECT_EQ(HexDump(ReadBytes(second / AllFiles[i])), HexDump(first[i])) << AllFiles[i];
}

TEST_F(SettingsFilesTest, WrittenFilesHaveTheirHeadersAndSizes)
{
    settings_test::FillNonDefaultValues();
    ASSERT_TRUE(SaveAll());

    struct TExpected
    {
        const char* Name;
        TByteImage Header;
        std::size_t Size;
    };
    // The settings file is a 32-byte header plus sections of 1402 bytes
    // (40+24+96+102+78+264+612+186). The port file is 852 = 71 inputs × 12 and 384 = 32 outputs ×
    // 12. The tools file has a 28-byte header and one 158-byte record per tool.
    const TExpected expected[] = {
        {SettingsFileName, TByteImage::Header({40, 24, 96, 102, 78, 264, 612, 186}), 32 + 1402},
        {PortSettingsFileName, TByteImage::Header({852, 384, 32, 258}), 32 + 852 + 384 + 32 + 258},
        {ToolsFileName, TByteImage::Header({246, 3 * 158}, 28), 28 + 246 + 3 * 158},
        {InitCoordFileName, TByteImage::Header({24, 18, 16, 24, 344}), 32 + 24 + 18 + 16 + 24 + 344},
    };
    for (const TExpected& e : expected) {
        SCOPED_TRACE(e.Name);
        const std::vector<uint8_t> bytes = ReadBytes(FCwd / e.Name);
        ASSERT_EQ(bytes.size(), e.Size);
        EXPECT_EQ(HexDump({bytes.begin(), bytes.begin() + e.Header.Size()}), HexDump(e.Header.Bytes()));
    }
    // A few fields at their file offsets: rapid speed (general + 4), the
    // first input record's pin (port header + 4), the current tool.
    const uint32_t rapid = GeneralSettings.RapidSpeed;
    const int32_t pin = InputPortDefs[0].Pin;
    const int32_t tool = WorkState.CurrentTool;
    // Rapid speed sits at 32 + 4. The first input's pin sits at 32 + 4, its record starting right
    // after the header. The current tool lies at bytes 12 to 16 of the work state, which follows
    // the 24-byte position and the 18-byte limit sides.
    EXPECT_EQ(Slice(ReadBytes(FCwd / SettingsFileName), 36, 40), BytesOf(rapid));
    EXPECT_EQ(Slice(ReadBytes(FCwd / PortSettingsFileName), 36, 40), BytesOf(pin));
    EXPECT_EQ(Slice(ReadBytes(FCwd / InitCoordFileName), 32 + 24 + 18 + 12, 32 + 24 + 18 + 16), BytesOf(tool));
}

TEST_F(SettingsFilesTest, PortRecordsAreWrittenWithZeroReservedBytes)
{
    // A file whose port records carry junk in their reserved bytes loads the
    // fields and writes the records back with those bytes zero.
    TByteImage file = TByteImage::Header({852, 384, 32, 258});
    // 71 inputs and 32 outputs make 103 records. Each is filled with 0xA5, then given flag 1 and
    // pin id % 33, which keeps the pin in 0 to 32.
    for (int id = 0; id < InputFunctionCount + OutputFunctionCount; ++id) {
        TByteImage record(12);
        record.Fill(0, 12, 0xA5).U8(0, 1).I32(4, id % 33);
        file.AppendImage(record);
    }
    file.AppendRecord(TSpindleSettings{}).AppendRecord(THotKeySettings{});
    WriteBytes(FCwd / PortSettingsFileName, file.Bytes());

    ASSERT_TRUE(LoadPortSettings());
    // Byte 11 of the record, 0xA5, becomes the hot-key code, so the hot-key bytes are loaded
    // rather than dropped.
    EXPECT_EQ(InputPortDefs[7].HotKeyCode, 0xA5);
    ASSERT_TRUE(SavePortSettings());

    const std::vector<uint8_t> saved = ReadBytes(FCwd / PortSettingsFileName);
    for (int id = 0; id < InputFunctionCount + OutputFunctionCount; ++id) {
        SCOPED_TRACE(id);
        // Inputs and outputs lie back to back after the 32-byte header. For example, output 0 (id
        // 71) starts at 32 + 852 = 884.
        const std::size_t at = 32 + 12 * static_cast<std::size_t>(id);
        TByteImage expected(12);
        // Bytes 1 to 3 are written back zero. The inverted flag (0xA5) is kept, and an input's
        // hot-key bytes 9 to 11 keep 0xA5, while an output's stay zero.
        expected.U8(0, 1).I32(4, id % 33).U8(8, 0xA5);
        if (id < InputFunctionCount)
            expected.Fill(9, 3, 0xA5);
        EXPECT_EQ(HexDump({saved.begin() + at, saved.begin() + at + 12}), HexDump(expected.Bytes()));
    }
}

TEST_F(SettingsFilesTest, EmptyToolTableFile)
{
    ASSERT_TRUE(SaveTools());
    const std::vector<uint8_t> bytes = ReadBytes(FCwd / ToolsFileName);
    // With the defaults the tools file is the 28-byte header with a tool section of length 0,
    // followed by the default tool settings.
    const TByteImage expected = TByteImage(TByteImage::Header({246, 0}, 28)).AppendRecord(TToolSettings{});
    EXPECT_EQ(HexDump(bytes), HexDump(expected.Bytes()));

    // Five tools before the load. The load replaces the table with the file's empty one, so none
    // remain.
    ToolTable.Replace(TToolList(5));
    ASSERT_TRUE(LoadTools());
    EXPECT_EQ(ToolTable.Count(), 0);
    EXPECT_EQ(GetTool(1), nullptr);
}

TEST_F(SettingsFilesTest, LoadingNormalizesAfterReading)
{
    settings_test::FillNonDefaultValues();
    // Each value is replaced on load: a rate value of 999 reads back as 10000, axis A's motor
    // channel 7 as axA itself, and a spindle maximum speed and acceleration of 0 as 20000 and 50.
    GeneralSettings.RateValue = 999;
    AxisSettings[axA].RemapMotor = 1;
    AxisSettings[axA].MotorChannel = 7;
    SpindleSettings.MaxSpeed = 0;
    SpindleSettings.Acceleration = 0;
    ASSERT_TRUE(SaveSettings() && SavePortSettings());
    RestoreDefaultSettings();

    ASSERT_TRUE(LoadSettings() && LoadPortSettings());
    EXPECT_EQ(GeneralSettings.RateValue, 10000u);
    EXPECT_EQ(AxisSettings[axA].MotorChannel, axA);
    EXPECT_EQ(SpindleSettings.MaxSpeed, 20000);
    EXPECT_EQ(SpindleSettings.Acceleration, 50);
}

// ---- the reader's cases --------------------------------------------------------------------

struct TReaderCase
{
    const char* Name;
    const char* FileName;
    // File, Arrange and Check are called in that order by the ReaderCases test. Opened is the
    // expected result of the load.
    std::function<TByteImage(const TFilled&)> File;  // null: no file
    std::function<void()> Arrange;  // null: defaults
    bool Opened;
    std::function<void(const TFilled&)> Check;
};

bool Load(const char* fileName)
{
    const std::string name = fileName;
    if (name == SettingsFileName)
        return LoadSettings();
    if (name == PortSettingsFileName)
        return LoadPortSettings();
    if (name == ToolsFileName)
        return LoadTools();
    return LoadInitCoord();
}

TByteImage SettingsHeader(uint16_t general, uint16_t device, uint16_t old, uint16_t backlash, uint16_t slave,
                          uint16_t axes, uint16_t sizes, uint16_t view)
{
    return TByteImage::Header({general, device, old, backlash, slave, axes, sizes, view});
}

TByteImage StandardSettingsFile(const TFilled& f)
{
    // The lengths are those of the written file, as checked at the layout test above.
    return Join(SettingsHeader(40, 24, 96, 102, 78, 264, 612, 186), f.SettingsSections());
}

// A settings file whose general section is absent, its header length given.
std::function<TByteImage(const TFilled&)> WithoutGeneralSection(uint16_t length)
{
    // The general bytes are absent and the header gives `length`. Both 0 and 0xFFFF make the
    // reader skip the section and read the device record from its place.
    return [length](const TFilled& f) {
        auto sections = f.SettingsSections();
        sections[0] = TByteImage();
        return Join(SettingsHeader(length, 24, 96, 102, 78, 264, 612, 186), sections);
    };
}

// The general section was not read; the next ones were read from its place.
void ExpectGeneralHeldRestRead(const TFilled& f)
{
    // The general record stays as RestoreDefaultSettings left it, while the device and view
    // records come from the file.
    EXPECT_EQ(BytesOf(GeneralSettings), BytesOf(TGeneralSettings{}));
    EXPECT_EQ(BytesOf(DeviceSettings), BytesOf(f.Device));
    EXPECT_EQ(BytesOf(ViewSettings), BytesOf(f.View));
}

// Axis rows as the conversion makes them from the older rows, keeping the
// remap fields that were held.
void ExpectConvertedAxis(const TFilled& f, int axis)
{
    // A converted row takes the flags and the three float values widened to double. Bytes 3 to 12
    // and the two reserved fields are zero.
    SCOPED_TRACE(axis);
    const TAxisSettings& row = AxisSettings[axis];
    const TOldAxisSettings& old = f.OldAxes[axis];
    EXPECT_EQ(row.Enabled, old.Enabled);
    EXPECT_EQ(row.InvertDirection, old.InvertDirection);
    EXPECT_EQ(row.InvertStep, old.InvertStep);
    EXPECT_EQ(Slice(row, 3, 12), std::vector<uint8_t>(9, 0));
    EXPECT_EQ(row.PulsesPerMm, double(old.PulsesPerMm));
    EXPECT_EQ(row.Velocity, double(old.Velocity));
    EXPECT_EQ(row.Acceleration, double(old.Acceleration));
    EXPECT_EQ(row.Reserved36, 0);
    EXPECT_EQ(row.Reserved40, 0);
}

std::vector<TReaderCase> ReaderCases()
{
    // Taken once and captured by the lambdas that compare against the default general record.
    const TGeneralSettings generalDefaults;
    return {
        // ---- "cncsettings.bin"
        {"settings: no file", SettingsFileName, nullptr, [] { GeneralSettings.RapidSpeed = 777; }, false,
         [](const TFilled&) { EXPECT_EQ(GeneralSettings.RapidSpeed, 777u); }},
        {"settings: complete", SettingsFileName, StandardSettingsFile, nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(BytesOf(GeneralSettings), BytesOf(f.General));
             EXPECT_EQ(BytesOf(AxisSettings), BytesOf(f.Axes));
             EXPECT_EQ(BytesOf(ViewSettings), BytesOf(f.View));
         }},
        {"settings: general section short (20)", SettingsFileName,
         [](const TFilled& f) {
             auto sections = f.SettingsSections();
             // Only 20 general bytes are present and the header says 20. Bytes 20 to 40 keep the
             // defaults, and the device record is read at the right place.
             sections[0].Truncate(20);
             return Join(SettingsHeader(20, 24, 96, 102, 78, 264, 612, 186), sections);
         },
         nullptr, true,
         [generalDefaults](const TFilled& f) {
             EXPECT_EQ(Slice(GeneralSettings, 0, 20), Slice(f.General, 0, 20));
             EXPECT_EQ(Slice(GeneralSettings, 20, 40), Slice(generalDefaults, 20, 40));
             EXPECT_EQ(BytesOf(DeviceSettings), BytesOf(f.Device));
             EXPECT_EQ(BytesOf(AxisSizeSettings), BytesOf(f.Sizes));
         }},
        {"settings: general section long (48), excess not skipped", SettingsFileName,
         [](const TFilled& f) {
             auto sections = f.SettingsSections();
             // Eight 0x11 bytes are appended after the 40-byte record and the header says 48. The
             // reader takes 40 bytes, and the 8 extra bytes shift every later section.
             sections[0].Fill(40, 8, 0x11);
             return Join(SettingsHeader(48, 24, 96, 102, 78, 264, 612, 186), sections);
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(BytesOf(GeneralSettings), BytesOf(f.General));
             // The excess lands at the start of the device section; the
             // shifted device bytes after it then hold an out-of-range scan
             // period and buffers, which the normalisation replaces.
             EXPECT_EQ(Slice(DeviceSettings, 0, 8), std::vector<uint8_t>(8, 0x11));
             // Shifted by 8: device byte 10 is byte 2 of the real device record.
             EXPECT_EQ(Slice(DeviceSettings, 10, 12), Slice(f.Device, 2, 4));
             EXPECT_EQ(DeviceSettings.SendPeriodCorrection, 0);
             EXPECT_EQ(DeviceSettings.ScanPeriodMs, 200);
         }},
        {"settings: general section of length 0", SettingsFileName, WithoutGeneralSection(0), nullptr, true,
         ExpectGeneralHeldRestRead},
        {"settings: negative general length", SettingsFileName, WithoutGeneralSection(0xFFFF), nullptr, true,
         ExpectGeneralHeldRestRead},
        {"settings: device and older rows read whatever the header says", SettingsFileName,
         [](const TFilled& f) {
             // Lengths 0 and 0xFFFF in the header still read the full device and older-row
             // records.
             return Join(SettingsHeader(40, 0, 0xFFFF, 102, 78, 264, 612, 186), f.SettingsSections());
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(BytesOf(DeviceSettings), BytesOf(f.Device));
             EXPECT_EQ(BytesOf(OldAxisSettings), BytesOf(f.OldAxes));
             EXPECT_EQ(BytesOf(AxisSizeSettings), BytesOf(f.Sizes));
         }},
        {"settings: backlash length 0, slave rows read from the same place", SettingsFileName,
         [](const TFilled& f) {
             auto sections = f.SettingsSections();
             // Backlash bytes absent with length 0: the backlash keeps its defaults and the slave
             // rows are read from where it would be.
             sections[3] = TByteImage();
             return Join(SettingsHeader(40, 24, 96, 0, 78, 264, 612, 186), sections);
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(BytesOf(BacklashSettings), BytesOf(TBacklashRows{}));
             EXPECT_EQ(BytesOf(SlaveAxisSettings), BytesOf(f.Slaves));
             EXPECT_EQ(BytesOf(AxisSettings), BytesOf(f.Axes));
         }},
        {"settings: no axis rows, converted from the older rows", SettingsFileName,
         [](const TFilled& f) {
             auto sections = f.SettingsSections();
             // With no axis rows the rows are built from the older rows. Arrange's remap on X
             // survives, and Y's motor channel is Y itself.
             sections[5] = TByteImage();
             return Join(SettingsHeader(40, 24, 96, 102, 78, 0, 612, 186), sections);
         },
         [] {
             AxisSettings[axX].RemapMotor = 1;
             AxisSettings[axX].MotorChannel = 4;
         },
         true,
         [](const TFilled& f) {
             for (int axis = 0; axis < AxisCount; ++axis)
                 ExpectConvertedAxis(f, axis);
             EXPECT_EQ(AxisSettings[axX].RemapMotor, 1);
             EXPECT_EQ(AxisSettings[axX].MotorChannel, 4);
             EXPECT_EQ(AxisSettings[axY].MotorChannel, axY);
             EXPECT_EQ(BytesOf(AxisSizeSettings), BytesOf(f.Sizes));
         }},
        {"settings: two axis rows (88), the rest converted", SettingsFileName,
         [](const TFilled& f) {
             auto sections = f.SettingsSections();
             // 88 bytes are two of the six 44-byte rows in the 264-byte section, so rows 0 and 1
             // come from the file and rows 2 to 5 are converted.
             sections[5].Truncate(88);
             return Join(SettingsHeader(40, 24, 96, 102, 78, 88, 612, 186), sections);
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(Slice(AxisSettings, 0, 88), Slice(f.Axes, 0, 88));
             for (int axis = 2; axis < AxisCount; ++axis)
                 ExpectConvertedAxis(f, axis);
             EXPECT_EQ(BytesOf(ViewSettings), BytesOf(f.View));
         }},
        {"settings: file cut in the middle of the older rows", SettingsFileName,
         [](const TFilled& f) { return StandardSettingsFile(f).Truncate(32 + 40 + 24 + 50); }, nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(BytesOf(GeneralSettings), BytesOf(f.General));
             EXPECT_EQ(BytesOf(DeviceSettings), BytesOf(f.Device));
             EXPECT_EQ(Slice(OldAxisSettings, 0, 50), Slice(f.OldAxes, 0, 50));
             EXPECT_EQ(Slice(OldAxisSettings, 50, 96), Slice(DefaultOldAxisSettings(), 50, 96));
             EXPECT_EQ(AxisSettings[axX].PulsesPerMm, double(f.OldAxes[axX].PulsesPerMm));
             EXPECT_EQ(AxisSettings[axC].PulsesPerMm, 320.0);
             EXPECT_EQ(BytesOf(AxisSizeSettings), BytesOf(DefaultAxisSizeSettings()));
             EXPECT_EQ(BytesOf(ViewSettings), BytesOf(ViewSettingsDefaults));
         }},
        {"settings: file cut inside the header", SettingsFileName,
         [](const TFilled& f) { return StandardSettingsFile(f).Truncate(10); }, nullptr, true,
         [generalDefaults](const TFilled&) {
             EXPECT_EQ(BytesOf(GeneralSettings), BytesOf(generalDefaults));
             EXPECT_EQ(BytesOf(DeviceSettings), BytesOf(TDeviceSettings{}));
             // The conversion runs anyway, from the older rows as held: B and
             // C are disabled there by default.
             EXPECT_EQ(AxisSettings[axA].Enabled, 1);
             EXPECT_EQ(AxisSettings[axB].Enabled, 0);
             EXPECT_EQ(AxisSettings[axC].PulsesPerMm, 320.0);
         }},
        // ---- "cncsettport.bin"
        {"ports: input block of 120 bytes sets ten inputs", PortSettingsFileName,
         [](const TFilled& f) {
             // 120 bytes are ten 12-byte records. Inputs 10 to 70 keep pin 99, and the outputs are
             // read right after those 120 bytes.
             return f.PortFile({120, 384, 32, 258}, f.InputBlock(10), f.SpindleSection());
         },
         [] { MarkAllInputs(99); }, true,
         [](const TFilled& f) {
             for (int id = 0; id < 10; ++id)
                 EXPECT_EQ(HexDump(InputRecordImage(id).Bytes()), HexDump(f.Inputs[id].Bytes())) << id;
             for (int id = 10; id < InputFunctionCount; ++id)
                 EXPECT_EQ(InputPortDefs[id].Pin, 99) << id;
             for (int id = 0; id < OutputFunctionCount; ++id)
                 EXPECT_EQ(HexDump(OutputRecordImage(id).Bytes()), HexDump(f.Outputs[id].Bytes())) << id;
             EXPECT_EQ(BytesOf(SpindleSettings), BytesOf(f.Spindle));
         }},
        {"ports: trailing incomplete input record ignored", PortSettingsFileName,
         [](const TFilled& f) {
             // 30 bytes are two whole records plus 6. Input 2 keeps 99, and the 6 extra bytes are
             // consumed, since the outputs and the hot keys still line up.
             return f.PortFile({30, 384, 32, 258}, f.InputBlock(3).Truncate(30), f.SpindleSection());
         },
         [] { MarkAllInputs(99); }, true,
         [](const TFilled& f) {
             EXPECT_EQ(HexDump(InputRecordImage(1).Bytes()), HexDump(f.Inputs[1].Bytes()));
             EXPECT_EQ(InputPortDefs[2].Pin, 99);
             EXPECT_EQ(HexDump(OutputRecordImage(31).Bytes()), HexDump(f.Outputs[31].Bytes()));
             EXPECT_EQ(BytesOf(HotKeySettings), BytesOf(f.HotKeys));
         }},
        {"ports: records beyond 71 inputs consumed and ignored", PortSettingsFileName,
         [](const TFilled& f) {
             TByteImage inputs = f.InputBlock(InputFunctionCount);
             // Four extra records of 0x7F make 75 × 12 = 900 bytes. They are consumed without
             // being stored, so the outputs start at 32 + 900.
             inputs.Fill(inputs.Size(), 4 * 12, 0x7F);
             return f.PortFile({75 * 12, 384, 32, 258}, inputs, f.SpindleSection());
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(HexDump(InputRecordImage(70).Bytes()), HexDump(f.Inputs[70].Bytes()));
             EXPECT_EQ(HexDump(OutputRecordImage(0).Bytes()), HexDump(f.Outputs[0].Bytes()));
             EXPECT_EQ(BytesOf(SpindleSettings), BytesOf(f.Spindle));
         }},
        {"ports: negative input block length reads nothing", PortSettingsFileName,
         [](const TFilled& f) {
             // 0x8000 read as a signed 16-bit length is negative. No input bytes are read, and the
             // outputs follow right after the header.
             return f.PortFile({0x8000, 384, 32, 258}, TByteImage(), f.SpindleSection());
         },
         [] { MarkAllInputs(99); }, true,
         [](const TFilled& f) {
             for (int id = 0; id < InputFunctionCount; ++id)
                 EXPECT_EQ(InputPortDefs[id].Pin, 99) << id;
             EXPECT_EQ(HexDump(OutputRecordImage(5).Bytes()), HexDump(f.Outputs[5].Bytes()));
             EXPECT_EQ(BytesOf(SpindleSettings), BytesOf(f.Spindle));
         }},
        {"ports: spindle length 0xFFFF taken as unsigned", PortSettingsFileName,
         [](const TFilled& f) {
             // 65535 is far longer than the spindle record. The spindle and the hot keys both
             // still load, so the following section is read right after the spindle record.
             return f.PortFile({852, 384, 0xFFFF, 258}, f.InputBlock(InputFunctionCount), f.SpindleSection());
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(BytesOf(SpindleSettings), BytesOf(f.Spindle));
             EXPECT_EQ(BytesOf(HotKeySettings), BytesOf(f.HotKeys));
         }},
        {"ports: spindle section short (16)", PortSettingsFileName,
         [](const TFilled& f) {
             // 16 spindle bytes: bytes 16 to 32 keep their defaults and the hot keys are read
             // right after the 16.
             return f.PortFile({852, 384, 16, 258}, f.InputBlock(InputFunctionCount), f.SpindleSection().Truncate(16));
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(Slice(SpindleSettings, 0, 16), Slice(f.Spindle, 0, 16));
             EXPECT_EQ(Slice(SpindleSettings, 16, 32), Slice(TSpindleSettings{}, 16, 32));
             EXPECT_EQ(BytesOf(HotKeySettings), BytesOf(f.HotKeys));
         }},
        // ---- "cnctools.bin"
        {"tools: count above 100 is bounded", ToolsFileName,
         [](const TFilled& f) {
             TToolSettings settings = f.Tools;
             // A count of 1000 is capped at MaxToolCount. GetTool(100) exists and GetTool(101)
             // does not. The file holds only two tool records, so tools 3 to 100 are defaults, and
             // one log line each reports the count and the damage.
             settings.ToolCount = 1000;
             return TByteImage(TByteImage::Header({246, 2 * 158}, 28))
                 .AppendRecord(settings)
                 .AppendRecord(f.ToolList[0])
                 .AppendRecord(f.ToolList[1]);
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(ToolTable.Count(), MaxToolCount);
             EXPECT_EQ(ToolSettings.ToolCount, MaxToolCount);
             ASSERT_NE(GetTool(2), nullptr);
             EXPECT_EQ(BytesOf(*GetTool(2)), BytesOf(f.ToolList[1]));
             ASSERT_NE(GetTool(3), nullptr);
             EXPECT_EQ(BytesOf(*GetTool(3)), BytesOf(TToolRecord{}));
             EXPECT_NE(GetTool(100), nullptr);
             EXPECT_EQ(GetTool(101), nullptr);
             const std::vector<std::string> lines = LogLines();
             ASSERT_EQ(lines.size(), 2u);
             EXPECT_NE(lines[0].find("1000"), std::string::npos) << lines[0];
             // The header's tool section holds two tools of the hundred.
             EXPECT_NE(lines[1].find(std::string(ToolsFileName) + " is damaged; defaults used for tools 3 to 100."),
                       std::string::npos)
                 << lines[1];
         }},
        {"tools: negative count gives an empty table", ToolsFileName,
         [](const TFilled& f) {
             TToolSettings settings = f.Tools;
             // A negative count empties the table, dropping the four tools that Arrange set.
             settings.ToolCount = -5;
             return TByteImage(TByteImage::Header({246, 158}, 28)).AppendRecord(settings).AppendRecord(f.ToolList[0]);
         },
         [] { ToolTable.Replace(TToolList(4)); }, true,
         [](const TFilled&) {
             EXPECT_EQ(ToolTable.Count(), 0);
             EXPECT_EQ(ToolSettings.ToolCount, 0);
             EXPECT_EQ(GetTool(1), nullptr);
         }},
        {"tools: tool section shorter than the table", ToolsFileName,
         [](const TFilled& f) {
             // The tool section holds one record while the settings give TestToolCount tools, so
             // the tools after the first are defaults.
             return TByteImage(TByteImage::Header({246, 158}, 28)).AppendRecord(f.Tools).AppendRecord(f.ToolList[0]);
         },
         nullptr, true,
         [](const TFilled& f) {
             ASSERT_EQ(ToolTable.Count(), settings_test::TestToolCount);
             EXPECT_EQ(BytesOf(*GetTool(1)), BytesOf(f.ToolList[0]));
             EXPECT_EQ(BytesOf(*GetTool(2)), BytesOf(TToolRecord{}));
             EXPECT_EQ(BytesOf(*GetTool(3)), BytesOf(TToolRecord{}));
         }},
        {"tools: tool section longer than the table", ToolsFileName,
         [](const TFilled& f) {
             TToolSettings settings = f.Tools;
             // A count of 1 with two records: the table holds one tool and the second record is
             // not used.
             settings.ToolCount = 1;
             return TByteImage(TByteImage::Header({246, 2 * 158}, 28))
                 .AppendRecord(settings)
                 .AppendRecord(f.ToolList[0])
                 .AppendRecord(f.ToolList[1]);
         },
         nullptr, true,
         [](const TFilled& f) {
             ASSERT_EQ(ToolTable.Count(), 1);
             EXPECT_EQ(BytesOf(*GetTool(1)), BytesOf(f.ToolList[0]));
         }},
        {"tools: file cut inside a tool record", ToolsFileName,
         [](const TFilled& f) {
             TByteImage file = TByteImage(TByteImage::Header({246, 3 * 158}, 28)).AppendRecord(f.Tools);
             for (const TToolRecord& tool : f.ToolList)
                 file.AppendRecord(tool);
             // The cut keeps the first record whole and 20 bytes of the second; the third is
             // absent. The count of 3 comes from the settings, and tool 2 has its first 20 bytes
             // from the file.
             return file.Truncate(28 + 246 + 158 + 20);
         },
         nullptr, true,
         [](const TFilled& f) {
             ASSERT_EQ(ToolTable.Count(), 3);
             EXPECT_EQ(BytesOf(*GetTool(1)), BytesOf(f.ToolList[0]));
             EXPECT_EQ(Slice(*GetTool(2), 0, 20), Slice(f.ToolList[1], 0, 20));
             EXPECT_EQ(Slice(*GetTool(2), 20, 158), Slice(TToolRecord{}, 20, 158));
         }},
        // ---- "cncinitcoord.bin"
        {"machine state: block longer than its record, excess not skipped", InitCoordFileName,
         [](const TFilled& f) {
             // The header gives 30 for the 24-byte position, and six 0xAB bytes follow the record.
             // The reader takes 24 bytes, so the limit sides start at those six bytes.
             return TByteImage(TByteImage::Header({30, 18, 16, 24, 344}))
                 .AppendRecord(f.Position)
                 .Fill(32 + 24, 6, 0xAB)
                 .AppendRecord(f.Sides)
                 .AppendRecord(f.Work)
                 .AppendRecord(f.Resume)
                 .AppendRecord(f.Offsets);
         },
         nullptr, true,
         [](const TFilled& f) {
             EXPECT_EQ(BytesOf(SavedDevicePosition), BytesOf(f.Position));
             // The excess lands in the first two limit sides; their side
             // values (0xABAB) are not sides and become unknown.
             EXPECT_EQ(Slice(LimitSides, 6, 18), Slice(f.Sides, 0, 12));
             EXPECT_EQ(LimitSides[0].Latched, 0xAB);
             EXPECT_EQ(LimitSides[1].Latched, 0xAB);
             EXPECT_EQ(LimitSides[0].Side, lsUnknown);
             EXPECT_EQ(LimitSides[1].Side, lsUnknown);
         }},
        {"machine state: work state missing keeps the current tool", InitCoordFileName,
         [](const TFilled& f) {
             // Work state length 0 and its bytes absent: the current tool set by Arrange stays 7,
             // and the resume point is read right after the limit sides.
             return TByteImage(TByteImage::Header({24, 18, 0, 24, 344}))
                 .AppendRecord(f.Position)
                 .AppendRecord(f.Sides)
                 .AppendRecord(f.Resume)
                 .AppendRecord(f.Offsets);
         },
         [] { SetCurrentTool(7); }, true,
         [](const TFilled& f) {
             EXPECT_EQ(GetCurrentTool(), 7);
             EXPECT_EQ(BytesOf(ResumePoint), BytesOf(f.Resume));
             EXPECT_EQ(BytesOf(CoordinateOffsets), BytesOf(f.Offsets));
         }},
        {"machine state: file cut inside the work state", InitCoordFileName,
         [](const TFilled& f) {
             // The cut lies 8 bytes into the 16-byte work state. ToolSensorHeight, within those 8
             // bytes, loads; the current tool at bytes 12 to 16 stays 7; the offsets keep their
             // defaults.
             return TByteImage(TByteImage::Header({24, 18, 16, 24, 344}))
                 .AppendRecord(f.Position)
                 .AppendRecord(f.Sides)
                 .AppendRecord(f.Work)
                 .Truncate(32 + 24 + 18 + 8);
         },
         [] { SetCurrentTool(7); }, true,
         [](const TFilled& f) {
             EXPECT_EQ(WorkState.ToolSensorHeight, f.Work.ToolSensorHeight);
             EXPECT_EQ(GetCurrentTool(), 7);
             EXPECT_EQ(BytesOf(CoordinateOffsets), BytesOf(TCoordinateOffsets{}));
         }},
    };
}

TEST_F(SettingsFilesTest, ReaderCases)
{
    // Captured once. CaptureFilled restores the defaults itself, and each case restores them again
    // before its own file is written.
    const TFilled filled = CaptureFilled();
    for (const TReaderCase& c : ReaderCases()) {
        SCOPED_TRACE(c.Name);
        RestoreDefaultSettings();
        MainLogQueue().Clear();
        // Removed first, so a case with no File has no file at all, whatever an earlier case
        // wrote.
        fs::remove(FCwd / c.FileName);
        if (c.File)
            WriteBytes(FCwd / c.FileName, c.File(filled).Bytes());
        // Runs after the reset, so the values it sets are the only non-defaults when the load
        // starts.
        if (c.Arrange)
            c.Arrange();
        EXPECT_EQ(Load(c.FileName), c.Opened);
        c.Check(filled);
    }
}

// ---- where the files are found ------------------------------------------------------------

TEST_F(SettingsFilesTest, WorkingDirectoryComesFirst)
{
    // With every folder listed, the first save goes to the working directory only.
    ASSERT_TRUE(SaveSettings());
    EXPECT_TRUE(fs::exists(FCwd / SettingsFileName));
    EXPECT_FALSE(fs::exists(FCommon / SettingsFileName));

    // A copy elsewhere does not win over the working directory's file.
    GeneralSettings.RapidSpeed = 1234;
    fs::create_directories(FCommon);
    // Only the common folder is listed, so this save with rapid speed 1234 lands there. The load
    // below, with the full list, still reads the working directory's file, which holds the default
    // 500.
    SetConfigSearchFolders({FCommon.string()});
    ASSERT_TRUE(SaveSettings());
    SetConfigSearchFolders({FCwd.string(), FUser.string(), FData.string(), FCommon.string()});
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(GeneralSettings.RapidSpeed, 500u);
}

TEST_F(SettingsFilesTest, UnusableFoldersAreSkippedInOrder)
{
    const std::vector<fs::path> usable = {FCwd, FCommon, FUser, FData};
    // The first `unusable` folders lie below files. Each save goes to the next folder in this list
    // (common, user, then data), creating it, and the rapid speed 601 to 603 shows which file the
    // load read.
    for (int unusable = 1; unusable <= 3; ++unusable) {
        SCOPED_TRACE(unusable);
        std::vector<std::string> folders;
        for (int i = 0; i < 4; ++i)
            folders.push_back(i < unusable ? Unusable(std::to_string(i).c_str()).string() : usable[i].string());
        SetConfigSearchFolders(folders);

        GeneralSettings.RapidSpeed = 600 + unusable;
        ASSERT_TRUE(SaveSettings());
        EXPECT_TRUE(fs::exists(usable[unusable] / SettingsFileName));  // created with the sub-folder
        RestoreDefaultSettings();
        ASSERT_TRUE(LoadSettings());
        EXPECT_EQ(GeneralSettings.RapidSpeed, 600u + unusable);
        // The used folder is removed so that the next round's save cannot find an earlier file
        // there.
        fs::remove_all(usable[unusable]);
        fs::create_directories(FCwd);
    }
}

TEST_F(SettingsFilesTest, OpenConfigFileCreatesTheSubFolderEvenForReading)
{
    // A read of a file that exists nowhere returns null, yet it creates every sub-folder. An
    // append then creates the file in the working directory, the first folder.
    EXPECT_EQ(OpenConfigFile("hpglsetts.bin", "rb"), nullptr);
    EXPECT_TRUE(fs::is_directory(FCommon));
    EXPECT_TRUE(fs::is_directory(FUser));
    EXPECT_TRUE(fs::is_directory(FData));

    TFileHandle written = OpenConfigFile("driver.log", "ab");
    ASSERT_NE(written, nullptr);
    // Resetting the handle closes the file before its existence is checked.
    written.reset();
    EXPECT_TRUE(fs::exists(FCwd / "driver.log"));
}

TEST_F(SettingsFilesTest, NoFileAnywhereLeavesTheRecordsAlone)
{
    // Values set by hand. With no file in any folder, each load returns false and leaves them as
    // they are.
    GeneralSettings.WorkSpeed = 42;
    InputPortDefs[3].Pin = 9;
    ToolTable.Replace(TToolList(2));
    WorkState.CurrentTool = 5;
    EXPECT_FALSE(LoadSettings());
    EXPECT_FALSE(LoadPortSettings());
    EXPECT_FALSE(LoadTools());
    EXPECT_FALSE(LoadInitCoord());
    EXPECT_EQ(GeneralSettings.WorkSpeed, 42u);
    EXPECT_EQ(InputPortDefs[3].Pin, 9);
    EXPECT_EQ(ToolTable.Count(), 2);
    EXPECT_EQ(WorkState.CurrentTool, 5);
}

// ---- saves that fail ------------------------------------------------------------------------

TEST_F(SettingsFilesTest, SaveWithNoUsableFolderFails)
{
    // Both folders lie below files, so every save has nowhere to go.
    SetConfigSearchFolders({Unusable("a").string(), Unusable("b").string()});
    EXPECT_FALSE(SaveSettings());
    EXPECT_FALSE(SavePortSettings());
    EXPECT_FALSE(SaveTools());
    EXPECT_FALSE(SaveInitCoord());
}

TEST_F(SettingsFilesTest, FailedWriteKeepsThePreviousFile)
{
    ASSERT_TRUE(SaveAll());
    std::vector<std::vector<uint8_t>> before;
    for (const char* name : AllFiles)
        before.push_back(ReadBytes(FCwd / name));

    // A disk that fills up after a few bytes: the writer stores part of the
    // data and then reports the failure.
    SetConfigWriteFunction([](int fd, const void* data, std::size_t count) {
        const ssize_t written = ::write(fd, data, std::min<std::size_t>(count, 10));
        (void)written;
        return false;
    });
    settings_test::FillNonDefaultValues();
    EXPECT_FALSE(SaveSettings());
    EXPECT_FALSE(SavePortSettings());
    EXPECT_FALSE(SaveTools());
    EXPECT_FALSE(SaveInitCoord());

    for (std::size_t i = 0; i < std::size(AllFiles); ++i)
        EXPECT_EQ(ReadBytes(FCwd / AllFiles[i]), before[i]) << AllFiles[i];
    // No temporary file is left behind, and the failure did not move on to
    // the next folder.
    std::vector<std::string> expectedNames(std::begin(AllFiles), std::end(AllFiles));
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(FolderEntries(FCwd), expectedNames);
    EXPECT_FALSE(fs::exists(FCommon / SettingsFileName));

    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(SettingsFileName), std::string::npos) << lines[0];
}

// A save first removes what earlier, interrupted saves of the same file left
// behind: temporary files of processes that no longer run. Those of a running
// process (this one, or another instance saving right now), of other files
// and other names are kept.
TEST_F(SettingsFilesTest, SaveRemovesStaleTemporaryFilesOfItsFile)
{
    const std::string dead = settings_test::EndedProcessId();
    ASSERT_FALSE(dead.empty()) << "no child process ran and ended";
    // The temporary names have the form "." + file name + "." + process id + "." + number +
    // ".tmp". Only those of an ended process with a numeric counter and the settings file's name
    // are removed.
    const std::string own = std::to_string(::getpid());
    struct TCase
    {
        std::string Name;
        bool Removed;
    };
    const TCase cases[] = {
        {".cncsettings.bin." + dead + ".0.tmp", true}, {".cncsettings.bin." + dead + ".17.tmp", true},
        {".cncsettings.bin.1.2.tmp", false},  // process 1 always runs
        {".cncsettings.bin." + own + ".3.tmp", false}, {".cnctools.bin." + dead + ".0.tmp", false},  // another file's
        {".cncsettings.bin." + dead + ".tmp", false},  {".cncsettings.bin." + dead + ".x.tmp", false},
        {"cncsettings.bin." + dead + ".0.tmp", false}, {".cncsettings.bin." + dead + ".0.bak", false},
    };
    for (const TCase& c : cases)
        WriteBytes(FCwd / c.Name, {1, 2, 3});
    ASSERT_TRUE(SaveSettings());
    for (const TCase& c : cases)
        EXPECT_EQ(fs::exists(FCwd / c.Name), !c.Removed) << c.Name;
    // Removing the stale files adds no log line.
    EXPECT_TRUE(LogLines().empty());
    // The tools file's save removes its own.
    ASSERT_TRUE(SaveTools());
    // The other file's leftover, kept by the settings save, goes with the tools save.
    EXPECT_FALSE(fs::exists(FCwd / (".cnctools.bin." + dead + ".0.tmp")));
}

// Loading a settings file removes what interrupted saves of it left in any
// search folder, so the start clears them without waiting for the file's
// next save; a running process's temporary file stays, and the file loads.
TEST_F(SettingsFilesTest, LoadingRemovesStaleTemporaryFilesInEveryFolder)
{
    const std::string dead = settings_test::EndedProcessId();
    ASSERT_FALSE(dead.empty()) << "no child process ran and ended";
    const std::string own = std::to_string(::getpid());
    settings_test::FillNonDefaultValues();
    ASSERT_TRUE(SaveSettings() && SavePortSettings() && SaveTools() && SaveInitCoord());
    const std::vector<uint8_t> saved = ReadBytes(FCwd / SettingsFileName);
    fs::create_directories(FUser);
    // Leftovers of both an ended process and this one are put in the working directory and the
    // user folder, for each of the four files.
    for (const fs::path& folder : {FCwd, FUser})
        for (const char* name : AllFiles) {
            WriteBytes(folder / ("." + std::string(name) + "." + dead + ".0.tmp"), {1, 2, 3});
            WriteBytes(folder / ("." + std::string(name) + "." + own + ".1.tmp"), {1, 2, 3});
        }
    RestoreDefaultSettings();
    EXPECT_TRUE(LoadAll());
    for (const fs::path& folder : {FCwd, FUser})
        for (const char* name : AllFiles) {
            EXPECT_FALSE(fs::exists(folder / ("." + std::string(name) + "." + dead + ".0.tmp"))) << folder << name;
            EXPECT_TRUE(fs::exists(folder / ("." + std::string(name) + "." + own + ".1.tmp"))) << folder << name;
        }
    // Compared with the saved bytes, to show the load still read the file after clearing the
    // leftovers.
    EXPECT_EQ(SettingsImage(), saved) << "the file itself was read";
}

// A settings file the operator made read-only stays as it is: the save fails
// and says so once, not at every save.
TEST_F(SettingsFilesTest, ReadOnlyFileIsNotReplaced)
{
    ASSERT_TRUE(SaveSettings());
    const fs::path path = FCwd / SettingsFileName;
    const std::vector<uint8_t> before = ReadBytes(path);
    // With the file at 0444, both saves fail. Only one log line appears, the permissions stay,
    // nothing moves to the user folder, and no temporary file is left. After 0644 the save writes
    // new bytes.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    settings_test::FillNonDefaultValues();
    EXPECT_FALSE(SaveSettings());
    EXPECT_FALSE(SaveSettings());
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"The file " + path.string() +
                                       " is read-only; it is kept as it is and settings are not saved to it."});
    // Nothing went to a later folder either, and no temporary file stayed.
    EXPECT_FALSE(fs::exists(FUser / SettingsFileName));
    EXPECT_EQ(FolderEntries(FCwd), std::vector<std::string>{SettingsFileName});

    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_TRUE(SaveSettings());
    EXPECT_NE(ReadBytes(path), before);
}

TEST_F(SettingsFilesTest, FailedFirstSaveLeavesNoFile)
{
    // Every write fails, so the first save leaves neither the file nor a temporary file. With the
    // normal writer back, a load finds nothing and returns false.
    SetConfigWriteFunction([](int, const void*, std::size_t) { return false; });
    EXPECT_FALSE(SaveSettings());
    EXPECT_TRUE(FolderEntries(FCwd).empty());
    SetConfigWriteFunction(nullptr);
    EXPECT_FALSE(LoadSettings());
}

// ---- machine state -------------------------------------------------------------------------

TEST_F(SettingsFilesTest, SaveInitCoordAsksTheMachineLayerFirst)
{
    // With no hooks set, the save writes the position as it is held.
    SavedDevicePosition = {9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(SaveInitCoord());  // no hooks: nothing is asked, the record is saved as held
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadInitCoord());
    EXPECT_EQ(SavedDevicePosition, (TDevicePosition{9, 9, 9, 9, 9, 9}));

    int calls = 0;
    // The first hook runs once for each save and sets the position; the second changes the limit
    // sides it is given by reference. Both changes reach the file.
    SetInitCoordHooks({[&calls] {
                           ++calls;
                           SavedDevicePosition = {1, -2, 3, -4, 5, -6};
                       },
                       [](TLimitSides& sides) {
                           sides[axZ].Side = lsMinus;
                           sides[axZ].Latched = 1;
                       }});
    ASSERT_TRUE(SaveInitCoord());
    EXPECT_EQ(calls, 1);
    RestoreDefaultSettings();
    ASSERT_TRUE(LoadInitCoord());
    EXPECT_EQ(SavedDevicePosition, (TDevicePosition{1, -2, 3, -4, 5, -6}));
    EXPECT_EQ(LimitSides[axZ].Side, lsMinus);
    EXPECT_EQ(LimitSides[axZ].Latched, 1);
}

TEST_F(SettingsFilesTest, CurrentToolSurvivesARestartWithAShorterTable)
{
    ToolTable.Replace(TToolList(5));
    // Tool 5 is saved as current while five tools exist, and the table is then saved again with
    // only two.
    SetCurrentTool(5);
    ASSERT_TRUE(SaveTools() && SaveInitCoord());
    ToolTable.Replace(TToolList(2));
    ASSERT_TRUE(SaveTools());

    RestoreDefaultSettings();
    // Tools load before the machine state. The current tool stays 5 even though the loaded table
    // has no tool 5.
    ASSERT_TRUE(LoadTools() && LoadInitCoord());
    EXPECT_EQ(GetCurrentTool(), 5);
    EXPECT_EQ(GetTool(5), nullptr);
    EXPECT_NE(GetTool(2), nullptr);
}
}  // namespace
