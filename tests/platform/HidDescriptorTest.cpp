#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/HidDescriptor.h"

namespace {

using TBytes = std::vector<uint8_t>;

THidReportLengths Parse(const TBytes& bytes, bool expectOk = true)
{
    THidReportLengths lengths;
    EXPECT_EQ(ParseHidReportDescriptor(bytes.data(), bytes.size(), lengths), expectOk);
    return lengths;
}

// A motion board's single interface: one unnumbered 64-byte vendor report in
// each direction.
const TBytes VendorUnnumbered = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,  // Usage (1)
    0xA1, 0x01,  // Collection (Application)
    0x15, 0x00,  //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,  //   Report Size (8)
    0x95, 0x40,  //   Report Count (64)
    0x09, 0x02,  //   Usage (2)
    0x81, 0x02,  //   Input (Data, Var, Abs)
    0x09, 0x03,  //   Usage (3)
    0x91, 0x02,  //   Output (Data, Var, Abs)
    0xC0,  // End Collection
};

// A pendant-style interface with numbered reports over two top-level
// collections: report 1 input 2 bytes (inside Push/Pop), report 4 input 20
// bytes, report 6 output 7 bytes, report 5 feature 20 bits plus 4 padding
// bits; a 4-byte item and a long item on the way.
const TBytes PendantNumbered = {
    0x05, 0x0C,  // Usage Page (Consumer)
    0x09, 0x01,  // Usage (Consumer Control)
    0xA1, 0x01,  // Collection (Application)
    0x85, 0x01,  //   Report ID (1)
    0x15, 0x00,  //   Logical Minimum (0)
    0x27, 0xFF, 0xFF, 0x00, 0x00,  //   Logical Maximum (65535), 4 data bytes
    0xA4,  //   Push
    0x75, 0x10,  //   Report Size (16)
    0x95, 0x01,  //   Report Count (1)
    0x09, 0xE9,  //   Usage (Volume Increment)
    0x81, 0x02,  //   Input: report 1, 16 bits
    0xB4,  //   Pop (size and count back to unset)
    0xC0,  // End Collection
    0x06, 0x00, 0xFF,  // Usage Page (vendor)
    0x09, 0x01,  // Usage (1)
    0xA1, 0x01,  // Collection (Application)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,  //   Report Size (8)
    0x85, 0x04,  //   Report ID (4)
    0x95, 0x14,  //   Report Count (20)
    0x09, 0x01, 0x81, 0x02,  //   Input: report 4, 160 bits
    0x85, 0x06,  //   Report ID (6)
    0x95, 0x07,  //   Report Count (7)
    0x09, 0x01, 0x91, 0x02,  //   Output: report 6, 56 bits
    0xFE, 0x02, 0x10, 0xAA, 0xBB,  //   a long item, skipped
    0x85, 0x05,  //   Report ID (5)
    0x75, 0x04, 0x95, 0x05,  //   Report Size (4), Report Count (5)
    0x09, 0x01, 0xB1, 0x02,  //   Feature: report 5, 20 bits
    0x95, 0x01, 0xB1, 0x03,  //   Feature: 4 constant padding bits
    0xC0,  // End Collection
};

// A boot keyboard: unnumbered reports built from bit fields.
const TBytes BootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,  // Generic Desktop, Keyboard, Collection
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  //   modifier usages
    0x15, 0x00, 0x25, 0x01,  //   logical 0..1
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  //   Input: 8 modifier bits
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,  //   Input: reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08,  //   5 LEDs
    0x19, 0x01, 0x29, 0x05, 0x91, 0x02,  //   Output: 5 bits
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,  //   Output: 3 padding bits
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,  // Input: 6 key bytes
    0xC0,
};

TEST(HidDescriptor, UnnumberedVendorReportsCountTheIdByte)
{
    const THidReportLengths lengths = Parse(VendorUnnumbered);
    EXPECT_EQ(lengths.Input, 65);
    EXPECT_EQ(lengths.Output, 65);
    EXPECT_EQ(lengths.Feature, 0);
    EXPECT_FALSE(lengths.UsesReportIds);
}

TEST(HidDescriptor, NumberedReportsGiveTheLargestOfEachKind)
{
    const THidReportLengths lengths = Parse(PendantNumbered);
    EXPECT_EQ(lengths.Input, 21);  // report 4: 20 bytes + id
    EXPECT_EQ(lengths.Output, 8);  // report 6: 7 bytes + id
    EXPECT_EQ(lengths.Feature, 4);  // report 5: 24 bits + id
    EXPECT_TRUE(lengths.UsesReportIds);
}

TEST(HidDescriptor, BitFieldsAddUpToWholeBytes)
{
    const THidReportLengths lengths = Parse(BootKeyboard);
    EXPECT_EQ(lengths.Input, 9);
    EXPECT_EQ(lengths.Output, 2);
    EXPECT_EQ(lengths.Feature, 0);

    // Five LED bits without their padding still take one byte.
    TBytes unpadded(BootKeyboard.begin(), BootKeyboard.end());
    const TBytes padding = {0x95, 0x01, 0x75, 0x03, 0x91, 0x01};
    const auto at = std::search(unpadded.begin(), unpadded.end(), padding.begin(), padding.end());
    ASSERT_NE(at, unpadded.end());
    unpadded.erase(at, at + long(padding.size()));
    EXPECT_EQ(Parse(unpadded).Output, 2);
}

TEST(HidDescriptor, MalformedDescriptorsFailAndKeepWhatParsed)
{
    struct TCase
    {
        const char* name;
        TBytes bytes;
        uint16_t input;
    };
    TBytes cutAfterInput(VendorUnnumbered.begin(), VendorUnnumbered.begin() + 20);
    cutAfterInput.push_back(0x95);  // Report Count without its data byte
    const std::vector<TCase> cases = {
        {"item cut off", {0x06, 0x00}, 0},
        {"cut after an input item", cutAfterInput, 65},
        {"pop without push", {0xB4}, 0},
        {"report id 0", {0x85, 0x00}, 0},
        {"report id above 255", {0x86, 0x00, 0x01}, 0},
        {"end collection without collection", {0xC0}, 0},
        {"long item cut off", {0xFE, 0x05, 0x10, 0x01}, 0},
        {"long item header cut off", {0xFE, 0x05}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const THidReportLengths lengths = Parse(c.bytes, false);
        EXPECT_EQ(lengths.Input, c.input);
        EXPECT_EQ(lengths.Output, 0);
    }

    TBytes deepPush(40, 0xA4);
    Parse(deepPush, false);
    TBytes deepCollections;
    for (int i = 0; i < 100; ++i)
        deepCollections.insert(deepCollections.end(), {0xA1, 0x00});
    Parse(deepCollections, false);
}

TEST(HidDescriptor, EmptyAndOversizedReports)
{
    const THidReportLengths empty = Parse({});
    EXPECT_EQ(empty.Input, 0);
    EXPECT_EQ(empty.Output, 0);
    EXPECT_EQ(empty.Feature, 0);

    // A size and a count of 2^32 - 1 each must neither overflow nor wrap.
    const TBytes huge = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02};
    EXPECT_EQ(Parse(huge).Input, 65535);

    // Report Size 0 gives a report of no bytes: still a report, id byte only.
    EXPECT_EQ(Parse({0x75, 0x00, 0x95, 0x08, 0xB1, 0x02}).Feature, 1);
}

TEST(HidDescriptor, HidrawNodesMapToTheirSysfsDescriptor)
{
    struct TCase
    {
        const char* path;
        const char* expected;
    };
    const TCase cases[] = {
        {"/dev/hidraw0", "/sys/class/hidraw/hidraw0/device/report_descriptor"},
        {"/dev/hidraw12", "/sys/class/hidraw/hidraw12/device/report_descriptor"},
        {"/dev/hidraw", ""},
        {"/dev/hidraw1/../sda", ""},
        {"/dev/hidrawx", ""},
        {"1-2:1.0", ""},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HidrawReportDescriptorPath(c.path), c.expected) << c.path;
}

TEST(HidDescriptor, ReadsADescriptorFile)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("millrune_hid_descriptor_" + std::to_string(::getpid()));
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(PendantNumbered.data(), 1, PendantNumbered.size(), out);
        std::fclose(out);
    }
    THidReportLengths lengths;
    EXPECT_TRUE(ReadHidReportLengths(file.string(), lengths));
    EXPECT_EQ(lengths.Input, 21);
    EXPECT_EQ(lengths.Output, 8);
    std::filesystem::remove(file);

    lengths.Input = 7;
    EXPECT_FALSE(ReadHidReportLengths(file.string(), lengths));
    EXPECT_EQ(lengths.Input, 0);
}

}  // namespace
