/*
 * Writes and reads the template tree file. EncodeHpglTemplates writes the version, the zero-padded
 * header and a root node record, then each template depth first, with its set after all its
 * descendants. DecodeHpglTemplates walks the bytes in the same order with TTemplateReader, whose
 * Pos moves only forward and whose Problem keeps the first damage found. The version picks the set
 * size: 88 bytes, or 64 when it is 0. Bytes left after the tree are not looked at.
 */
#include "tools/HpglTemplates.h"

#include <algorithm>
#include <cstring>

#include "config/SettingsFileIo.h"
#include "platform/MessageLog.h"
#include "platform/Text.h"

namespace {

// Written into the header; the reader treats any nonzero version as one with 88-byte sets.
constexpr int16_t CurrentVersion = 1;
// The largest count an int16 field holds; children past it are not written at any level.
constexpr int MaxChildrenPerRecord = 32767;

// Low byte first; a negative value goes out as its two's-complement bits.
void PutInt16(std::vector<uint8_t>& out, int16_t value)
{
    out.push_back(uint8_t(uint16_t(value) & 0xFF));
    out.push_back(uint8_t(uint16_t(value) >> 8));
}

void PutNodeRecord(std::vector<uint8_t>& out, const std::string& name, int children)
{
    // The array is zero-filled, so the units after the name are the padding, and the record is
    // always 512 name bytes plus 2 count bytes, the 514 of HpglNodeRecordBytes.
    char16_t units[HpglNameUnits] = {};
    Utf8ToUtf16(name, units, HpglNameUnits);  // at most 255 units and a zero
    for (char16_t unit : units) {
        out.push_back(uint8_t(unit & 0xFF));
        out.push_back(uint8_t(unit >> 8));
    }
    PutInt16(out, int16_t(std::min(children, MaxChildrenPerRecord)));
}

void PutTemplate(std::vector<uint8_t>& out, const THPGLTemplate& node)
{
    // The count in the record and the number of children written must agree, or the reader would
    // take a set's bytes for a node record.
    const int children = int(std::min<std::size_t>(node.Children.size(), MaxChildrenPerRecord));
    PutNodeRecord(out, node.Name, children);
    for (int index = 0; index < children; ++index)
        PutTemplate(out, node.Children[std::size_t(index)]);
    uint8_t set[HpglSetBytes];
    EncodeHpglSet(node.Set, set);
    out.insert(out.end(), set, set + HpglSetBytes);
}

// Made counts templates across the whole tree, not per level, so MaxHpglTemplates bounds the file
// as a whole.
class TTemplateReader
{
public:
    TTemplateReader(std::span<const uint8_t> bytes, std::size_t setBytes) : Bytes(bytes), SetBytes(setBytes) {}

    // Reads count children into parent; false once the file is found damaged
    // (everything read whole until then stays).
    bool ReadChildren(std::vector<THPGLTemplate>& parent, int count, int depth)
    {
        for (int index = 0; index < count; ++index) {
            if (Made >= MaxHpglTemplates) {
                Problem = "more templates than " + std::to_string(MaxHpglTemplates);
                return false;
            }
            THPGLTemplate node;
            int children = 0;
            // A negative count read from the file runs no loop below, so that node reads as
            // childless.
            if (!ReadRecord(node.Name, children))
                return false;
            ++Made;
            // Top-level templates have depth 0: a template at depth 31 that has children is
            // refused, so at most 32 levels are read.
            if (children > 0 && depth + 1 >= MaxHpglTemplateDepth) {
                Problem = "templates nested deeper than " + std::to_string(MaxHpglTemplateDepth);
                return false;
            }
            const bool whole = ReadChildren(node.Children, children, depth + 1);
            if (!whole) {
                // The set of a template whose descendants were cut is not in the
                // file where it should be: keep the template with defaults.
                parent.push_back(std::move(node));
                return false;
            }
            // Pos never passes Bytes.size(), so this sum cannot wrap. From a version-0 file, the
            // fields after the first 64 bytes keep THPGLSet's defaults.
            if (Pos + SetBytes > Bytes.size()) {
                Problem = "the file ends inside a parameter set";
                parent.push_back(std::move(node));
                return false;
            }
            DecodeHpglSet(Bytes.subspan(Pos, SetBytes), node.Set);
            Pos += SetBytes;
            parent.push_back(std::move(node));
        }
        return true;
    }

    bool ReadRecord(std::string& name, int& children)
    {
        if (Pos + HpglNodeRecordBytes > Bytes.size()) {
            Problem = "the file ends inside a template's name";
            return false;
        }
        char16_t units[HpglNameUnits];
        for (std::size_t index = 0; index < HpglNameUnits; ++index)
            units[index] = char16_t(Bytes[Pos + 2 * index] | (Bytes[Pos + 2 * index + 1] << 8));
        name = Utf16ToUtf8(units, HpglNameUnits);
        // The count follows the 256 name units (offset 512). The int16 cast keeps the sign, so
        // bytes FF FF read as -1.
        children = int(int16_t(uint16_t(Bytes[Pos + 512] | (Bytes[Pos + 513] << 8))));
        Pos += HpglNodeRecordBytes;
        return true;
    }

    std::span<const uint8_t> Bytes;
    std::size_t SetBytes;
    std::size_t Pos = 0;
    int Made = 0;
    std::string Problem;
};

}  // namespace

std::vector<uint8_t> EncodeHpglTemplates(const std::vector<THPGLTemplate>& templates)
{
    std::vector<uint8_t> out;
    PutInt16(out, CurrentVersion);
    // Pads the 2 version bytes to the 16-byte header with zeros.
    out.resize(HpglHeaderBytes, 0);
    const int count = int(std::min<std::size_t>(templates.size(), MaxChildrenPerRecord));
    PutNodeRecord(out, std::string(), count);
    for (int index = 0; index < count; ++index)
        PutTemplate(out, templates[std::size_t(index)]);
    return out;
}

std::vector<THPGLTemplate> DecodeHpglTemplates(std::span<const uint8_t> bytes, std::string& problem)
{
    problem.clear();
    std::vector<THPGLTemplate> templates;
    if (bytes.size() < HpglHeaderBytes) {
        problem = "the file ends inside its header";
        return templates;
    }
    // A file shorter than its header has already returned with no templates.
    const int16_t version = int16_t(uint16_t(bytes[0] | (bytes[1] << 8)));
    TTemplateReader reader(bytes, version != 0 ? HpglSetBytes : HpglOldSetBytes);
    reader.Pos = HpglHeaderBytes;
    std::string rootName;
    int count = 0;
    // When the root record is cut off, Problem is already set and the list stays empty.
    if (reader.ReadRecord(rootName, count))
        reader.ReadChildren(templates, count, 0);
    problem = reader.Problem;
    return templates;
}

bool LoadHPGLTemplates(std::vector<THPGLTemplate>& templates)
{
    std::vector<uint8_t> bytes;
    // When the file is not found, templates is left as it was.
    if (!ReadConfigFile(HpglTemplatesFileName, bytes))
        return false;
    std::string problem;
    templates = DecodeHpglTemplates(bytes, problem);
    // Damage is logged but still counts as a load.
    if (!problem.empty())
        AddLogMessage(std::string("\"") + HpglTemplatesFileName + "\" is damaged (" + problem +
                          "); the templates before the damage were loaded.",
                      lkError);
    return true;
}

bool SaveHPGLTemplates(const std::vector<THPGLTemplate>& templates)
{
    return WriteConfigFile(HpglTemplatesFileName, EncodeHpglTemplates(templates));
}
