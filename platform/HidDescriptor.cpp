/*
 * Derives input, output and feature report lengths from a HID report descriptor so the connection
 * can choose its interfaces without hidapi's help. TDescriptorParser walks the items once, keeping
 * the global state in force and a stack for Push and Pop. Each Input, Output or Feature main item
 * adds bits to a per-kind, per-report-id total. Lengths then turns the largest total of each kind
 * into bytes plus the id byte. The free functions map a hidraw node to its sysfs descriptor file,
 * read at most 4096 bytes of it and run one fresh parser over them.
 */
#include "platform/HidDescriptor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Item types and tags of the HID class definition, section 6.2.2.
constexpr uint8_t ItemTypeMain = 0;
constexpr uint8_t ItemTypeGlobal = 1;
// A long item's header is this prefix, a data size byte and a tag byte; its data is skipped
// unread.
constexpr uint8_t LongItemPrefix = 0xFE;

constexpr uint8_t MainTagInput = 0x8;
constexpr uint8_t MainTagOutput = 0x9;
constexpr uint8_t MainTagCollection = 0xA;
constexpr uint8_t MainTagFeature = 0xB;
constexpr uint8_t MainTagEndCollection = 0xC;

constexpr uint8_t GlobalTagReportSize = 0x7;
constexpr uint8_t GlobalTagReportId = 0x8;
constexpr uint8_t GlobalTagReportCount = 0x9;
constexpr uint8_t GlobalTagPush = 0xA;
constexpr uint8_t GlobalTagPop = 0xB;

// Report ids are one byte; 0 is reserved for "no id".
constexpr uint32_t MaxReportId = 255;

// Real devices nest a handful of collections and push the globals once or
// twice; anything deeper is a broken or hostile descriptor.
constexpr std::size_t MaxPushDepth = 32;
constexpr std::size_t MaxCollectionDepth = 64;

// The lengths are 16-bit, the id byte included: cap the bits of one report so
// that its byte count plus one still fits.
constexpr uint64_t MaxReportBits = uint64_t(UINT16_MAX - 1) * 8;

// The kernel limits a report descriptor to 4096 bytes (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t MaxDescriptorBytes = 4096;

// Only the three globals that size a report are tracked. Push and Pop save and restore all three
// together, Report ID included.
struct TGlobalState
{
    uint32_t ReportSize = 0;  // bits per field
    uint32_t ReportCount = 0;  // fields per main item
    uint32_t ReportId = 0;  // 0 while no Report ID item is in force
};

enum TReportKind
{
    rkInput = 0,
    rkOutput = 1,
    rkFeature = 2
};

// A parser accumulates state across items, so each descriptor needs a new one.
class TDescriptorParser
{
public:
    bool Parse(const uint8_t* data, std::size_t size)
    {
        std::size_t pos = 0;
        while (pos < size) {
            const uint8_t prefix = data[pos];
            if (prefix == LongItemPrefix) {
                // A long item needs at least its three header bytes before the data size can be
                // trusted.
                if (size - pos < 3)
                    return false;
                const std::size_t dataSize = data[pos + 1];
                if (size - pos - 3 < dataSize)
                    return false;
                pos += 3 + dataSize;
                continue;
            }
            const std::size_t sizeCode = prefix & 0x03;
            // Size code 3 means four data bytes, not three; for example, prefix 0x97 has size code
            // 3 and so four bytes of data follow.
            const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
            // pos is below size here, so size - pos - 1 cannot wrap; an item whose data runs past
            // the end makes the whole parse fail.
            if (size - pos - 1 < dataSize)
                return false;
            uint32_t value = 0;
            for (std::size_t i = 0; i < dataSize; ++i)
                value |= uint32_t(data[pos + 1 + i]) << (8 * i);
            pos += 1 + dataSize;
            // Type 3, which is reserved, reaches Item and is ignored like a local item.
            if (!Item(uint8_t((prefix >> 2) & 0x03), uint8_t(prefix >> 4), value))
                return false;
        }
        return true;
    }

    THidReportLengths Lengths() const
    {
        THidReportLengths lengths;
        lengths.UsesReportIds = FUsesReportIds;
        lengths.Input = Length(rkInput);
        lengths.Output = Length(rkOutput);
        lengths.Feature = Length(rkFeature);
        return lengths;
    }

private:
    bool Item(uint8_t type, uint8_t tag, uint32_t value)
    {
        if (type == ItemTypeMain)
            return MainItem(tag);
        if (type == ItemTypeGlobal)
            return GlobalItem(tag, value);
        return true;  // local items (usages, strings, delimiters) size nothing
    }

    bool MainItem(uint8_t tag)
    {
        switch (tag) {
        case MainTagInput: AddBits(rkInput); return true;
        case MainTagOutput: AddBits(rkOutput); return true;
        case MainTagFeature: AddBits(rkFeature); return true;
        case MainTagCollection:
            // The depth is capped so that a descriptor of endless Collection items fails instead
            // of nesting without bound.
            if (FCollectionDepth >= MaxCollectionDepth)
                return false;
            ++FCollectionDepth;
            return true;
        case MainTagEndCollection:
            // End Collection with no open collection is malformed.
            if (FCollectionDepth == 0)
                return false;
            --FCollectionDepth;
            return true;
        default: return true;
        }
    }

    bool GlobalItem(uint8_t tag, uint32_t value)
    {
        switch (tag) {
        case GlobalTagReportSize: FGlobal.ReportSize = value; return true;
        case GlobalTagReportCount: FGlobal.ReportCount = value; return true;
        case GlobalTagReportId:
            if (value == 0 || value > MaxReportId)
                return false;
            FGlobal.ReportId = value;
            // Set as soon as any valid Report ID item appears, even if no main item follows it.
            FUsesReportIds = true;
            return true;
        case GlobalTagPush:
            if (FStack.size() >= MaxPushDepth)
                return false;
            FStack.push_back(FGlobal);
            return true;
        case GlobalTagPop:
            if (FStack.empty())
                return false;
            // Pop restores the Report ID too, so later main items count toward the id that was in
            // force at the Push.
            FGlobal = FStack.back();
            FStack.pop_back();
            return true;
        default: return true;  // usage page, logical and physical ranges, units
        }
    }

    void AddBits(TReportKind kind)
    {
        // Both factors are below 2^32, so the product fits 64 bits.
        const uint64_t bits = uint64_t(FGlobal.ReportSize) * uint64_t(FGlobal.ReportCount);
        // The map entry starts at zero on first use; every main item with the same id and kind
        // adds to one total, in whatever collection it sits.
        uint64_t& total = FBits[kind][FGlobal.ReportId];
        // Each term is capped before the sum, so the sum stays within 2 x MaxReportBits and cannot
        // overflow before the final cap.
        total = std::min(MaxReportBits, total + std::min(bits, MaxReportBits));
    }

    uint16_t Length(TReportKind kind) const
    {
        // No main item of this kind at all gives 0, not 1.
        if (FBits[kind].empty())
            return 0;
        uint64_t largest = 0;
        for (const auto& [id, bits] : FBits[kind])
            largest = std::max(largest, (bits + 7) / 8);
        // For example, Report Size 8 and Report Count 63 under id 1 give 504 bits, so 63 bytes
        // plus the id byte makes 64.
        return uint16_t(largest + 1);
    }

    TGlobalState FGlobal;
    std::vector<TGlobalState> FStack;
    std::size_t FCollectionDepth = 0;
    bool FUsesReportIds = false;
    std::array<std::map<uint32_t, uint64_t>, 3> FBits;  // per kind: report id -> bits
};

}  // namespace

bool ParseHidReportDescriptor(const uint8_t* data, std::size_t size, THidReportLengths& lengths)
{
    TDescriptorParser parser;
    // A null pointer is accepted only as an empty descriptor, which parses as valid with all
    // lengths 0.
    const bool ok = data != nullptr ? parser.Parse(data, size) : size == 0;
    // The lengths are written even on failure, so the caller gets what the items before the fault
    // gave.
    lengths = parser.Lengths();
    return ok;
}

std::string HidrawReportDescriptorPath(std::string_view devicePath)
{
    constexpr std::string_view DevPrefix = "/dev/";
    constexpr std::string_view NodeName = "hidraw";
    if (devicePath.substr(0, DevPrefix.size()) != DevPrefix)
        return {};
    const std::string_view node = devicePath.substr(DevPrefix.size());
    // "/dev/hidraw" with no number after it is rejected.
    if (node.substr(0, NodeName.size()) != NodeName || node.size() == NodeName.size())
        return {};
    const std::string_view number = node.substr(NodeName.size());
    // Only digits may follow, so "/dev/hidraw0/x" or "/dev/hidrawX" give an empty path.
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    return "/sys/class/hidraw/" + std::string(node) + "/device/report_descriptor";
}

bool ReadHidReportLengths(const std::string& descriptorFile, THidReportLengths& lengths)
{
    // Reset first, so a file that cannot be opened or read leaves every length 0.
    lengths = THidReportLengths{};
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(descriptorFile.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    std::vector<uint8_t> bytes(MaxDescriptorBytes);
    // A longer file is parsed only in its first 4096 bytes.
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // A short read is normal at end of file; only a stream error counts as failure.
    if (std::ferror(file.get()))
        return false;
    return ParseHidReportDescriptor(bytes.data(), read, lengths);
}
