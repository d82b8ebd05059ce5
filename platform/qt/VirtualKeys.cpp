// Qt keys to virtual-key codes, and the codes' names.

#include "platform/qt/VirtualKeys.h"

#include <array>
#include <string_view>

#include <QKeyEvent>

namespace {
// Names of the codes that have one; every other code is "-".
struct TKeyName
{
    // The virtual-key code. It must lie in 0..255 because BuildNameTable uses it directly as an
    // index into its 256-entry table.
    int Code;
    // Points at a string literal, which lives for the whole program, so the table can hand it out.
    const char* Name;
};

// Sorted by code, with gaps. Only the listed codes get a name, so codes such as 7, 10 or 58 to 64
// keep "-". Both 0 and 255 are named "NONE".
constexpr TKeyName NamedKeys[] = {
    {0, "NONE"},
    {1, "LBUTTON"},
    {2, "RBUTTON"},
    {3, "CANCEL"},
    {4, "MBUTTON"},
    {5, "XBUTTON1"},
    {6, "XBUTTON2"},
    {8, "BACK"},
    {9, "TAB"},
    {12, "CLEAR"},
    {13, "RETURN"},
    {16, "SHIFT"},
    {17, "CONTROL"},
    {18, "MENU"},
    {19, "PAUSE"},
    {20, "CAPITAL"},
    {21, "KANA_VK_HANGUEL_VK_HANGUL"},
    {22, "IME_ON"},
    {23, "JUNJA"},
    {24, "FINAL"},
    {25, "HANJA_VK_KANJI"},
    {26, "IME_OFF"},
    {27, "ESCAPE"},
    {28, "CONVERT"},
    {29, "NONCONVERT"},
    {30, "ACCEPT"},
    {31, "MODECHANGE"},
    {32, "SPACE"},
    {33, "PRIOR"},
    {34, "NEXT"},
    {35, "END"},
    {36, "HOME"},
    {37, "LEFT"},
    {38, "UP"},
    {39, "RIGHT"},
    {40, "DOWN"},
    {41, "SELECT"},
    {42, "PRINT"},
    {43, "EXECUTE"},
    {44, "SNAPSHOT"},
    {45, "INSERT"},
    {46, "DELETE"},
    {47, "HELP"},
    {48, "0"},
    {49, "1"},
    {50, "2"},
    {51, "3"},
    {52, "4"},
    {53, "5"},
    {54, "6"},
    {55, "7"},
    {56, "8"},
    {57, "9"},
    {65, "A"},
    {66, "B"},
    {67, "C"},
    {68, "D"},
    {69, "E"},
    {70, "F"},
    {71, "G"},
    {72, "H"},
    {73, "I"},
    {74, "J"},
    {75, "K"},
    {76, "L"},
    {77, "M"},
    {78, "N"},
    {79, "O"},
    {80, "P"},
    {81, "Q"},
    {82, "R"},
    {83, "S"},
    {84, "T"},
    {85, "U"},
    {86, "V"},
    {87, "W"},
    {88, "X"},
    {89, "Y"},
    {90, "Z"},
    {91, "LWIN"},
    {92, "RWIN"},
    {93, "APPS"},
    {95, "SLEEP"},
    {96, "NUMPAD0"},
    {97, "NUMPAD1"},
    {98, "NUMPAD2"},
    {99, "NUMPAD3"},
    {100, "NUMPAD4"},
    {101, "NUMPAD5"},
    {102, "NUMPAD6"},
    {103, "NUMPAD7"},
    {104, "NUMPAD8"},
    {105, "NUMPAD9"},
    {106, "MULTIPLY"},
    {107, "ADD"},
    {108, "SEPARATOR"},
    {109, "SUBTRACT"},
    {110, "DECIMAL"},
    {111, "DIVIDE"},
    {112, "F1"},
    {113, "F2"},
    {114, "F3"},
    {115, "F4"},
    {116, "F5"},
    {117, "F6"},
    {118, "F7"},
    {119, "F8"},
    {120, "F9"},
    {121, "F10"},
    {122, "F11"},
    {123, "F12"},
    {124, "F13"},
    {125, "F14"},
    {126, "F15"},
    {127, "F16"},
    {128, "F17"},
    {129, "F18"},
    {130, "F19"},
    {131, "F20"},
    {132, "F21"},
    {133, "F22"},
    {134, "F23"},
    {135, "F24"},
    {144, "NUMLOCK"},
    {145, "SCROLL"},
    {160, "LSHIFT"},
    {161, "RSHIFT"},
    {162, "LCONTROL"},
    {163, "RCONTROL"},
    {164, "LMENU"},
    {165, "RMENU"},
    {166, "BROWSER_BACK"},
    {167, "BROWSER_FORWARD"},
    {168, "BROWSER_REFRESH"},
    {169, "BROWSER_STOP"},
    {170, "BROWSER_SEARCH"},
    {171, "BROWSER_FAVORITES"},
    {172, "BROWSER_HOME"},
    {173, "VOLUME_MUTE"},
    {174, "VOLUME_DOWN"},
    {175, "VOLUME_UP"},
    {176, "MEDIA_NEXT_TRACK"},
    {177, "MEDIA_PREV_TRACK"},
    {178, "MEDIA_STOP"},
    {179, "MEDIA_PLAY_PAUSE"},
    {180, "LAUNCH_MAIL"},
    {181, "LAUNCH_MEDIA_SELECT"},
    {182, "LAUNCH_APP1"},
    {183, "LAUNCH_APP2"},
    {186, "OEM_1"},
    {187, "OEM_PLUS"},
    {188, "OEM_COMMA"},
    {189, "OEM_MINUS"},
    {190, "OEM_PERIOD"},
    {191, "OEM_2"},
    {192, "OEM_3"},
    {219, "OEM_4"},
    {220, "OEM_5"},
    {221, "OEM_6"},
    {222, "OEM_7"},
    {223, "OEM_8"},
    {226, "OEM_102"},
    {229, "PROCESSKEY"},
    {231, "PACKET"},
    {246, "ATTN"},
    {247, "CRSEL"},
    {248, "EXSEL"},
    {249, "EREOF"},
    {250, "PLAY"},
    {251, "ZOOM"},
    {252, "NONAME"},
    {253, "PA1"},
    {254, "OEM_CLEAR"},
    {255, "NONE"},
};

// Each slot starts as "-", and each NamedKeys entry then overwrites its own slot, so a code listed
// twice would keep its last name.
constexpr std::array<const char*, 256> BuildNameTable()
{
    std::array<const char*, 256> names{};
    for (const char*& name : names)
        name = "-";
    for (const TKeyName& key : NamedKeys)
        names[static_cast<std::size_t>(key.Code)] = key.Name;
    return names;
}

// Built at compile time, so GetVirtualKeyName is a single array read with no search.
constexpr std::array<const char*, 256> KeyNames = BuildNameTable();

// One pairing of a Qt key value with the virtual-key code it produces.
struct TQtKey
{
    // A Qt::Key value as QKeyEvent::key() reports it.
    int QtKey;
    // The code returned for that key. Several Qt keys may share one code, as Key_Tab and
    // Key_Backtab both give 9.
    int Code;
};

// Keys that are not letters, digits or function keys. The shifted characters
// of a US keyboard give the code of their key.
constexpr TQtKey QtKeys[] = {
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},
    {Qt::Key_AltGr, 18},
    {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},
    {Qt::Key_Select, 41},
    {Qt::Key_Printer, 42},
    {Qt::Key_Execute, 43},
    {Qt::Key_Print, 44},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},
    {Qt::Key_Meta, 91},
    {Qt::Key_Super_L, 91},
    {Qt::Key_Super_R, 92},
    {Qt::Key_Menu, 93},
    {Qt::Key_Sleep, 95},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Back, 166},
    {Qt::Key_Forward, 167},
    {Qt::Key_Refresh, 168},
    {Qt::Key_Stop, 169},
    {Qt::Key_Search, 170},
    {Qt::Key_Favorites, 171},
    {Qt::Key_HomePage, 172},
    {Qt::Key_VolumeMute, 173},
    {Qt::Key_VolumeDown, 174},
    {Qt::Key_VolumeUp, 175},
    {Qt::Key_MediaNext, 176},
    {Qt::Key_MediaPrevious, 177},
    {Qt::Key_MediaStop, 178},
    {Qt::Key_MediaTogglePlayPause, 179},
    {Qt::Key_MediaPlay, 179},
    {Qt::Key_LaunchMail, 180},
    {Qt::Key_LaunchMedia, 181},
    {Qt::Key_Launch0, 182},
    {Qt::Key_Launch1, 183},
    {Qt::Key_Semicolon, 186},
    {Qt::Key_Colon, 186},
    {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},
    {Qt::Key_Comma, 188},
    {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},
    {Qt::Key_Underscore, 189},
    {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},
    {Qt::Key_Slash, 191},
    {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},
    {Qt::Key_AsciiTilde, 192},
    {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219},
    {Qt::Key_Backslash, 220},
    {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221},
    {Qt::Key_BraceRight, 221},
    {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
    // Shifted digits.
    {Qt::Key_ParenRight, 48},
    {Qt::Key_Exclam, 49},
    {Qt::Key_At, 50},
    {Qt::Key_NumberSign, 51},
    {Qt::Key_Dollar, 52},
    {Qt::Key_Percent, 53},
    {Qt::Key_AsciiCircum, 54},
    {Qt::Key_Ampersand, 55},
    {Qt::Key_Asterisk, 56},
    {Qt::Key_ParenLeft, 57},
};

// The keypad's keys, told apart by Qt::KeypadModifier.
constexpr TQtKey KeypadKeys[] = {
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107},  {Qt::Key_Minus, 109}, {Qt::Key_Period, 110},
    {Qt::Key_Comma, 110},    {Qt::Key_Slash, 111}, {Qt::Key_Enter, 13},
};
}  // namespace

// Masking with 0xFF folds every int into 0..255 before indexing, so no code reads outside the
// table: 321 gives 65 and "A", 256 gives 0 and "NONE", and -1 gives 255, also "NONE".
const char* GetVirtualKeyName(int code) { return KeyNames[static_cast<std::size_t>(code & 0xFF)]; }

// Tries the keypad cases first, then letters, digits and function keys by range, then the QtKeys
// list. The first match wins.
int VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Checked before the general cases because the keypad sends the same Qt keys as the main
    // keyboard: keypad * would otherwise fall to QtKeys and give 56, and keypad 5 would give 53
    // instead of 101. A keypad key in neither keypad case, such as Home, goes on to the general
    // mapping.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        // Key_0 to Key_9 are consecutive, so the offset from Key_0 picks the NUMPAD code: keypad 7
        // gives 96 + 7 = 103, named "NUMPAD7".
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return 96 + (qtKey - Qt::Key_0);
        // Keypad comma and period both give 110, and keypad Enter gives 13, the same code as the
        // main Enter key.
        for (const TQtKey& key : KeypadKeys)
            if (key.QtKey == qtKey)
                return key.Code;
    }
    // Qt's letter keys carry the ASCII values of the capitals, so Key_A gives 65, named "A",
    // whether or not Shift is held.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey;  // the same codes as upper-case ASCII
    // Outside the keypad the digit keys keep their ASCII values 48 to 57, the codes named "0" to
    // "9".
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return qtKey;
    // Qt's F1 to F24 are consecutive, so F5 gives 112 + 4 = 116, named "F5".
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    // A linear search that catches every key no range above took, the shifted characters included,
    // so "!" gives 49, the code of the 1 key.
    for (const TQtKey& key : QtKeys)
        if (key.QtKey == qtKey)
            return key.Code;
    // 0 is the code that GetVirtualKeyName names "NONE".
    return 0;
}

// The event's modifiers carry Qt::KeypadModifier, which is what lets keypad keys map to their own
// codes.
int VirtualKeyFromEvent(const QKeyEvent& event) { return VirtualKeyFromQtKey(event.key(), event.modifiers()); }

// Each modifier sets its own bit, so the index covers 0..7 in any combination: Shift with Alt
// gives 1 | 4 = 5. Meta and the keypad flag add nothing.
int HotKeyModifierIndex(Qt::KeyboardModifiers modifiers)
{
    return (modifiers.testFlag(Qt::ShiftModifier) ? 1 : 0) | (modifiers.testFlag(Qt::ControlModifier) ? 2 : 0) |
        (modifiers.testFlag(Qt::AltModifier) ? 4 : 0);
}
