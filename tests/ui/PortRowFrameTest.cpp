// The spindle page's port rows: bound to the output tree's rows, filled
// without writing back, edited into the same records the tree stores, and
// their lamps.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>

#include "PortTestSupport.h"
#include "QtTestApp.h"
#include "Screenshots.h"
#include "ui/settings/PortRowFrame.h"

namespace {

using porttest::AssignedCopy;
using porttest::TFakePins;

class PortRowFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QtTestApp();
        // Both pages load the same copy, and the frames read the output page's rows, not a copy of
        // their own.
        Outputs.LoadPage(AssignedCopy());
        Rows.LoadPage(AssignedCopy());
    }

    // The application comes before the widgets below.
    struct TApp
    {
        TApp() { QtTestApp(); }
    } App;
    TFakePins Pins;
    TOutputPortsPage Outputs{&Pins};
    // The frames take the output page to bind to its rows, so Outputs must be declared, and built,
    // before Rows.
    TSpindlePortRows Rows{&Outputs, &Pins};
};

TEST_F(PortRowFrame, FramesShareTheOutputTreesRows)
{
    for (int i = 0; i < TSpindlePortRows::FrameCount; ++i) {
        SCOPED_TRACE(i);
        // Frame i holds the very pointer of the output row with id i, so both sides edit one
        // record.
        EXPECT_EQ(Rows.Frame(i).Row(), FindPortRow(Outputs.Tree().Rows(), i));
    }
    TFrameIOPort& turn = Rows.Frame(0);
    EXPECT_EQ(turn.NameLabel().text(), QStringLiteral("Turn the spindle"));
    EXPECT_EQ(turn.NameLabel().toolTip(), QStringLiteral("Turn the spindle (M3, M4 - turn on; M5 - turn off)"));
    EXPECT_EQ(turn.PortBox().minimum(), MinPortNumber);
    EXPECT_EQ(turn.PortBox().maximum(), 32);

    // A change in the frame is what the output page stores.
    turn.PortBox().setValue(17);
    turn.InvertBox().setChecked(!turn.InvertBox().isChecked());
    TSettingsCopy copy = AssignedCopy();
    Outputs.StorePage(copy);
    EXPECT_EQ(copy.Outputs[ofSpindle].Pin, 17);
    EXPECT_NE(copy.Outputs[ofSpindle].Inverted, AssignedCopy().Outputs[ofSpindle].Inverted);
}

TEST_F(PortRowFrame, FillingWritesNothingBack)
{
    TPortRowPtr row = FindPortRow(Outputs.Tree().Rows(), ofCooling);
    row->Port = 40;  // outside the box's range: shown as 32, kept as 40
    row->Enabled = 0;
    row->Invert = 1;
    TFrameIOPort& cooling = Rows.Frame(3);
    // Refresh only copies the row into the widgets; the box clamps 40 to its maximum of 32 but
    // never writes that back.
    cooling.Refresh();
    EXPECT_EQ(cooling.PortBox().value(), 32);
    EXPECT_FALSE(cooling.UseBox().isChecked());
    EXPECT_TRUE(cooling.InvertBox().isChecked());
    EXPECT_EQ(row->Port, 40);
    // Binding fills the widgets the same way and also leaves the row unchanged.
    cooling.Bind(row);
    EXPECT_EQ(row->Port, 40);
    EXPECT_EQ(row->Enabled, 0);
    EXPECT_EQ(row->Invert, 1);
}

TEST_F(PortRowFrame, UntickingUseTurnsTheTextsItalic)
{
    TFrameIOPort& cw = Rows.Frame(1);
    cw.UseBox().setChecked(true);
    EXPECT_FALSE(cw.NameLabel().font().italic());
    // Unticking Use writes Enabled 0 and turns the name, Use and Invert texts italic.
    cw.UseBox().setChecked(false);
    EXPECT_EQ(cw.Row()->Enabled, 0);
    EXPECT_TRUE(cw.NameLabel().font().italic());
    EXPECT_TRUE(cw.UseBox().font().italic());
    EXPECT_TRUE(cw.InvertBox().font().italic());
}

TEST_F(PortRowFrame, LampByPinAndInvert)
{
    struct TCase
    {
        bool Invert;
        bool PinHigh;
        bool Green;
    };
    // The lamp is green when the pin level differs from Invert: an inverted low pin and a plain
    // high pin are lit.
    const TCase cases[] = {{true, false, true}, {true, true, false}, {false, true, true}, {false, false, false}};
    TFrameIOPort& turn = Rows.Frame(0);
    // Port 6 makes the lamp read Pins.Outputs[6], the entry each case sets.
    turn.PortBox().setValue(6);
    for (const TCase& c : cases) {
        turn.InvertBox().setChecked(c.Invert);
        Pins.Outputs[6] = c.PinHigh;
        turn.UpdateLamp();
        EXPECT_EQ(turn.LampActive(), c.Green) << c.Invert << c.PinHigh;
    }
}

TEST_F(PortRowFrame, TheDialogsTickReadsPinsOnlyWhileShown)
{
    // While hidden, RepaintPins reads no pins at all.
    const int reads = Pins.OutputReads;
    Rows.RepaintPins();
    EXPECT_EQ(Pins.OutputReads, reads);
    Rows.show();
    // The count is taken after show, so only RepaintPins' own reads are counted: one for each
    // frame.
    const int shown = Pins.OutputReads;
    Rows.RepaintPins();
    EXPECT_EQ(Pins.OutputReads, shown + TSpindlePortRows::FrameCount);
    SaveScreenshot(Rows, QStringLiteral("settings_spindle_port_rows"));
    Rows.hide();
}

}  // namespace
