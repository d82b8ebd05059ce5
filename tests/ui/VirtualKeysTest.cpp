// Qt keys to virtual-key codes and the codes' names.

#include <gtest/gtest.h>

#include "platform/qt/VirtualKeys.h"

namespace {

// Each pair is a code and the name it must give. Codes without a name give "-" (7, 136); 0 and 255
// give "NONE"; 256 + 27 gives the same name as 27.
TEST(VirtualKeys, Names)
{
    const std::pair<int, const char*> cases[] = {
        {0, "NONE"},
        {7, "-"},
        {27, "ESCAPE"},
        {33, "PRIOR"},
        {48, "0"},
        {65, "A"},
        {90, "Z"},
        {107, "ADD"},
        {112, "F1"},
        {135, "F24"},
        {192, "OEM_3"},
        {219, "OEM_4"},
        {221, "OEM_6"},
        {254, "OEM_CLEAR"},
        {255, "NONE"},
        {256 + 27, "ESCAPE"},
        {21, "KANA_VK_HANGUEL_VK_HANGUL"},
        {136, "-"},
    };
    // The code goes into the failure message so a failing case can be told from the others.
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(GetVirtualKeyName(code), name) << code;
}

// The keypad modifier picks the number pad's code (Key_1 gives 49, and 97 with keypad). A shifted
// symbol gives its key's code (Exclam gives 49, AsciiTilde gives 192). Alt leaves the code as it
// is, and keys with no code give 0.
TEST(VirtualKeys, QtKeysToCodes)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    struct TCase
    {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        int Code;
    };
    const TCase cases[] = {
        {Qt::Key_A, none, 65},           {Qt::Key_R, Qt::AltModifier, 82}, {Qt::Key_1, none, 49},
        {Qt::Key_Exclam, none, 49},      {Qt::Key_1, keypad, 97},          {Qt::Key_F5, none, 116},
        {Qt::Key_F24, none, 135},        {Qt::Key_Plus, keypad, 107},      {Qt::Key_Plus, none, 187},
        {Qt::Key_Minus, keypad, 109},    {Qt::Key_Minus, none, 189},       {Qt::Key_QuoteLeft, none, 192},
        {Qt::Key_AsciiTilde, none, 192}, {Qt::Key_BracketLeft, none, 219}, {Qt::Key_BraceRight, none, 221},
        {Qt::Key_PageUp, none, 33},      {Qt::Key_PageDown, none, 34},     {Qt::Key_Escape, none, 27},
        {Qt::Key_Left, none, 37},        {Qt::Key_Insert, none, 45},       {Qt::Key_End, none, 35},
        {Qt::Key_Enter, keypad, 13},     {Qt::Key_unknown, none, 0},       {Qt::Key_Eacute, none, 0},
    };
    // Qt key values are large hex constants, so the failing key is printed in hex.
    for (const TCase& c : cases)
        EXPECT_EQ(VirtualKeyFromQtKey(c.Key, c.Modifiers), c.Code) << std::hex << c.Key;
}

// Shift, Control and Alt act as bits 1, 2 and 4, and the keypad modifier adds nothing, so all four
// together give 7.
TEST(VirtualKeys, ModifierIndex)
{
    EXPECT_EQ(HotKeyModifierIndex(Qt::NoModifier), 0);
    EXPECT_EQ(HotKeyModifierIndex(Qt::ShiftModifier), 1);
    EXPECT_EQ(HotKeyModifierIndex(Qt::ControlModifier), 2);
    EXPECT_EQ(HotKeyModifierIndex(Qt::AltModifier), 4);
    EXPECT_EQ(HotKeyModifierIndex(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier), 7);
}

}  // namespace
