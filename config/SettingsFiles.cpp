// The four settings files: a header of section lengths, then the packed
// sections back to back.
//
// Readers follow these reading rules exactly, because settings files already
// on operators' machines must keep loading the same way: they read
// section after section from the current position and never seek, so a
// section that is skipped (length 0 or negative) does not move the position,
// and the excess of a section longer than its record is not skipped either.
// A file that ends early yields fewer bytes: the records keep what was read
// or held before, and a number that the end (or a section length) cuts in
// two keeps its held value rather than mixing old and new bytes. A file that
// ends before its header's sections do is reported once by name. Lengths are
// taken as signed 16-bit numbers except where noted; nothing is ever read or
// allocated beyond the record it goes into.

#include "platform/HookTable.h"
#include "config/Settings.h"
#include "config/SettingsFileIo.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/MessageLog.h"

namespace {
// Section lengths of each file, in file order, as writers store them.
constexpr uint16_t SettingsSectionLengths[] = {sizeof(TGeneralSettings), sizeof(TDeviceSettings), sizeof(TOldAxisRows),
                                               sizeof(TBacklashRows),    sizeof(TSlaveAxisRows),  sizeof(TAxisRows),
                                               sizeof(TAxisSizeRows),    sizeof(TViewSettings)};
constexpr uint16_t PortSectionLengths[] = {InputFunctionCount * sizeof(TPortFileRecord),
                                           OutputFunctionCount * sizeof(TPortFileRecord), sizeof(TSpindleSettings),
                                           sizeof(THotKeySettings)};
constexpr uint16_t InitCoordSectionLengths[] = {sizeof(TDevicePosition), sizeof(TLimitSides), sizeof(TWorkState),
                                                sizeof(TResumePoint), sizeof(TCoordinateOffsets)};
static_assert(PortSectionLengths[0] == 852 && PortSectionLengths[1] == 384);
static_assert(InitCoordSectionLengths[4] == 344);

// ---- numbers that a short read must not tear ------------------------------------

// Where a multi-byte number sits in a record (or in one row of a per-axis
// record). Single bytes (flags, ids, reserved bytes) cannot be torn.
struct TNumberField
{
    uint16_t Offset;
    uint16_t Width;
};

template <class TRecord, class TField>
constexpr TNumberField FieldAt(std::size_t offset)
{
    return {static_cast<uint16_t>(offset), static_cast<uint16_t>(sizeof(TField))};
}

// The rows of a tool position: a double at offset 1 of each 17-byte row.
template <std::size_t N>
constexpr void AddPositionRows(std::array<TNumberField, N>& fields, std::size_t& next, std::size_t base)
{
    for (int axis = 0; axis < AxisCount; ++axis)
        fields[next++] = {
            static_cast<uint16_t>(base + axis * sizeof(TAxisPositionRow) + offsetof(TAxisPositionRow, Position)),
            static_cast<uint16_t>(sizeof(double))};
}

// The numbers of each record type, by row. Records without an entry here
// hold only single bytes.
template <class TRow>
struct TRowNumbers
{
    static constexpr std::array<TNumberField, 0> Fields{};
};

template <>
struct TRowNumbers<TGeneralSettings>
{
    static constexpr std::array<TNumberField, 7> Fields{{{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 8}, {24, 4}, {28, 4}}};
};
template <>
struct TRowNumbers<TDeviceSettings>
{
    static constexpr std::array<TNumberField, 8> Fields{
        {{0, 2}, {2, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 4}}};
};
template <>
struct TRowNumbers<TOldAxisSettings>
{
    static constexpr std::array<TNumberField, 3> Fields{{{4, 4}, {8, 4}, {12, 4}}};
};
template <>
struct TRowNumbers<TBacklashSettings>
{
    static constexpr std::array<TNumberField, 1> Fields{{{1, 8}}};
};
template <>
struct TRowNumbers<TSlaveAxisSettings>
{
    static constexpr std::array<TNumberField, 1> Fields{{{1, 4}}};
};
template <>
struct TRowNumbers<TAxisSettings>
{
    static constexpr std::array<TNumberField, 5> Fields{{{12, 8}, {20, 8}, {28, 8}, {36, 2}, {40, 4}}};
};
template <>
struct TRowNumbers<TAxisSizeSettings>
{
    static constexpr std::array<TNumberField, 5> Fields{{{1, 8}, {9, 8}, {19, 8}, {30, 8}, {38, 8}}};
};
template <>
struct TRowNumbers<TViewSettings>
{
    static constexpr std::array<TNumberField, 5> Fields{{{102, 4}, {106, 4}, {110, 4}, {114, 4}, {118, 4}}};
};
template <>
struct TRowNumbers<TSpindleSettings>
{
    static constexpr std::array<TNumberField, 4> Fields{{{0, 4}, {4, 4}, {16, 8}, {26, 4}}};
};
template <>
struct TRowNumbers<TToolSettings>
{
    static constexpr std::array<TNumberField, 1 + 2 * AxisCount> Fields = [] {
        std::array<TNumberField, 1 + 2 * AxisCount> fields{};
        std::size_t next = 0;
        fields[next++] = {1, 4};
        AddPositionRows(fields, next, offsetof(TToolSettings, ChangePosition));
        AddPositionRows(fields, next, offsetof(TToolSettings, HeightPosition));
        return fields;
    }();
};
template <>
struct TRowNumbers<TToolRecord>
{
    static constexpr std::array<TNumberField, 2 + AxisCount> Fields = [] {
        std::array<TNumberField, 2 + AxisCount> fields{};
        std::size_t next = 0;
        fields[next++] = {8, 8};
        fields[next++] = {16, 8};
        AddPositionRows(fields, next, offsetof(TToolRecord, RackPosition));
        return fields;
    }();
};
template <>
struct TRowNumbers<int32_t>
{
    static constexpr std::array<TNumberField, 1> Fields{{{0, 4}}};
};
template <>
struct TRowNumbers<TLimitSide>
{
    static constexpr std::array<TNumberField, 1> Fields{{{0, 2}}};
};
template <>
struct TRowNumbers<TWorkState>
{
    static constexpr std::array<TNumberField, 2> Fields{{{0, 8}, {12, 4}}};
};
template <>
struct TRowNumbers<TResumePoint>
{
    static constexpr std::array<TNumberField, 1> Fields{{{4, 4}}};
};
template <>
struct TRowNumbers<TCoordinateOffsets>
{
    static constexpr std::array<TNumberField, CoordinateSystemRows* AxisCount> Fields = [] {
        std::array<TNumberField, CoordinateSystemRows * AxisCount> fields{};
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i] = {static_cast<uint16_t>(i * sizeof(int32_t)), static_cast<uint16_t>(sizeof(int32_t))};
        return fields;
    }();
};

// The row type of a record: the element of a per-axis array, else itself.
template <class T>
struct TRowOf
{
    using Type = T;
};
template <class T, std::size_t N>
struct TRowOf<std::array<T, N>>
{
    using Type = T;
};

// Bytes [first, last) of record become those of source: a number that a
// cut read left half-written goes back to a whole value.
template <class T>
void RestoreBytes(T& record, const T& source, std::size_t first, std::size_t last)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const std::span<std::byte> to = std::as_writable_bytes(std::span<T, 1>(&record, 1));
    const std::span<const std::byte> from = std::as_bytes(std::span<const T, 1>(&source, 1));
    last = std::min(last, sizeof(T));
    if (first < last)
        std::memcpy(to.data() + first, from.data() + first, last - first);
}

// Where the whole numbers end when a read of T stops after `got` bytes: at
// got, or at the start of the number that got falls inside.
template <class T>
std::size_t WholeNumbersEnd(std::size_t got)
{
    using TRow = typename TRowOf<T>::Type;
    const std::size_t row = got / sizeof(TRow);
    const std::size_t within = got % sizeof(TRow);
    for (const TNumberField& field : TRowNumbers<TRow>::Fields)
        if (within > field.Offset && within < std::size_t(field.Offset) + field.Width)
            return row * sizeof(TRow) + field.Offset;
    return got;
}

// A byte image read like a C stream: a read past the end yields what is
// left. Reads into records never tear a number, and sections that the end
// of the image cut are remembered by name for the damage report.
class TSectionReader
{
public:
    explicit TSectionReader(const std::vector<uint8_t>& bytes) : FBytes(bytes) {}

    std::size_t Read(void* target, std::size_t count)
    {
        count = std::min(count, FBytes.size() - FPos);
        if (count > 0)
            std::memcpy(target, FBytes.data() + FPos, count);
        FPos += count;
        return count;
    }

    // Reads up to `count` bytes of the record. A number cut by the end of
    // what is read keeps its held value; a read that the end of the image
    // cuts marks the section as damaged.
    template <class T>
    void ReadRecord(T& record, std::size_t count, const char* section)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        count = std::min(count, sizeof(T));
        const T held = record;
        const std::size_t got = Read(&record, count);
        const std::size_t whole = WholeNumbersEnd<T>(got);
        RestoreBytes(record, held, whole, got);
        if (got < count)
            Damaged(section);
    }

    // Reads a record whose file length is `length` (signed): nothing when it
    // is 0 or less, else at most the record.
    template <class T>
    void ReadUpTo(T& record, int length, const char* section)
    {
        if (length >= 1)
            ReadRecord(record, static_cast<std::size_t>(length), section);
    }

    // Reads the whole record when its length is at least 1.
    template <class T>
    void ReadWholeIfPresent(T& record, int length, const char* section)
    {
        if (length >= 1)
            ReadRecord(record, sizeof(T), section);
    }

    template <class T>
    void ReadWhole(T& record, const char* section)
    {
        ReadRecord(record, sizeof(T), section);
    }

    // The header: false (and the file damaged) when the image ends inside it.
    bool ReadHeader(TSettingsFileHeader& header, std::size_t headerSize)
    {
        if (Read(&header, headerSize) == headerSize)
            return true;
        Damaged("every section");
        return false;
    }

    void Damaged(const std::string& section)
    {
        if (std::find(FDamaged.begin(), FDamaged.end(), section) == FDamaged.end())
            FDamaged.push_back(section);
    }

    const std::vector<std::string>& DamagedSections() const { return FDamaged; }

private:
    const std::vector<uint8_t>& FBytes;
    std::size_t FPos = 0;
    std::vector<std::string> FDamaged;
};

// One line for a damaged file, naming what was not (wholly) in it.
void ReportDamage(const std::string& source, const std::vector<std::string>& sections)
{
    if (sections.empty())
        return;
    std::string list;
    for (const std::string& section : sections)
        list += (list.empty() ? "" : ", ") + section;
    AddLogMessage(source + " is damaged; defaults used for " + list + ".", lkError);
}

class TSectionWriter
{
public:
    void Header(const uint16_t* lengths, std::size_t count, std::size_t headerSize)
    {
        TSettingsFileHeader header;
        std::copy(lengths, lengths + count, header.Lengths);
        Append(&header, headerSize);
    }

    template <class T>
    void Record(const T& record)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        Append(&record, sizeof(T));
    }

    void Append(const void* data, std::size_t count)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        FBytes.insert(FBytes.end(), bytes, bytes + count);
    }

    const std::vector<uint8_t>& Bytes() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

int SignedLength(const TSettingsFileHeader& header, int section)
{
    return static_cast<int16_t>(header.Lengths[section]);
}

// The older axis rows carry flags and whole-number values; the newer rows
// take them, with their reserved fields cleared. Remapping is kept.
void ConvertOldAxisRows()
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        const TOldAxisSettings& old = OldAxisSettings[axis];
        TAxisSettings& row = AxisSettings[axis];
        row.Enabled = old.Enabled;
        row.InvertDirection = old.InvertDirection;
        row.InvertStep = old.InvertStep;
        std::fill(std::begin(row.Reserved3), std::end(row.Reserved3), uint8_t{0});
        row.PulsesPerMm = old.PulsesPerMm;
        row.Velocity = old.Velocity;
        row.Acceleration = old.Acceleration;
        row.Reserved36 = 0;
        row.Reserved40 = 0;
    }
}

// Reads a block of port records whole and returns its complete records.
std::vector<TPortFileRecord> ReadPortBlock(TSectionReader& reader, int length, const char* section)
{
    if (length < 1)
        return {};
    std::vector<uint8_t> block(static_cast<std::size_t>(length));
    const std::size_t got = reader.Read(block.data(), block.size());
    if (got < block.size())
        reader.Damaged(section);
    std::vector<TPortFileRecord> records(got / sizeof(TPortFileRecord));
    if (!records.empty())
        std::memcpy(records.data(), block.data(), records.size() * sizeof(TPortFileRecord));
    return records;
}

TPortFileRecord InputRecord(const TInputPortDef& def)
{
    TPortFileRecord record;
    record.Assigned = def.Assigned;
    record.Pin = def.Pin;
    record.Inverted = def.Inverted;
    record.HotKeyOn = def.HotKeyOn;
    record.HotKeyModifiers = def.HotKeyModifiers;
    record.HotKeyCode = def.HotKeyCode;
    return record;
}

TPortFileRecord OutputRecord(const TOutputPortDef& def)
{
    TPortFileRecord record;
    record.Assigned = def.Assigned;
    record.Pin = def.Pin;
    record.Inverted = def.Inverted;
    return record;
}

THookTable<TInitCoordHooks>& Hooks()
{
    static THookTable<TInitCoordHooks>& hooks = *new THookTable<TInitCoordHooks>;  // never destroyed
    return hooks;
}

}  // namespace

TInitCoordHooks GetInitCoordHooks() { return Hooks().Get(); }

void ReadSettingsImage(const std::vector<uint8_t>& bytes, const std::string& source)
{
    TSectionReader reader(bytes);
    TSettingsFileHeader header;
    reader.ReadHeader(header, SettingsHeaderSize);

    reader.ReadUpTo(GeneralSettings, SignedLength(header, 0), "the general settings");
    reader.ReadWhole(DeviceSettings, "the device settings");  // whatever the header says
    reader.ReadWhole(OldAxisSettings, "the older axis rows");  // whatever the header says
    reader.ReadWholeIfPresent(BacklashSettings, SignedLength(header, 3), "the backlash rows");
    reader.ReadWholeIfPresent(SlaveAxisSettings, SignedLength(header, 4), "the slave axis rows");
    ConvertOldAxisRows();
    reader.ReadUpTo(AxisSettings, SignedLength(header, 5), "the axis rows");
    reader.ReadWholeIfPresent(AxisSizeSettings, SignedLength(header, 6), "the machine size");
    reader.ReadWholeIfPresent(ViewSettings, SignedLength(header, 7), "the view");

    // A machine with no axis at all is what a file of zeros gives, never a
    // setting anyone made: it must not pass unnoticed.
    std::vector<std::string> damaged = reader.DamagedSections();
    const bool anyEnabled = std::any_of(AxisSettings.begin(), AxisSettings.end(),
                                        [](const TAxisSettings& row) { return row.Enabled != 0; });
    if (!anyEnabled) {
        const TAxisRows defaults = DefaultAxisSettings();
        for (int axis = 0; axis < AxisCount; ++axis)
            AxisSettings[axis].Enabled = defaults[axis].Enabled;
        damaged.push_back("the enabled axes");
    }
    ReportDamage(source, damaged);
    NormalizeSettings(source);
}

void ReadPortSettingsImage(const std::vector<uint8_t>& bytes, const std::string& source)
{
    TSectionReader reader(bytes);
    TSettingsFileHeader header;
    reader.ReadHeader(header, SettingsHeaderSize);

    const std::vector<TPortFileRecord> inputs = ReadPortBlock(reader, SignedLength(header, 0), "the input ports");
    for (std::size_t id = 0; id < std::min<std::size_t>(inputs.size(), InputFunctionCount); ++id) {
        TInputPortDef& def = InputPortDefs[id];
        def.Assigned = inputs[id].Assigned;
        def.Pin = inputs[id].Pin;
        def.Inverted = inputs[id].Inverted;
        def.HotKeyOn = inputs[id].HotKeyOn;
        def.HotKeyModifiers = inputs[id].HotKeyModifiers;
        def.HotKeyCode = inputs[id].HotKeyCode;
    }
    const std::vector<TPortFileRecord> outputs = ReadPortBlock(reader, SignedLength(header, 1), "the output ports");
    for (std::size_t id = 0; id < std::min<std::size_t>(outputs.size(), OutputFunctionCount); ++id) {
        TOutputPortDef& def = OutputPortDefs[id];
        def.Assigned = outputs[id].Assigned;
        def.Pin = outputs[id].Pin;
        def.Inverted = outputs[id].Inverted;
    }
    // These two lengths are taken as unsigned.
    reader.ReadRecord(SpindleSettings, header.Lengths[2], "the spindle");
    reader.ReadRecord(HotKeySettings, header.Lengths[3], "the hot keys");

    ReportDamage(source, reader.DamagedSections());
    NormalizePortSettings(source);
}

void ReadToolsImage(const std::vector<uint8_t>& bytes, const std::string& source)
{
    TSectionReader reader(bytes);
    TSettingsFileHeader header;
    reader.ReadHeader(header, ToolsHeaderSize);

    reader.ReadUpTo(ToolSettings, SignedLength(header, 0), "the tool change settings");
    // Bounded before anything is allocated: a damaged count must not decide
    // how much memory the table takes.
    const int32_t count = ToolSettings.ToolCount;
    const int32_t bounded = std::clamp<int32_t>(count, 0, MaxToolCount);
    if (bounded != count)
        AddLogMessage("The tool file holds a tool count of " + std::to_string(count) + "; " + std::to_string(bounded) +
                          " tools are used.",
                      lkError);

    // Tools that the file does not supply stay empty tools, and are named in
    // the damage report (the header's length short of the count, or the file
    // ending early); a tool cut in two keeps its whole numbers only.
    TToolList tools(static_cast<std::size_t>(bounded));
    const int length = SignedLength(header, 1);
    const std::size_t wanted = tools.size() * sizeof(TToolRecord);
    std::size_t got = 0;
    if (length >= 1 && !tools.empty()) {
        const std::size_t asked = std::min<std::size_t>(static_cast<std::size_t>(length), wanted);
        got = reader.Read(tools.data(), asked);
        const std::size_t whole = WholeNumbersEnd<TToolRecord>(got % sizeof(TToolRecord));
        const std::size_t cutTool = got / sizeof(TToolRecord);
        if (cutTool < tools.size()) {
            // Bytes of the cut tool past its whole numbers go back to an empty tool.
            RestoreBytes(tools[cutTool], TToolRecord{}, whole, sizeof(TToolRecord));
        }
    }
    if (got < wanted) {
        const std::size_t first = got / sizeof(TToolRecord) + 1;
        reader.Damaged(first == tools.size()
                           ? "tool " + std::to_string(first)
                           : "tools " + std::to_string(first) + " to " + std::to_string(tools.size()));
    }
    ReportDamage(source, reader.DamagedSections());
    NormalizeTools(tools, source);
    ToolTable.Replace(std::move(tools));
}

void ReadInitCoordImage(const std::vector<uint8_t>& bytes, const std::string& source)
{
    TSectionReader reader(bytes);
    TSettingsFileHeader header;
    reader.ReadHeader(header, SettingsHeaderSize);

    reader.ReadUpTo(SavedDevicePosition, SignedLength(header, 0), "the device position");
    reader.ReadUpTo(LimitSides, SignedLength(header, 1), "the limit sides");
    reader.ReadUpTo(WorkState, SignedLength(header, 2), "the work state");
    reader.ReadUpTo(ResumePoint, SignedLength(header, 3), "the resume point");
    reader.ReadUpTo(CoordinateOffsets, SignedLength(header, 4), "the coordinate offsets");
    ReportDamage(source, reader.DamagedSections());
    NormalizeInitCoord(source);
}

std::vector<uint8_t> SettingsImage()
{
    TSectionWriter writer;
    writer.Header(SettingsSectionLengths, std::size(SettingsSectionLengths), SettingsHeaderSize);
    writer.Record(GeneralSettings);
    writer.Record(DeviceSettings);
    writer.Record(OldAxisSettings);
    writer.Record(BacklashSettings);
    writer.Record(SlaveAxisSettings);
    writer.Record(AxisSettings);
    writer.Record(AxisSizeSettings);
    writer.Record(ViewSettings);
    return writer.Bytes();
}

std::vector<uint8_t> PortSettingsImage()
{
    TSectionWriter writer;
    writer.Header(PortSectionLengths, std::size(PortSectionLengths), SettingsHeaderSize);
    for (const TInputPortDef& def : InputPortDefs)
        writer.Record(InputRecord(def));
    for (const TOutputPortDef& def : OutputPortDefs)
        writer.Record(OutputRecord(def));
    writer.Record(SpindleSettings);
    writer.Record(HotKeySettings);
    return writer.Bytes();
}

std::vector<uint8_t> ToolsImage()
{
    // The count written is the table's own, so header, settings and table
    // always agree.
    const std::shared_ptr<const TToolList> tools = ToolTable.Snapshot();
    TToolSettings settings = ToolSettings;
    settings.ToolCount = static_cast<int32_t>(tools->size());

    const uint16_t lengths[] = {sizeof(TToolSettings),
                                static_cast<uint16_t>(tools->size() * sizeof(TToolRecord))};  // 16-bit, as stored
    TSectionWriter writer;
    writer.Header(lengths, std::size(lengths), ToolsHeaderSize);
    writer.Record(settings);
    if (!tools->empty())
        writer.Append(tools->data(), tools->size() * sizeof(TToolRecord));
    return writer.Bytes();
}

std::vector<uint8_t> InitCoordImage()
{
    TSectionWriter writer;
    writer.Header(InitCoordSectionLengths, std::size(InitCoordSectionLengths), SettingsHeaderSize);
    writer.Record(SavedDevicePosition);
    writer.Record(LimitSides);
    writer.Record(WorkState);
    writer.Record(ResumePoint);
    writer.Record(CoordinateOffsets);
    return writer.Bytes();
}

namespace {
bool LoadFile(const char* fileName, void (*read)(const std::vector<uint8_t>&, const std::string&))
{
    // The start loads every file: what an interrupted save of it left goes now,
    // not only at the file's next save.
    RemoveStaleConfigTempFiles(fileName);
    std::vector<uint8_t> bytes;
    std::string path;
    if (!ReadConfigFile(fileName, bytes, path))
        return false;
    read(bytes, path);
    return true;
}
}  // namespace

bool LoadSettings() { return LoadFile(SettingsFileName, ReadSettingsImage); }

bool LoadPortSettings() { return LoadFile(PortSettingsFileName, ReadPortSettingsImage); }

bool LoadTools() { return LoadFile(ToolsFileName, ReadToolsImage); }

bool LoadInitCoord()
{
    if (!LoadFile(InitCoordFileName, ReadInitCoordImage))
        return false;
    // The jog engine takes its memory of shared-switch sides from the file.
    const TInitCoordHooks hooks = GetInitCoordHooks();
    if (hooks.LoadLimitSides)
        hooks.LoadLimitSides(LimitSides);
    return true;
}

bool SaveSettings() { return WriteConfigFile(SettingsFileName, SettingsImage()); }

bool SavePortSettings() { return WriteConfigFile(PortSettingsFileName, PortSettingsImage()); }

bool SaveTools() { return WriteConfigFile(ToolsFileName, ToolsImage()); }

bool SaveInitCoord()
{
    const TInitCoordHooks hooks = GetInitCoordHooks();
    if (hooks.SaveDevicePosition)
        hooks.SaveDevicePosition();
    if (hooks.ReadLimitSides)
        hooks.ReadLimitSides(LimitSides);
    TCoordinateOffsets offsets;
    if (hooks.ReadCoordinateOffsets)
        hooks.ReadCoordinateOffsets(offsets);
    else
        offsets = CoordinateOffsets;
    TResumePoint resumePoint;
    if (hooks.ReadResumePoint)
        hooks.ReadResumePoint(resumePoint);
    else
        resumePoint = ResumePoint;

    TSectionWriter writer;
    writer.Header(InitCoordSectionLengths, std::size(InitCoordSectionLengths), SettingsHeaderSize);
    writer.Record(SavedDevicePosition);
    writer.Record(LimitSides);
    writer.Record(WorkState);
    writer.Record(resumePoint);
    writer.Record(offsets);
    return WriteConfigFile(InitCoordFileName, writer.Bytes());
}

void SetInitCoordHooks(TInitCoordHooks hooks) { Hooks().Set(std::move(hooks)); }
