// The four settings files: a header of section lengths, then the packed
// sections back to back.
//
// Readers follow these reading rules exactly, because settings files already
// on operators' machines must keep loading the same way: they read
// section after section from the current position and never seek, so a
// section that is skipped (length 0 or negative) does not move the position,
// and the excess of a section longer than its record is not skipped either.
// A file that ends early simply yields fewer bytes: the records keep what was
// read or held before. Lengths are taken as signed 16-bit numbers except
// where noted; nothing is ever read or allocated beyond the record it goes
// into.

#include "platform/HookTable.h"
#include "config/Settings.h"
#include "config/SettingsFileIo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/MessageLog.h"

namespace
{
// Section lengths of each file, in file order, as writers store them.
constexpr uint16_t SettingsSectionLengths[] = {
    sizeof(TGeneralSettings), sizeof(TDeviceSettings), sizeof(TOldAxisRows), sizeof(TBacklashRows),
    sizeof(TSlaveAxisRows),   sizeof(TAxisRows),       sizeof(TAxisSizeRows), sizeof(TViewSettings)};
constexpr uint16_t PortSectionLengths[] = {InputFunctionCount * sizeof(TPortFileRecord),
                                           OutputFunctionCount * sizeof(TPortFileRecord),
                                           sizeof(TSpindleSettings), sizeof(THotKeySettings)};
constexpr uint16_t InitCoordSectionLengths[] = {sizeof(TDevicePosition), sizeof(TLimitSides), sizeof(TWorkState),
                                                sizeof(TResumePoint), sizeof(TCoordinateOffsets)};
static_assert(PortSectionLengths[0] == 852 && PortSectionLengths[1] == 384);
static_assert(InitCoordSectionLengths[4] == 344);

// A byte image read like a C stream: a read past the end yields what is left.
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

    // Reads a record whose file length is `length` (signed): nothing when it
    // is 0 or less, else at most the record.
    template <class T>
    void ReadUpTo(T& record, int length)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (length >= 1)
            Read(&record, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(T)));
    }

    // Reads the whole record when its length is at least 1.
    template <class T>
    void ReadWholeIfPresent(T& record, int length)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (length >= 1)
            Read(&record, sizeof(T));
    }

    template <class T>
    void ReadWhole(T& record)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        Read(&record, sizeof(T));
    }

private:
    const std::vector<uint8_t>& FBytes;
    std::size_t FPos = 0;
};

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

TSettingsFileHeader ReadHeader(TSectionReader& reader, std::size_t headerSize)
{
    TSettingsFileHeader header;
    reader.Read(&header, headerSize);
    return header;
}

int SignedLength(const TSettingsFileHeader& header, int section)
{
    return static_cast<int16_t>(header.Lengths[section]);
}

// The older axis rows carry flags and whole-number values; the newer rows
// take them, with their reserved fields cleared. Remapping is kept.
void ConvertOldAxisRows()
{
    for (int axis = 0; axis < AxisCount; ++axis)
    {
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
std::vector<TPortFileRecord> ReadPortBlock(TSectionReader& reader, int length)
{
    if (length < 1)
        return {};
    std::vector<uint8_t> block(static_cast<std::size_t>(length));
    const std::size_t got = reader.Read(block.data(), block.size());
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
    static THookTable<TInitCoordHooks>& hooks = *new THookTable<TInitCoordHooks>; // never destroyed
    return hooks;
}

} // namespace

TInitCoordHooks GetInitCoordHooks()
{
    return Hooks().Get();
}

bool LoadSettings()
{
    std::vector<uint8_t> bytes;
    if (!ReadConfigFile(SettingsFileName, bytes))
        return false;
    TSectionReader reader(bytes);
    const TSettingsFileHeader header = ReadHeader(reader, SettingsHeaderSize);

    reader.ReadUpTo(GeneralSettings, SignedLength(header, 0));
    reader.ReadWhole(DeviceSettings);  // whatever the header says
    reader.ReadWhole(OldAxisSettings); // whatever the header says
    reader.ReadWholeIfPresent(BacklashSettings, SignedLength(header, 3));
    reader.ReadWholeIfPresent(SlaveAxisSettings, SignedLength(header, 4));
    ConvertOldAxisRows();
    reader.ReadUpTo(AxisSettings, SignedLength(header, 5));
    reader.ReadWholeIfPresent(AxisSizeSettings, SignedLength(header, 6));
    reader.ReadWholeIfPresent(ViewSettings, SignedLength(header, 7));

    NormalizeSettings();
    return true;
}

bool LoadPortSettings()
{
    std::vector<uint8_t> bytes;
    if (!ReadConfigFile(PortSettingsFileName, bytes))
        return false;
    TSectionReader reader(bytes);
    const TSettingsFileHeader header = ReadHeader(reader, SettingsHeaderSize);

    const std::vector<TPortFileRecord> inputs = ReadPortBlock(reader, SignedLength(header, 0));
    for (std::size_t id = 0; id < std::min<std::size_t>(inputs.size(), InputFunctionCount); ++id)
    {
        TInputPortDef& def = InputPortDefs[id];
        def.Assigned = inputs[id].Assigned;
        def.Pin = inputs[id].Pin;
        def.Inverted = inputs[id].Inverted;
        def.HotKeyOn = inputs[id].HotKeyOn;
        def.HotKeyModifiers = inputs[id].HotKeyModifiers;
        def.HotKeyCode = inputs[id].HotKeyCode;
    }
    const std::vector<TPortFileRecord> outputs = ReadPortBlock(reader, SignedLength(header, 1));
    for (std::size_t id = 0; id < std::min<std::size_t>(outputs.size(), OutputFunctionCount); ++id)
    {
        TOutputPortDef& def = OutputPortDefs[id];
        def.Assigned = outputs[id].Assigned;
        def.Pin = outputs[id].Pin;
        def.Inverted = outputs[id].Inverted;
    }
    // These two lengths are taken as unsigned.
    reader.Read(&SpindleSettings, std::min<std::size_t>(header.Lengths[2], sizeof(TSpindleSettings)));
    reader.Read(&HotKeySettings, std::min<std::size_t>(header.Lengths[3], sizeof(THotKeySettings)));

    NormalizePortSettings();
    return true;
}

bool LoadTools()
{
    std::vector<uint8_t> bytes;
    if (!ReadConfigFile(ToolsFileName, bytes))
        return false;
    TSectionReader reader(bytes);
    const TSettingsFileHeader header = ReadHeader(reader, ToolsHeaderSize);

    reader.ReadUpTo(ToolSettings, SignedLength(header, 0));
    // Bounded before anything is allocated: a damaged count must not decide
    // how much memory the table takes.
    const int32_t count = ToolSettings.ToolCount;
    const int32_t bounded = std::clamp<int32_t>(count, 0, MaxToolCount);
    if (bounded != count)
        AddLogMessage("The tool file holds a tool count of " + std::to_string(count) + "; " +
                          std::to_string(bounded) + " tools are used.",
                      lkError);

    // Tools that the file does not supply stay empty tools.
    TToolList tools(static_cast<std::size_t>(bounded));
    const int length = SignedLength(header, 1);
    if (length >= 1 && !tools.empty())
        reader.Read(tools.data(), std::min<std::size_t>(static_cast<std::size_t>(length), tools.size() * sizeof(TToolRecord)));
    ToolTable.Replace(std::move(tools));
    return true;
}

bool LoadInitCoord()
{
    std::vector<uint8_t> bytes;
    if (!ReadConfigFile(InitCoordFileName, bytes))
        return false;
    TSectionReader reader(bytes);
    const TSettingsFileHeader header = ReadHeader(reader, SettingsHeaderSize);

    reader.ReadUpTo(SavedDevicePosition, SignedLength(header, 0));
    reader.ReadUpTo(LimitSides, SignedLength(header, 1));
    reader.ReadUpTo(WorkState, SignedLength(header, 2));
    reader.ReadUpTo(ResumePoint, SignedLength(header, 3));
    reader.ReadUpTo(CoordinateOffsets, SignedLength(header, 4));
    const TInitCoordHooks hooks = GetInitCoordHooks();
    if (hooks.LoadLimitSides)
        hooks.LoadLimitSides(LimitSides);
    return true;
}

bool SaveSettings()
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
    return WriteConfigFile(SettingsFileName, writer.Bytes());
}

bool SavePortSettings()
{
    TSectionWriter writer;
    writer.Header(PortSectionLengths, std::size(PortSectionLengths), SettingsHeaderSize);
    for (const TInputPortDef& def : InputPortDefs)
        writer.Record(InputRecord(def));
    for (const TOutputPortDef& def : OutputPortDefs)
        writer.Record(OutputRecord(def));
    writer.Record(SpindleSettings);
    writer.Record(HotKeySettings);
    return WriteConfigFile(PortSettingsFileName, writer.Bytes());
}

bool SaveTools()
{
    // The count written is the table's own, so header, settings and table
    // always agree.
    const std::shared_ptr<const TToolList> tools = ToolTable.Snapshot();
    TToolSettings settings = ToolSettings;
    settings.ToolCount = static_cast<int32_t>(tools->size());

    const uint16_t lengths[] = {sizeof(TToolSettings),
                                static_cast<uint16_t>(tools->size() * sizeof(TToolRecord))}; // 16-bit, as stored
    TSectionWriter writer;
    writer.Header(lengths, std::size(lengths), ToolsHeaderSize);
    writer.Record(settings);
    if (!tools->empty())
        writer.Append(tools->data(), tools->size() * sizeof(TToolRecord));
    return WriteConfigFile(ToolsFileName, writer.Bytes());
}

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

void SetInitCoordHooks(TInitCoordHooks hooks)
{
    Hooks().Set(std::move(hooks));
}
