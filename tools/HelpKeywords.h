#pragma once
// Context help by keyword: every window, frame, settings page and some group
// boxes carry a help keyword; F1 finds the keyword of the focused control (or
// of the nearest parent that has one) and opens the help page of its context
// id (platform/qt/Help.h).

#include <span>
#include <string_view>

struct THelpKeyword
{
    std::string_view Keyword;
    int Context;
};

// The 34 keywords and their context ids.
std::span<const THelpKeyword> HelpKeywords();

// The keyword's context id (exact match, case counts); 1 for any other text.
constexpr int UnknownHelpContext = 1;
int GetHelpContext(std::string_view keyword);
