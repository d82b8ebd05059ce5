// The wheel over the number and choice boxes of every window: over a box
// that does not have the focus it changes no value and gives no focus (the
// settings pages, the device page's plain boxes among them, the converter
// dialogs, the calibration dialog, the main window); a box the operator
// clicked into still takes the wheel. The wheel comes as the display system
// delivers it, to the widget under the pointer (a spin box's text field).

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>

#include <string>

#include "DisplayEvents.h"
#include "FakePrompter.h"
#include "MainWindowTestSupport.h"
#include "QtTestApp.h"
#include "QuietSettingsLinks.h"
#include "config/Settings.h"
#include "devices/Driver.h"
#include "tools/gui/HpglDialog.h"
#include "tools/gui/ImageGCodeDialog.h"
#include "ui/settings/AxisCalibrationDialog.h"
#include "ui/settings/SettingsDialog.h"

namespace {

// A board whose driver offers device modes: the device page shows its mode list.
constexpr uint16_t ModesVendor = 0xC251;
constexpr uint16_t ModesProduct = 0x2201;

QString Name(const QWidget& box)
{
    return box.objectName().isEmpty() ? QString::fromLatin1(box.metaObject()->className()) : box.objectName();
}

// What the box shows: a spin box's text, a combo box's chosen item.
QString ValueOf(QWidget& box)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(&box))
        return spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(&box))
        return QString::number(combo->currentIndex()) + QLatin1Char(':') + combo->currentText();
    return {};
}

// The wheel's notches go to the widget under the pointer at the box's middle.
void WheelOver(QWidget& box, int notches)
{
    const QPoint middle(box.width() / 2, box.height() / 2);
    QWidget* under = box.childAt(middle);
    displayevents::Wheel(under != nullptr ? *under : box, notches);
}

// Shows the page of every tab widget that holds the widget.
void ShowPageOf(QWidget& window, QWidget& widget)
{
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int tab = 0; tab < tabs->count(); ++tab)
            if (tabs->widget(tab)->isAncestorOf(&widget))
                tabs->setCurrentIndex(tab);
    QApplication::processEvents();
}

struct TWheelCount
{
    int Tried = 0;
    int Shown = 0;  // of them, on screen
    QStringList Names;
};

// Every spin and combo box of the window, hidden ones too: a notch up and a
// notch down over it while it has no focus leave its value, and it gets no
// focus from them.
TWheelCount ExpectUnfocusedBoxesKeepTheirValues(QWidget& window)
{
    TWheelCount count;
    window.activateWindow();
    QList<QWidget*> boxes;
    for (QAbstractSpinBox* spin : window.findChildren<QAbstractSpinBox*>())
        boxes << spin;
    for (QComboBox* combo : window.findChildren<QComboBox*>())
        boxes << combo;
    for (QWidget* box : boxes) {
        SCOPED_TRACE(Name(*box).toStdString());
        ShowPageOf(window, *box);
        if (box->hasFocus())
            box->clearFocus();
        const QString before = ValueOf(*box);
        WheelOver(*box, 1);
        EXPECT_EQ(ValueOf(*box), before) << "a notch up";
        WheelOver(*box, -2);
        EXPECT_EQ(ValueOf(*box), before) << "two notches down";
        EXPECT_FALSE(box->hasFocus()) << "the wheel gave the box the focus";
        ++count.Tried;
        count.Shown += box->isVisible() ? 1 : 0;
        count.Names << Name(*box);
    }
    return count;
}

// A box on screen that the operator clicked into takes the wheel (a notch
// up, or down where up is at its end).
void ExpectFocusedBoxTakesTheWheel(QWidget& window, QWidget& box)
{
    SCOPED_TRACE(Name(box).toStdString());
    ShowPageOf(window, box);
    window.activateWindow();
    box.setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(box.hasFocus());
    const QString before = ValueOf(box);
    WheelOver(box, 1);
    if (ValueOf(box) == before)
        WheelOver(box, -1);
    EXPECT_NE(ValueOf(box), before);
}

TEST(WheelRule, NoBoxOfAnySettingsPageChangesUnderTheWheelUnlessFocused)
{
    QtTestApp();
    RestoreDefaultSettings();
    CreateDeviceRegistry();  // as the program has it before any window opens
    DeviceSettings.VendorId = ModesVendor;
    DeviceSettings.ProductId = ModesProduct;
    DeviceSettings.ScanPeriodMs = 20;
    TFakePrompter prompter;
    TQuietSettingsLinks links;
    {
        TFormSettings settings(links);
        settings.ShowSettingsForm();
        QApplication::processEvents();
        const TWheelCount count = ExpectUnfocusedBoxesKeepTheirValues(settings);
        // The device page's boxes are among them: the scanning period, the
        // pulse width and period (kept, not shown), and the mode list of this board.
        for (const char* name : {"SpinEditSendGetPeriod", "ComboBoxPulseWidth", "ComboBoxPulsePeriod",
                                 "ComboBoxDeviceMode", "SpinEditDefSpeedG00", "EditVelocity", "ComboBoxAxlePWM"})
            EXPECT_TRUE(count.Names.contains(QString::fromLatin1(name))) << name;
        EXPECT_GE(count.Shown, 40) << count.Names.join(QStringLiteral(", ")).toStdString();

        auto* scan = settings.findChild<QSpinBox*>(QStringLiteral("SpinEditSendGetPeriod"));
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(scan->value(), 20);
        ExpectFocusedBoxTakesTheWheel(settings, *scan);
        for (const char* name : {"ComboBoxDeviceMode", "SpinEditDefSpeedG00"}) {
            auto* box = settings.findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(box, nullptr) << name;
            ExpectFocusedBoxTakesTheWheel(settings, *box);
        }
        settings.close();
    }
    RestoreDefaultSettings();
}

using mainwintest::TMainWindowTest;

// The windows the main window opens follow the same rule (the main window
// brings it; these dialogs do nothing of their own for it).
TEST_F(TMainWindowTest, NoBoxOfTheOtherWindowsChangesUnderTheWheelUnlessFocused)
{
    CreateWindow();
    EXPECT_EQ(ExpectUnfocusedBoxesKeepTheirValues(*Window).Tried, 0) << "the main window has no such boxes";

    TFormHPGLGCode hpgl;
    hpgl.show();
    const TWheelCount hpglCount = ExpectUnfocusedBoxesKeepTheirValues(hpgl);
    EXPECT_GE(hpglCount.Shown, 4) << hpglCount.Names.join(QStringLiteral(", ")).toStdString();
    ExpectFocusedBoxTakesTheWheel(hpgl, *hpgl.findChildren<QSpinBox*>().front());
    hpgl.hide();

    TFormImageGCode image;
    image.show();
    const TWheelCount imageCount = ExpectUnfocusedBoxesKeepTheirValues(image);
    EXPECT_GE(imageCount.Shown, 3) << imageCount.Names.join(QStringLiteral(", ")).toStdString();
    ExpectFocusedBoxTakesTheWheel(image, *image.findChildren<QSpinBox*>().front());
    image.hide();

    TFormCalibrateAxis& calibrate = FormCalibrateAxis();
    calibrate.show();
    const TWheelCount calibrateCount = ExpectUnfocusedBoxesKeepTheirValues(calibrate);
    EXPECT_GE(calibrateCount.Shown, 3) << calibrateCount.Names.join(QStringLiteral(", ")).toStdString();
    calibrate.hide();
}

}  // namespace
