// The device and port pages inside the settings dialog: each on its tab, the
// spindle page's port rows bound to the output tree's rows, and an edit in a
// port row reaching the records through Save.

#include <gtest/gtest.h>

#include <QSpinBox>
#include <QTabWidget>

#include "QtTestApp.h"
#include "QuietSettingsLinks.h"
#include "ui/settings/DevicePage.h"
#include "ui/settings/PortRowFrame.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/SpindlePage.h"

namespace {

TEST(SettingsPortPages, PagesSitOnTheirTabsAndPortRowsShareTheOutputRows)
{
    QtTestApp();
    RestoreDefaultSettings();
    OutputPortDefs[ofCooling].Assigned = 1;
    OutputPortDefs[ofCooling].Pin = 5;
    TQuietSettingsLinks links;
    {
        TFormSettings form(links);
        form.LoadFromSettings();
        QTabWidget& tabs = form.PageControl();
        EXPECT_NE(tabs.widget(stDevice)->findChild<TDevicePage*>(), nullptr);
        EXPECT_NE(tabs.widget(stInputPorts)->findChild<TInputPortsPage*>(), nullptr);
        auto* outputs = tabs.widget(stOutputPorts)->findChild<TOutputPortsPage*>();
        ASSERT_NE(outputs, nullptr);
        EXPECT_EQ(OutputPortsPageOf(form), outputs);
        auto* rows = form.SpindlePage().findChild<TSpindlePortRows*>();
        ASSERT_NE(rows, nullptr);
        for (int i = 0; i < TSpindlePortRows::FrameCount; ++i)
            EXPECT_EQ(rows->Frame(i).Row(), FindPortRow(outputs->Tree().Rows(), i)) << i;
        EXPECT_EQ(rows->Frame(3).PortBox().value(), 5);
        rows->Frame(3).PortBox().setValue(9);
        form.SaveToSettings();
        EXPECT_EQ(OutputPortDefs[ofCooling].Pin, 9);
        EXPECT_EQ(OutputPortDefs[ofCooling].Assigned, 1);
    }
    RestoreDefaultSettings();
}

}  // namespace
