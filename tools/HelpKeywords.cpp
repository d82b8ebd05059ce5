/*
 * Maps help keywords to context ids through one fixed table of 34 entries; HelpKeywords hands out
 * the whole table, and GetHelpContext looks up a single keyword in it, falling back to
 * UnknownHelpContext.
 */
#include "tools/HelpKeywords.h"

#include <array>

namespace {

// The lookup returns the first match, so if a keyword appeared twice, its later entry would never
// be found.
constexpr std::array<THelpKeyword, 34> Keywords = {{
    {"HK_MAIN", 100},
    {"HK_MAIN_GCODE", 101},
    {"HK_MAIN_BASE", 102},
    {"HK_MAIN_MODEL", 103},
    {"HK_COORDINATES", 110},
    {"HK_MANUAL_CONTROL", 111},
    {"HK_SPINDLE_CONTROL", 112},
    {"HK_TOOL_ZERO", 113},
    {"HK_SETTINGS_MAIN", 200},
    {"HK_SETTINGS_COMMON", 210},
    {"HK_SETTINGS_COMMON_SPEED", 211},
    {"HK_SETTINGS_COMMON_MODEL_COLOR", 212},
    {"HK_SETTINGS_COMMON_MODEL_GRID", 213},
    {"HK_SETTINGS_DEVICE", 220},
    {"HK_SETTINGS_AXES", 230},
    {"HK_SETTINGS_INPUT_PORTS", 240},
    {"HK_SETTINGS_INPUT_PORTS_DIAGNOSTIC", 241},
    {"HK_SETTINGS_OUTPUT_PORTS", 250},
    {"HK_SETTINGS_SPINDLE", 260},
    {"HK_SETTINGS_SPINDLE_PWM", 261},
    {"HK_SETTINGS_MACHINE_SIZE", 270},
    {"HK_SETTINGS_MACHINE_SIZE_AXLE", 271},
    {"HK_SETTINGS_MACHINE_SIZE_LIMIT", 272},
    {"HK_SETTINGS_MACHINE_SIZE_HOME", 273},
    {"HK_SETTINGS_TOOLS", 280},
    {"HK_ABOUT", 300},
    {"HK_EDIT_GCODE", 400},
    {"HK_HPGL_GCODE", 500},
    {"HK_HPGL_GCODE_BASIC", 501},
    {"HK_HPGL_GCODE_SPINDLE", 502},
    {"HK_HPGL_GCODE_STEPBYSTEP", 503},
    {"HK_IMAGE_GCODE", 600},
    {"HK_HOTKEYS_INFO", 700},
    {"HK_CALIBRATE_AXIS", 800},
}};

}  // namespace

std::span<const THelpKeyword> HelpKeywords() { return Keywords; }

int GetHelpContext(std::string_view keyword)
{
    // This is a linear, exact, case-sensitive scan: "hk_main" does not match "HK_MAIN" and gets 1.
    for (const THelpKeyword& entry : Keywords)
        if (entry.Keyword == keyword)
            return entry.Context;
    // Any keyword not in the table ends here.
    return UnknownHelpContext;
}
