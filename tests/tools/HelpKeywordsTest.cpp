/*
 * Checks that GetHelpContext matches keywords exactly, with case and trailing blanks significant,
 * and returns 1 for empty or unknown keywords. It also checks that no keyword or context id
 * appears twice in HelpKeywords().
 */
#include <gtest/gtest.h>

#include <set>

#include "tools/HelpKeywords.h"

TEST(HelpKeywords, LookUp)
{
    struct TCase
    {
        const char* keyword;
        int context;
    };
    // The last four cases differ from HK_ABOUT only in case or a trailing blank, or are empty or
    // unknown, so each expects 1.
    const TCase cases[] = {
        {"HK_ABOUT", 300},          {"HK_MAIN", 100},  {"HK_SETTINGS_MACHINE_SIZE_HOME", 273},
        {"HK_CALIBRATE_AXIS", 800}, {"hk_about", 1},   {"", 1},
        {"HK_ABOUT ", 1},           {"HK_NOTHING", 1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GetHelpContext(c.keyword), c.context) << c.keyword;
    // Keywords and ids are unique.
    std::set<std::string_view> keywords;
    std::set<int> contexts;
    for (const THelpKeyword& entry : HelpKeywords()) {
        EXPECT_TRUE(keywords.insert(entry.Keyword).second) << entry.Keyword;
        EXPECT_TRUE(contexts.insert(entry.Context).second) << entry.Context;
    }
}
