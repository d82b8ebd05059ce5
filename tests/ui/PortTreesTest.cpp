// The port trees: rows from the working copy and back, the cell texts and
// lamps by invert flag, pin and port, the hot-key texts, the clicks in the
// first 15 pixels, and the repaint only when a sampled pin mask changed.

#include <gtest/gtest.h>

#include <QHeaderView>

#include "FakePrompter.h"
#include "PortTestSupport.h"
#include "QtTestApp.h"
#include "ui/settings/PortTrees.h"

namespace {

using porttest::AssignedCopy;
using porttest::TFakePins;

// Each case builds a bare row with only Port and Invert set, turns PinHigh into a mask of all ones
// or all zeros and lets PinInMask decide whether the row's pin reads high, so only the port's
// range can turn an all-ones mask into low. Traced example: invert 1, port 40, all-ones mask,
// PinInMask gives false, the inverted low pin reads as Active and the lamp is green.
TEST(PortTexts, StatusByInvertPinAndPort)
{
    struct TCase
    {
        uint8_t Invert;
        bool PinHigh;
        int Port;
        const char* Text;
        bool Green;
    };
    const TCase cases[] = {
        {0, false, 3, "Inactive", false}, {0, true, 3, "Active", true},
        {1, true, 3, "Inactive", false},  // inverted and high: inactive
        {1, false, 3, "Active", true},    {0, true, 0, "Active", true},  // pin 0 is a pin
        {0, true, 31, "Active", true},    {0, true, 32, "Inactive", false},  // outside the sampled pins: low
        {0, true, 40, "Inactive", false}, {1, true, 40, "Active", true},
        {0, true, -1, "Inactive", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "invert " << int(c.Invert) << " high " << c.PinHigh << " port " << c.Port);
        TPortRow row;
        row.Port = c.Port;
        row.Invert = c.Invert;
        const uint64_t mask = c.PinHigh ? ~uint64_t(0) : 0;
        const bool high = PinInMask(mask, c.Port);
        EXPECT_EQ(PortCellText(row, pcStatus, high), QString::fromLatin1(c.Text));
        EXPECT_EQ(PortRowActive(row, high), c.Green);
    }
}

TEST(PortTexts, OtherColumnsAndGroupRows)
{
    TPortRow row;
    row.Name = "Probe";
    row.Port = 12;
    row.Invert = 1;
    EXPECT_EQ(PortCellText(row, pcName, false), QStringLiteral("Probe"));
    EXPECT_EQ(PortCellText(row, pcPort, false), QStringLiteral("12"));
    EXPECT_EQ(PortCellText(row, pcInvert, false), QStringLiteral("Yes"));
    row.Invert = 0;
    EXPECT_EQ(PortCellText(row, pcInvert, false), QStringLiteral("No"));
    // Command is left at its default here, so the hot-key cell stays empty even though Modifiers
    // and Key are zero too.
    EXPECT_EQ(PortCellText(row, pcHotKey, false), QString());  // not a command
    TPortRow group;
    group.Kind = prGroup;
    group.Name = "Probes";
    // The loop reads titles[c] for every column up to InputTreeColumns, so this array must hold at
    // least that many titles, in column order from the name column on.
    const char* titles[] = {"Probes", "Port number", "Invert", "Status", "Hot Key"};
    for (int c = 0; c < InputTreeColumns; ++c)
        EXPECT_EQ(PortCellText(group, c, true), QString::fromLatin1(titles[c]));
}

TEST(PortTexts, HotKeyTexts)
{
    struct TCase
    {
        uint8_t Modifiers;
        uint8_t Key;
        const char* Text;
    };
    // Modifiers without a key still give None; the named modifiers are always written Shift, Ctrl,
    // Alt in that order, and a key with no name falls back to two-digit hexadecimal.
    const TCase cases[] = {
        {0, 0, "None"},
        {hkCtrl | hkAlt, 0, "None"},
        {hkCtrl, 116, "Ctrl + F5"},
        {hkShift | hkAlt, 65, "Shift + Alt + A"},
        {hkShift | hkCtrl | hkAlt, 192, "Shift + Ctrl + Alt + OEM_3"},
        {0, 0x07, "0x07"},  // a code without a name
        {hkShift, 0xE8, "Shift + 0xE8"},
        {0, 27, "ESCAPE"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HotKeyCellText(c.Modifiers, c.Key), QString::fromLatin1(c.Text)) << c.Text;
    // A command row's hot-key cell gives the same text that HotKeyCellText builds from the row's
    // Modifiers and Key.
    TPortRow row;
    row.Command = 1;
    row.Modifiers = hkCtrl;
    row.Key = 116;
    EXPECT_EQ(PortCellText(row, pcHotKey, false), QStringLiteral("Ctrl + F5"));
}

TEST(PortRows, FillAndStoreRoundTripExactly)
{
    // AssignedCopy varies every field by id; for id 5 that is Assigned 1 (5 % 3 is 2), Pin 2 ((5 *
    // 7) % 33), Inverted 1, and on a command Modifiers 5, Code 117 and HotKeyOn 0. So a field that
    // is dropped between the rows and the copy shows up as a mismatch.
    const TSettingsCopy source = AssignedCopy();
    TSettingsCopy target;  // every assignment field at 0
    // Pin 99 is outside what AssignedCopy writes (0..32), so any entry that the store never
    // reaches keeps 99 and can be told apart.
    for (TInputPortDef& def : target.Inputs)
        def.Pin = 99;
    for (TOutputPortDef& def : target.Outputs)
        def.Pin = 99;
    StoreInputRows(BuildInputRows(source), target);
    StoreOutputRows(BuildOutputRows(source), target);
    for (int id = 0; id < InputFunctionCount; ++id) {
        SCOPED_TRACE(id);
        const TInputPortDef& a = source.Inputs[std::size_t(id)];
        const TInputPortDef& b = target.Inputs[std::size_t(id)];
        if (id == ifEncoderPinA || id == ifEncoderPinB) {
            EXPECT_EQ(b.Pin, 99);  // in no group: never touched
            continue;
        }
        // KeyName, Caption, One and Command are compared as well, so the rows must carry these
        // through unchanged and not only the fields the tree edits.
        EXPECT_EQ(std::tie(a.KeyName, a.Caption, a.One, a.Assigned, a.Pin, a.Inverted, a.HotKeyOn, a.HotKeyModifiers,
                           a.HotKeyCode, a.Command),
                  std::tie(b.KeyName, b.Caption, b.One, b.Assigned, b.Pin, b.Inverted, b.HotKeyOn, b.HotKeyModifiers,
                           b.HotKeyCode, b.Command));
    }
    for (int id = 0; id < OutputFunctionCount; ++id) {
        SCOPED_TRACE(id);
        const TOutputPortDef& a = source.Outputs[std::size_t(id)];
        const TOutputPortDef& b = target.Outputs[std::size_t(id)];
        // Output entries have no hot-key fields, so only these six are compared.
        EXPECT_EQ(std::tie(a.KeyName, a.Caption, a.One, a.Assigned, a.Pin, a.Inverted),
                  std::tie(b.KeyName, b.Caption, b.One, b.Assigned, b.Pin, b.Inverted));
    }
}

TEST(PortRows, GroupsAndMembersInDisplayOrder)
{
    const TSettingsCopy copy = AssignedCopy();
    const TPortRowTable inputs = BuildInputRows(copy);
    // The table holds one entry per group, each with the group's row and its member rows.
    ASSERT_EQ(inputs.size(), std::size_t(InputGroupCount));
    EXPECT_EQ(inputs[0].Group->Name, "Main Input Ports");
    ASSERT_EQ(inputs[7].Ports.size(), 19u);
    EXPECT_EQ(inputs[7].Ports[2]->Id, ifSpeedX1);  // "Hand Jog" lists 68..70 after 24
    const TPortRowTable outputs = BuildOutputRows(copy);
    ASSERT_EQ(outputs.size(), std::size_t(OutputGroupCount));
    EXPECT_EQ(outputs[5].Ports.front()->Id, ofEnableX);
}

class PortTree : public ::testing::Test
{
protected:
    // Each test gets new TFakePins with every pin low and both read counters at zero.
    void SetUp() override { QtTestApp(); }
    TFakePins Pins;
};

TEST_F(PortTree, TheTreeRepaintsOnlyWhenTheMaskChanges)
{
    TInputPortsPage page(&Pins);
    page.LoadPage(AssignedCopy());
    page.Tick();
    // The tree's mask starts at zero and every pin is still low, so the first sample changes
    // nothing and nothing is repainted.
    EXPECT_EQ(page.Tree().RepaintCount(), 0);  // all low, as the masks start
    Pins.Inputs[3] = true;
    page.Tick();
    EXPECT_EQ(page.Tree().RepaintCount(), 1);
    EXPECT_EQ(page.Tree().PinMask(), uint64_t(1) << 3);
    page.Tick();
    page.Tick();
    EXPECT_EQ(page.Tree().RepaintCount(), 1);
    Pins.Inputs[40] = true;  // not sampled
    page.Tick();
    // Pin 40 lies outside the sampled pins, so the mask is still 1 << 3 and the count stays at 1.
    EXPECT_EQ(page.Tree().RepaintCount(), 1);
    Pins.Inputs[3] = false;
    page.Tick();
    EXPECT_EQ(page.Tree().RepaintCount(), 2);
    // Every Tick reads each sampled pin whether or not the mask changes, so five ticks give at
    // least five times SampledPinCount reads.
    EXPECT_GE(Pins.InputReads, 5 * SampledPinCount);

    // The dialog's tick samples only while the page is shown.
    const int reads = Pins.InputReads;
    page.RepaintPins();
    EXPECT_EQ(Pins.InputReads, reads);
}

TEST_F(PortTree, OutputTreeSamplesOutputPins)
{
    TOutputPortsPage page(&Pins);
    page.LoadPage(AssignedCopy());
    Pins.Outputs[5] = true;
    page.Tick();
    // The output page samples through OutputPin only; the input counter must stay at zero.
    EXPECT_EQ(page.Tree().PinMask(), uint64_t(1) << 5);
    EXPECT_EQ(Pins.InputReads, 0);
    EXPECT_EQ(page.Tree().columnCount(), OutputTreeColumns);
}

TEST_F(PortTree, UncheckingARowClearsTheEnabledFlag)
{
    TInputPortsPage page(&Pins);
    TSettingsCopy copy = AssignedCopy();
    page.LoadPage(copy);
    TPortTree& tree = page.Tree();
    const TPortRowPtr start = FindPortRow(tree.Rows(), ifStart);
    ASSERT_TRUE(start && start->Enabled);
    // Unchecking column 0 writes Enabled 0 into the row at once, and StorePage then turns Enabled
    // into the copy's Assigned.
    tree.ItemOf(start.get())->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(start->Enabled, 0);
    page.StorePage(copy);
    EXPECT_EQ(copy.Inputs[ifStart].Assigned, 0);
}

TEST_F(PortTree, ClicksInTheFirst15PixelsToggle)
{
    TInputPortsPage page(&Pins);
    page.resize(800, 500);
    page.LoadPage(AssignedCopy());
    TPortTree& tree = page.Tree();
    const TPortRowPtr start = FindPortRow(tree.Rows(), ifStart);
    QTreeWidgetItem* item = tree.ItemOf(start.get());
    // sectionViewportPosition gives the column's left edge in viewport coordinates, so the offsets
    // below are pixels inside the cell: 3 lies in the toggle zone, 40 lies outside it.
    const int invertLeft = tree.header()->sectionViewportPosition(pcInvert);
    const uint8_t invert = start->Invert;
    tree.ClickCell(item, pcInvert, invertLeft + 40);
    EXPECT_EQ(start->Invert, invert);  // the right-hand part does nothing
    tree.ClickCell(item, pcInvert, invertLeft + 3);
    EXPECT_NE(start->Invert, invert);

    const int hotKeyLeft = tree.header()->sectionViewportPosition(pcHotKey);
    const uint8_t on = start->HotKeyOn;
    // Offset 14 is the last pixel of the 15-pixel zone (0 to 14), so it still toggles the hot key
    // and opens no editor.
    tree.ClickCell(item, pcHotKey, hotKeyLeft + 14);
    EXPECT_NE(start->HotKeyOn, on);
    EXPECT_FALSE(tree.IsEditing());
    tree.ClickCell(item, pcHotKey, hotKeyLeft + 40);  // elsewhere in the cell: the key editor
    EXPECT_TRUE(tree.IsEditing());
    tree.CancelEditing();

    // A state signal has no hot key; a group row takes no clicks.
    const TPortRowPtr limit = FindPortRow(tree.Rows(), ifLimitXPlus);
    // Even a click away from the toggle zone opens no editor on this row.
    tree.ClickCell(tree.ItemOf(limit.get()), pcHotKey, hotKeyLeft + 40);
    EXPECT_FALSE(tree.IsEditing());
    // topLevelItem(0) is the first group row, which takes no clicks in any column.
    tree.ClickCell(tree.topLevelItem(0), pcPort, tree.header()->sectionViewportPosition(pcPort) + 5);
    EXPECT_FALSE(tree.IsEditing());
}

TEST_F(PortTree, OutputTreeEditsNoHotKeys)
{
    TOutputPortsPage page(&Pins);
    page.LoadPage(AssignedCopy());
    TPortTree& tree = page.Tree();
    QTreeWidgetItem* item = tree.ItemOf(FindPortRow(tree.Rows(), ofCooling).get());
    // On the output tree StartEdit refuses the hot-key and invert columns and opens an editor only
    // on the port column, which CancelEditing then closes.
    EXPECT_FALSE(tree.StartEdit(item, pcHotKey));
    EXPECT_FALSE(tree.StartEdit(item, pcInvert));
    EXPECT_TRUE(tree.StartEdit(item, pcPort));
    tree.CancelEditing();
}

}  // namespace
