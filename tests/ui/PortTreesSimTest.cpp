// The port pages over a simulated STB4100 board: the pins the board reports
// reach the lamps through the driver's GetInput / GetOutput, and what the
// trees and the diagnostics panel paint is saved as screenshots.

#include <gtest/gtest.h>

#include "PortTestSupport.h"
#include "QtTestApp.h"
#include "Screenshots.h"
#include "devices/Stb4100Driver.h"
#include "sim/SimHost.h"
#include "sim/SimSTB4100.h"
#include "ui/settings/PortRowFrame.h"

namespace {

// The driver's pins, as the machine I/O layer reads them.
class TDriverPins final : public IPinSource
{
public:
    explicit TDriverPins(TBaseDevice& driver) : FDriver(driver) {}
    bool InputPin(int pin) override { return FDriver.GetInput(pin); }
    bool OutputPin(int pin) override { return FDriver.GetOutput(pin); }

private:
    TBaseDevice& FDriver;
};

class PortTreesOnABoard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QtTestApp();
        RestoreDefaultSettings();
        Host.AttachBoard(&Board);
        Board.SetAutoStatus(false);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Board.Errors().empty()) << ::testing::PrintToString(Board.Errors());
        RestoreDefaultSettings();
    }

    void Report()
    {
        Board.SendStatus();
        Board.Deliver(Driver);
    }

    // The centre of the lamp of a row, in the page's coordinates.
    static QPoint LampCentre(TPortsPage& page, int functionId)
    {
        TPortTree& tree = page.Tree();
        const QRect cell = tree.CellRect(tree.ItemOf(FindPortRow(tree.Rows(), functionId).get()), pcStatus);
        const QPoint inViewport(cell.left() + (7 + cell.height() - 2) / 2, cell.top() + cell.height() / 2);
        return tree.viewport()->mapTo(&page, inViewport);
    }

    sim::TRecordingHost Host;
    sim::TSimSTB4100 Board;
    TDevSTB4100 Driver{64};
    TDriverPins Pins{Driver};
};

// Inputs: Start on pin 1 (high), Probe on pin 2 inverted (high), Pause on
// pin 3 inverted (low), Emergency stop on pin 4 (low).
TSettingsCopy BoardCopy()
{
    TSettingsCopy copy;
    copy.Inputs = InputPortDefs;
    copy.Outputs = OutputPortDefs;
    const struct
    {
        int Id, Pin;
        uint8_t Invert;
    } inputs[] = {{ifStart, 1, 0}, {ifProbe, 2, 1}, {ifPause, 3, 1}, {ifEmergencyStop, 4, 0}};
    for (const auto& input : inputs) {
        TInputPortDef& def = copy.Inputs[std::size_t(input.Id)];
        def.Assigned = 1;
        def.Pin = input.Pin;
        def.Inverted = input.Invert;
    }
    copy.Inputs[ifStart].HotKeyOn = 1;
    copy.Inputs[ifStart].HotKeyModifiers = hkAlt;
    copy.Inputs[ifStart].HotKeyCode = 82;
    copy.Inputs[ifPause].HotKeyModifiers = hkShift | hkCtrl;
    copy.Inputs[ifPause].HotKeyCode = 116;
    copy.Outputs[ofSpindle].Assigned = 1;
    copy.Outputs[ofSpindle].Pin = 1;
    copy.Outputs[ofCooling].Assigned = 1;
    copy.Outputs[ofCooling].Pin = 2;
    copy.Outputs[ofCooling].Inverted = 1;
    return copy;
}

TEST_F(PortTreesOnABoard, InputLampsFollowTheBoardsPins)
{
    TInputPortsPage page(&Pins);
    page.resize(900, 520);
    page.LoadPage(BoardCopy());
    Board.SetInput(1, true);
    Board.SetInput(2, true);
    Report();
    page.show();  // showing samples at once
    EXPECT_EQ(page.Tree().PinMask(), (uint64_t(1) << 1) | (uint64_t(1) << 2));
    const QImage image = SaveScreenshot(page, QStringLiteral("settings_input_ports"));
    const QColor green = ActiveLampColor(), red = InactiveLampColor();
    EXPECT_EQ(image.pixelColor(LampCentre(page, ifStart)), green);
    EXPECT_EQ(image.pixelColor(LampCentre(page, ifProbe)), red);  // inverted and high
    EXPECT_EQ(image.pixelColor(LampCentre(page, ifPause)), green);  // inverted and low
    EXPECT_EQ(image.pixelColor(LampCentre(page, ifEmergencyStop)), red);

    // The board lets go of pin 1: one repaint, the lamp turns red.
    const int repaints = page.Tree().RepaintCount();
    Board.SetInput(1, false);
    Report();
    page.RepaintPins();
    page.RepaintPins();
    EXPECT_EQ(page.Tree().RepaintCount(), repaints + 1);
    const QImage after = SaveScreenshot(page, QStringLiteral("settings_input_ports_pin1_low"));
    EXPECT_EQ(after.pixelColor(LampCentre(page, ifStart)), red);
    page.hide();
}

TEST_F(PortTreesOnABoard, DiagnosticsShowRawStates)
{
    TInputPortsPage page(&Pins);
    page.LoadPage(BoardCopy());
    Board.SetInput(2, true);  // Probe's pin, inverted: the tree says inactive, the panel shows it high
    Report();
    page.Tick();
    TPinDiagnostics& panel = page.Diagnostics();
    const QImage image = SaveScreenshot(panel, QStringLiteral("settings_input_diagnostics"));
    // Pin i's lamp is filled around (x + 31, y + 6), x = (i mod 4) * 50 + 13, y = (i div 4) * 20.
    const auto lamp = [&](int pin) { return image.pixelColor((pin % 4) * 50 + 13 + 31, (pin / 4) * 20 + 6); };
    EXPECT_EQ(lamp(2), ActiveLampColor());
    EXPECT_EQ(lamp(1), InactiveLampColor());
    EXPECT_EQ(lamp(31), InactiveLampColor());
    panel.hide();
}

TEST_F(PortTreesOnABoard, OutputLampsFollowTheDriversOutputs)
{
    TOutputPortsPage page(&Pins);
    page.resize(700, 520);
    page.LoadPage(BoardCopy());
    Driver.SetOutput(1, true);
    page.show();
    const QImage image = SaveScreenshot(page, QStringLiteral("settings_output_ports"));
    EXPECT_EQ(image.pixelColor(LampCentre(page, ofSpindle)), ActiveLampColor());
    EXPECT_EQ(image.pixelColor(LampCentre(page, ofCooling)), ActiveLampColor());  // inverted and low
    EXPECT_EQ(image.pixelColor(LampCentre(page, ofSpindleCW)), InactiveLampColor());
    page.hide();

    // The spindle page's frames read the same pins.
    TSpindlePortRows rows(&page, &Pins);
    rows.LoadPage(BoardCopy());
    rows.show();
    EXPECT_TRUE(rows.Frame(0).LampActive());
    EXPECT_TRUE(rows.Frame(3).LampActive());
    Driver.SetOutput(2, true);
    rows.RepaintPins();
    EXPECT_FALSE(rows.Frame(3).LampActive());
    rows.hide();
}

}  // namespace
