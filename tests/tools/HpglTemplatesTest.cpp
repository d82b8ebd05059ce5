// "hpglsetts.bin": the layout of a small tree byte for byte, round trips,
// older files, damaged files, and the file found by the settings' location rule.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "config/Settings.h"
#include "tools/HpglTemplates.h"

namespace {

// Only the spindle speed and the pen-up height differ from a default set, so each template's set
// can be found in the bytes by its speed (1111, 2222 or 3333).
THPGLSet SetWithSpeed(int32_t speed, double up)
{
    THPGLSet set;
    set.SpindleSpeed = speed;
    set.PenUpHeight = up;
    return set;
}

// T1 { C1 }, T2.
std::vector<THPGLTemplate> SmallTree()
{
    // C1 is T1's only child, so the tree holds three templates, two of them at the top level.
    THPGLTemplate c1{"C1", SetWithSpeed(1111, 1.5), {}};
    THPGLTemplate t1{"T1", SetWithSpeed(2222, 2.5), {c1}};
    THPGLTemplate t2{"T2", SetWithSpeed(3333, 3.5), {}};
    return {t1, t2};
}

// Reads a little-endian 16-bit value: bytes 0x02 0x00 give 2, and going through uint16_t turns
// 0xFF 0xFF into -1.
int16_t Int16At(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    return int16_t(uint16_t(bytes[offset] | (bytes[offset + 1] << 8)));
}

// Reads a little-endian 32-bit value: bytes 0x57 0x04 0x00 0x00 give 1111.
int32_t Int32At(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    return int32_t(uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
                   uint32_t(bytes[offset + 3]) << 24);
}

}  // namespace

TEST(HpglTemplates, SmallTreeLayout)
{
    const std::vector<uint8_t> bytes = EncodeHpglTemplates(SmallTree());
    // A 16-byte header, the root's 514-byte record (512 name bytes and a 2-byte child count), then
    // each of the three templates as a 514-byte record and an 88-byte set: 16 + 514 + 3 × 602 =
    // 2336.
    ASSERT_EQ(bytes.size(), 16u + 514u + 3u * (514u + 88u));  // 2336
    // The header opens with version 1, and its other 14 bytes stay zero.
    EXPECT_EQ(Int16At(bytes, 0), 1);
    for (std::size_t offset = 2; offset < 16; ++offset)
        EXPECT_EQ(bytes[offset], 0) << offset;
    // Root: empty name, two top-level templates.
    EXPECT_EQ(bytes[16], 0);
    // A record's child count follows its 512 name bytes.
    EXPECT_EQ(Int16At(bytes, 16 + 512), 2);
    // T1's record, C1's record, C1's set, T1's set, T2's record, T2's set.
    const std::size_t t1 = 16 + 514, c1 = t1 + 514, c1Set = c1 + 514, t1Set = c1Set + 88, t2 = t1Set + 88,
                      t2Set = t2 + 514;
    // Names are stored as UTF-16 little-endian, so "T1" is 'T', 0, '1', 0.
    EXPECT_EQ(bytes[t1], 'T');
    EXPECT_EQ(bytes[t1 + 1], 0);
    EXPECT_EQ(bytes[t1 + 2], '1');
    // A template's children are written between its own record and its own set, which is why C1's
    // set comes before T1's.
    EXPECT_EQ(Int16At(bytes, t1 + 512), 1);
    EXPECT_EQ(bytes[c1], 'C');
    EXPECT_EQ(Int16At(bytes, c1 + 512), 0);
    // The spindle speed sits 68 bytes into the 88-byte set.
    EXPECT_EQ(Int32At(bytes, c1Set + 68), 1111);
    EXPECT_EQ(Int32At(bytes, t1Set + 68), 2222);
    EXPECT_EQ(bytes[t2 + 2], '2');
    EXPECT_EQ(Int32At(bytes, t2Set + 68), 3333);
    // Padding bytes of a set are zeros.
    for (std::size_t offset : {34u, 39u, 66u, 67u, 73u, 75u, 77u, 81u, 87u})
        EXPECT_EQ(bytes[c1Set + offset], 0) << offset;

    // An empty problem string means the whole file was read without complaint.
    std::string problem;
    const std::vector<THPGLTemplate> back = DecodeHpglTemplates(bytes, problem);
    EXPECT_TRUE(problem.empty()) << problem;
    EXPECT_EQ(back, SmallTree());
    // Encoding what was decoded gives the same bytes again.
    EXPECT_EQ(EncodeHpglTemplates(back), bytes);
}

TEST(HpglTemplates, OlderFileKeepsTheDefaultsOfTheMissingTail)
{
    // The same shape with 64-byte sets and version 0.
    std::vector<uint8_t> bytes = EncodeHpglTemplates(SmallTree());
    // Version 0 marks sets of only 64 bytes.
    bytes[0] = 0;
    // T1's record and C1's record come before C1's set.
    const std::size_t t1 = 16 + 514, c1Set = t1 + 2 * 514;
    const std::size_t t1Set = c1Set + 88, t2Set = t1Set + 88 + 514;
    for (std::size_t set : {t2Set, t1Set, c1Set})  // from the back, so the offsets stay right
        bytes.erase(bytes.begin() + std::ptrdiff_t(set + 64), bytes.begin() + std::ptrdiff_t(set + 88));
    std::string problem;
    const std::vector<THPGLTemplate> back = DecodeHpglTemplates(bytes, problem);
    EXPECT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[0].Children.size(), 1u);
    for (const THPGLSet* set : {&back[0].Set, &back[0].Children[0].Set, &back[1].Set}) {
        // The speeds 1111, 2222 and 3333 lay at byte 68, past the 64 bytes kept, so every set
        // reads the default speed of 1500.
        EXPECT_EQ(set->SpindleSpeed, 1500);
        EXPECT_EQ(set->CounterClockwise, 1);
        EXPECT_EQ(set->UseSpindle, 1);
        EXPECT_EQ(set->OffWhenIdle, 0);
        EXPECT_EQ(set->Cooling, 0);
        EXPECT_EQ(set->AdditionalCooling, 0);
    }
    // The pen-up height lies inside the first 64 bytes, so the stored value survives.
    EXPECT_EQ(back[0].Children[0].Set.PenUpHeight, 1.5);
    EXPECT_EQ(back[1].Set.PenUpHeight, 3.5);
}

TEST(HpglTemplates, EveryTruncationLoadsWhatWasWhole)
{
    const std::vector<uint8_t> bytes = EncodeHpglTemplates(SmallTree());
    // Every strict prefix, the empty one included, must report a problem, and at most the two
    // templates that were whole can come back.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::string problem;
        const std::vector<THPGLTemplate> back =
            DecodeHpglTemplates(std::span<const uint8_t>(bytes.data(), length), problem);
        EXPECT_FALSE(problem.empty()) << length;
        EXPECT_LE(back.size(), 2u);
    }
}

TEST(HpglTemplates, HostileCountsAreBounded)
{
    // A chain of records each claiming 32767 children: never deeper than the
    // bound, never more templates than the bound, never past the bytes.
    std::vector<uint8_t> bytes(16, 0);
    bytes[0] = 1;
    // Each record is 512 zero name bytes and a count of 0x7FFF (32767). The root is the first of
    // these records, so each record claims the next one as its first child.
    for (int record = 0; record < 2000; ++record) {
        bytes.resize(bytes.size() + 512, 0);
        bytes.push_back(0xFF);
        bytes.push_back(0x7F);
    }
    std::string problem;
    const std::vector<THPGLTemplate> back = DecodeHpglTemplates(bytes, problem);
    EXPECT_FALSE(problem.empty());
    int depth = 0;
    // Follows the first child down each level to measure how deep decoding went.
    for (const std::vector<THPGLTemplate>* level = &back; !level->empty(); level = &level->front().Children)
        ++depth;
    EXPECT_LE(depth, MaxHpglTemplateDepth);

    // A root claiming 32767 top-level templates of no content.
    std::vector<uint8_t> flat(16, 0);
    flat[0] = 1;
    flat.resize(16 + 514, 0);
    flat[16 + 512] = 0xFF;
    flat[16 + 513] = 0x7F;
    // 3000 empty templates: a zero record (no name, no children) and a zero set each.
    for (int record = 0; record < 3000; ++record) {
        flat.resize(flat.size() + 514, 0);
        flat.resize(flat.size() + 88, 0);
    }
    const std::vector<THPGLTemplate> many = DecodeHpglTemplates(flat, problem);
    EXPECT_FALSE(problem.empty());
    // The root claims 32767 templates. Decoding keeps exactly MaxHpglTemplates of them and reports
    // a problem.
    EXPECT_EQ(many.size(), std::size_t(MaxHpglTemplates));
}

TEST(HpglTemplates, LongNamesAreCutAtWholeCharacters)
{
    std::string name;
    for (int index = 0; index < 300; ++index)
        name += "\xC3\xA9";  // é
    std::string problem;
    const auto back = DecodeHpglTemplates(EncodeHpglTemplates({{name, THPGLSet{}, {}}}), problem);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Name, name.substr(0, 255 * 2));
    // A pair of UTF-16 units is never split at the cut.
    std::string emoji;
    for (int index = 0; index < 200; ++index)
        emoji += "\xF0\x9F\x98\x80";
    const auto cut = DecodeHpglTemplates(EncodeHpglTemplates({{emoji, THPGLSet{}, {}}}), problem);
    EXPECT_EQ(cut[0].Name, emoji.substr(0, 127 * 4));
}

TEST(HpglTemplates, SavedWhereTheSettingsLiveAndLoadedBack)
{
    // The process id keeps test processes running at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("millrune_hpgl_templates_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Points the settings' location rule at the empty folder, so save and load use it.
    SetConfigSearchFolders({folder.string()});
    std::vector<THPGLTemplate> loaded = {{"kept", THPGLSet{}, {}}};
    EXPECT_FALSE(LoadHPGLTemplates(loaded));  // no file: the tree stays as it was
    EXPECT_EQ(loaded.size(), 1u);
    ASSERT_TRUE(SaveHPGLTemplates(SmallTree()));
    EXPECT_EQ(std::filesystem::file_size(folder / HpglTemplatesFileName), 2336u);
    ASSERT_TRUE(LoadHPGLTemplates(loaded));
    EXPECT_EQ(loaded, SmallTree());
    // Clears the search folders so that later tests do not look into the removed folder.
    SetConfigSearchFolders({});
    std::filesystem::remove_all(folder);
}
