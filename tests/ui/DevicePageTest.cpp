// The device page: the list built from a fake HID enumeration and registry
// (skipped interfaces, borrowed report lengths, names from the driver, known
// boards first, the chosen row), the automatic-selection box and its
// refusal, and the driver's options reloaded on a pick.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTreeWidget>
#include <map>
#include <tuple>

#include "FakePrompter.h"
#include "QtTestApp.h"
#include "Screenshots.h"
#include "devices/Driver.h"
#include "ui/settings/DevicePage.h"

namespace {

using TOption = std::tuple<int16_t, std::string, bool>;  // value, text, default / current

// A driver whose three option lists are whatever the test fills in; each enumeration passes its
// tuples in order to OfferDeviceOption, with the flag marking the default or current item. Widths
// report only whether any were offered, while periods and modes report how many.
class TOptionDriver final : public TBaseDevice
{
public:
    std::vector<TOption> Widths;
    // Keyed by width. Looking up a width the test did not fill inserts an empty list, so that
    // width offers no periods and returns 0; DriverB, for one, has periods only for width 3.
    std::map<int16_t, std::vector<TOption>> PeriodsByWidth;
    std::vector<TOption> Modes;
    // Stays -1 until EnumDeviceModes runs. After that it holds the stored mode the page passed
    // last, which lets a test see whether a pick cleared the mode id.
    int16_t ModesAskedWith = -1;

    bool EnumPulseWidths(const TDeviceOptionCallback& callback) override
    {
        for (const auto& [value, text, flag] : Widths)
            OfferDeviceOption(callback, value, text, flag);
        // False only when no widths are set, so the page can tell a driver that offers none.
        return !Widths.empty();
    }
    int EnumPulsePeriods(int16_t width, const TDeviceOptionCallback& callback) override
    {
        const std::vector<TOption>& periods = PeriodsByWidth[width];
        for (const auto& [value, text, flag] : periods)
            OfferDeviceOption(callback, value, text, flag);
        return int(periods.size());
    }
    int EnumDeviceModes(int16_t stored, const TDeviceOptionCallback& callback) override
    {
        ModesAskedWith = stored;
        for (const auto& [value, text, flag] : Modes)
            OfferDeviceOption(callback, value, text, flag);
        return int(Modes.size());
    }
};

// What the catalog holds for one known vendor and product pair. Driver points at a fixture member
// and is not owned. The fixture's names have the form "Maker|Model", and the tests expect the rows
// to show the two halves apart.
struct TKnownBoard
{
    std::string Name;
    TBaseDevice* Driver = nullptr;
};

// An in-memory catalog. Enumerate hands back Interfaces unchanged and counts the calls. The other
// three look up Known by the vendor and product pair, giving an empty name or nullptr for a pair
// that is not there.
class TFakeCatalog final : public IDeviceCatalog
{
public:
    std::vector<THidDeviceInfo> Interfaces;
    std::map<std::pair<uint16_t, uint16_t>, TKnownBoard> Known;
    // Read by RefreshEnumeratesAgain to prove that FillDeviceList enumerates anew instead of
    // reusing the last list.
    int Enumerations = 0;

    std::vector<THidDeviceInfo> Enumerate() override
    {
        ++Enumerations;
        return Interfaces;
    }
    bool IsKnown(uint16_t vendor, uint16_t product) override { return Known.count({vendor, product}) != 0; }
    std::string Name(uint16_t vendor, uint16_t product) override
    {
        const auto found = Known.find({vendor, product});
        return found == Known.end() ? std::string() : found->second.Name;
    }
    TBaseDevice* Find(uint16_t vendor, uint16_t product) override
    {
        const auto found = Known.find({vendor, product});
        return found == Known.end() ? nullptr : found->second.Driver;
    }
};

// Builds one HID interface description. The serial comes from the path, so "/dev/hidraw0" gets
// "SN-/dev/hidraw0". The release number is always 0x0102, which a row's cell shows as 1 * 256 + 2
// = 258.
THidDeviceInfo Interface(const std::string& path, uint16_t vendor, uint16_t product, uint16_t in, uint16_t out,
                         uint16_t feature, const std::string& maker, const std::string& model)
{
    THidDeviceInfo info;
    info.Path = path;
    info.VendorId = vendor;
    info.ProductId = product;
    info.InputReportLength = in;
    info.OutputReportLength = out;
    info.FeatureReportLength = feature;
    info.Manufacturer = maker;
    info.Product = model;
    info.SerialNumber = "SN-" + path;
    info.ReleaseNumber = 0x0102;
    return info;
}

constexpr uint16_t BoardA = 0x1111;  // vendor of the first known board
constexpr uint16_t BoardB = 0x2222;  // vendor of the second
// Both boards share this product id, so the vendor alone tells their rows apart; RowOf relies on
// this.
constexpr uint16_t Product = 0x0001;

class DevicePage : public ::testing::Test
{
protected:
    // DriverA's default width is 4, and its width 4 offers periods 300 and 200, with 200 flagged.
    // DriverB has periods only for width 3 and no modes at all, so a pick of B leaves the mode
    // list empty.
    void SetUp() override
    {
        QtTestApp();
        DriverA.Widths = {{2, "2 us", false}, {4, "4 us", true}};
        DriverA.PeriodsByWidth[2] = {{100, "1 ms", true}, {200, "2 ms", false}};
        DriverA.PeriodsByWidth[4] = {{300, "0.5 ms", false}, {200, "2 ms", true}};
        DriverA.Modes = {{7, "Mode 7", false}, {8, "Mode 8", true}};
        DriverB.Widths = {{1, "1 us", false}, {3, "3 us", true}};
        DriverB.PeriodsByWidth[3] = {{50, "5 ms", false}, {60, "6 ms", true}};
        Catalog.Known[{BoardA, Product}] = {"MakerA|ModelA", &DriverA};
        Catalog.Known[{BoardB, Product}] = {"MakerB|ModelB", &DriverB};
        // Of six interfaces, four become rows. BoardA's three share vendor and product: only the
        // one with an input report becomes a row, and it borrows the output length 65 from hidraw1
        // and the feature length 9 from hidraw3.
        Catalog.Interfaces = {
            Interface("/dev/hidraw0", 0x046D, 0xC52B, 8, 0, 0, "Logi", "Receiver"),
            Interface("/dev/hidraw1", BoardA, Product, 0, 65, 0, "", ""),  // writes only: skipped
            Interface("/dev/hidraw2", BoardA, Product, 65, 0, 0, "", ""),  // reads: the board's row
            Interface("/dev/hidraw3", BoardA, Product, 0, 0, 9, "", ""),  // features only: skipped
            Interface("/dev/hidraw4", 0x0B00, 0x0001, 4, 4, 0, "", ""),  // unknown, no strings
            Interface("/dev/hidraw5", BoardB, Product, 65, 65, 0, "Own maker", ""),
        };
    }

    // Only the ids and the automatic flag are set; every other setting keeps its default.
    TSettingsCopy CopyWith(uint16_t vendor, uint16_t product, uint8_t autoSelect)
    {
        TSettingsCopy copy;
        copy.Device.VendorId = vendor;
        copy.Device.ProductId = product;
        copy.General.AutoSelectDevice = autoSelect;
        return copy;
    }

    // Returns the first row whose vendor matches, or -1 when none does.
    int RowOf(TDevicePage& page, uint16_t vendor)
    {
        for (std::size_t i = 0; i < page.Rows().size(); ++i)
            if (page.Rows()[i].VendorId == vendor)
                return int(i);
        return -1;
    }

    // The catalog points at these drivers, so each outlives every page a test builds.
    TOptionDriver DriverA;
    TOptionDriver DriverB;
    TFakeCatalog Catalog;
    // Its Asked list records the prompts; ChoosingWhileAutomaticIsRefusedWithAMessage checks what
    // it holds.
    TFakePrompter Prompts;
};

TEST_F(DevicePage, RowsSkipBorrowNameAndOrder)
{
    TDeviceSettings edited;
    edited.VendorId = BoardB;
    edited.ProductId = Product;
    // The edited device is board B, so only B's row should come out Checked.
    const std::vector<TDeviceRow> rows = BuildDeviceRows(Catalog.Interfaces, Catalog, edited);
    struct TExpected
    {
        std::string Path, Name, Maker;
        bool Known, Checked;
        uint16_t In, Out, Feature;
    };
    const TExpected expected[] = {
        // Known boards first, each in enumeration order; the writing and the
        // feature interface lend their lengths to the reading one.
        {"/dev/hidraw2", "ModelA", "MakerA", true, false, 65, 65, 9},
        // The device's own maker string stays; the empty model comes from the driver.
        {"/dev/hidraw5", "ModelB", "Own maker", true, true, 65, 65, 0},
        {"/dev/hidraw0", "Receiver", "Logi", false, false, 8, 0, 0},
        // Unknown without strings: nothing to borrow.
        {"/dev/hidraw4", "", "", false, false, 4, 4, 0},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].Path);
        EXPECT_EQ(rows[i].Path, expected[i].Path);
        EXPECT_EQ(rows[i].Name, expected[i].Name);
        EXPECT_EQ(rows[i].Manufacturer, expected[i].Maker);
        EXPECT_EQ(rows[i].Known, expected[i].Known);
        EXPECT_EQ(rows[i].Checked, expected[i].Checked);
        EXPECT_EQ(rows[i].InputReportLength, expected[i].In);
        EXPECT_EQ(rows[i].OutputReportLength, expected[i].Out);
        EXPECT_EQ(rows[i].FeatureReportLength, expected[i].Feature);
    }
    // Column 2 shows the vendor in decimal (0x1111 gives "4369"), column 4 the release number, and
    // column 6 the borrowed output length.
    EXPECT_EQ(DeviceCellText(rows[0], 2), QString::number(BoardA));
    EXPECT_EQ(DeviceCellText(rows[0], 4), QStringLiteral("258"));
    EXPECT_EQ(DeviceCellText(rows[0], 6), QStringLiteral("65"));
    EXPECT_EQ(DeviceCellText(rows[0], 8), QStringLiteral("0"));
}

TEST_F(DevicePage, ListShowsKnownRowsBoldWithARadioButton)
{
    TDevicePage page(&Catalog);
    page.LoadPage(CopyWith(BoardB, Product, 0));
    QTreeWidget& list = page.DeviceList();
    // Four rows: the two interfaces that only write or only report features are left out.
    ASSERT_EQ(list.topLevelItemCount(), 4);
    EXPECT_TRUE(list.topLevelItem(0)->font(0).bold());
    EXPECT_EQ(list.topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list.topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_FALSE(list.topLevelItem(2)->font(0).bold());
    // An unknown row carries no check-state data at all, so it shows no radio button, unlike the
    // known rows.
    EXPECT_FALSE(list.topLevelItem(2)->data(0, Qt::CheckStateRole).isValid());
    EXPECT_EQ(list.topLevelItem(1)->text(0), QStringLiteral("ModelB"));
}

TEST_F(DevicePage, AutomaticBoxAsLoadedAndStored)
{
    struct TCase
    {
        uint8_t Flag;
        uint16_t Vendor;
        bool Shown;
        uint16_t StoredVendor;
    };
    // The box shows ticked when the flag is set or no board is stored. Storing a ticked box writes
    // flag 1 and clears the vendor to 0.
    const TCase cases[] = {
        {1, BoardA, true, 0},  // automatic: the ids are cleared on store
        {0, 0, true, 0},  // no board stored: shown ticked, stored as automatic
        {0, BoardA, false, BoardA},  // a chosen board stays
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Vendor));
        TDevicePage page(&Catalog);
        // With vendor 0 the product is 0 too, so the "no board stored" case has both ids cleared.
        TSettingsCopy copy = CopyWith(c.Vendor, c.Vendor ? Product : 0, c.Flag);
        page.LoadPage(copy);
        EXPECT_EQ(page.AutoDevice().isChecked(), c.Shown);
        page.StorePage(copy);
        EXPECT_EQ(copy.General.AutoSelectDevice, c.Shown ? 1 : 0);
        EXPECT_EQ(uint16_t(copy.Device.VendorId), c.StoredVendor);
    }
}

TEST_F(DevicePage, ChoosingWhileAutomaticIsRefusedWithAMessage)
{
    TDevicePage page(&Catalog);
    page.LoadPage(CopyWith(BoardA, Product, 1));
    const int rowB = RowOf(page, BoardB);
    // While automatic selection is on, choosing B is refused with exactly one information prompt
    // that offers only OK. The edited device stays A, and B's row stays unchecked.
    EXPECT_FALSE(page.ChooseRow(rowB));
    ASSERT_EQ(Prompts.Asked.size(), 1u);
    EXPECT_EQ(Prompts.Asked[0].Text, QStringLiteral("Disable to select \"Automatic selection of supported device\""));
    EXPECT_EQ(Prompts.Asked[0].Title, QStringLiteral("Attention"));
    EXPECT_EQ(Prompts.Asked[0].Icon, TPromptIcon::Information);
    EXPECT_EQ(Prompts.Asked[0].Buttons, unsigned(pbOk));
    EXPECT_EQ(uint16_t(page.EditedDevice().VendorId), BoardA);
    EXPECT_FALSE(page.Rows()[std::size_t(rowB)].Checked);
    // An unknown row cannot be chosen at all, and asks nothing.
    page.AutoDevice().setChecked(false);
    // The unknown receiver row is refused even with the box unticked, and the prompt count stays
    // at 1.
    EXPECT_FALSE(page.ChooseRow(RowOf(page, 0x046D)));
    EXPECT_EQ(Prompts.Asked.size(), 1u);
}

TEST_F(DevicePage, APickClearsTheOptionsAndReloadsThemFromTheNewDriver)
{
    TDevicePage page(&Catalog);
    TSettingsCopy copy = CopyWith(BoardA, Product, 0);
    copy.Device.PulseWidth = 2;
    copy.Device.PulsePeriod = 200;
    copy.Device.DeviceMode = 7;
    page.LoadPage(copy);
    EXPECT_EQ(page.PulseWidths().currentData().toInt(), 2);
    EXPECT_EQ(page.PulsePeriods().currentData().toInt(), 200);
    EXPECT_EQ(page.DeviceModes().currentData().toInt(), 7);
    EXPECT_FALSE(page.DeviceModes().isHidden());
    EXPECT_FALSE(page.DeviceModeLabel().isHidden());

    // After the pick the test expects B's flagged width 3, but the first period offered for it,
    // 50, not the flagged 60. The mode list is empty, so it hides along with its label, and the
    // stored mode stays at 0.
    ASSERT_TRUE(page.ChooseRow(RowOf(page, BoardB)));
    // The new driver's default width, the first period offered for it, no modes.
    EXPECT_EQ(page.PulseWidths().count(), 2);
    EXPECT_EQ(page.PulseWidths().currentData().toInt(), 3);
    EXPECT_EQ(page.PulsePeriods().currentData().toInt(), 50);
    EXPECT_EQ(page.DeviceModes().count(), 0);
    EXPECT_TRUE(page.DeviceModes().isHidden());
    EXPECT_TRUE(page.DeviceModeLabel().isHidden());
    page.StorePage(copy);
    EXPECT_EQ(uint16_t(copy.Device.VendorId), BoardB);
    EXPECT_EQ(copy.Device.PulseWidth, 3);
    EXPECT_EQ(int16_t(copy.Device.PulsePeriod), 50);
    EXPECT_EQ(int16_t(copy.Device.DeviceMode), 0);  // an empty list keeps the cleared id

    // Back to A: the mode list offers A's modes and selects the first.
    ASSERT_TRUE(page.ChooseRow(RowOf(page, BoardA)));
    // 0 shows that the pick to B cleared the stored mode before A was asked. The first mode, 7, is
    // selected although 8 is flagged, and the period is the first offered, 300.
    EXPECT_EQ(DriverA.ModesAskedWith, 0);
    EXPECT_EQ(page.DeviceModes().currentData().toInt(), 7);
    EXPECT_EQ(page.PulseWidths().currentData().toInt(), 4);
    EXPECT_EQ(page.PulsePeriods().currentData().toInt(), 300);
}

TEST_F(DevicePage, AnotherWidthReloadsThePeriodsKeepingTheOneChosen)
{
    TDevicePage page(&Catalog);
    TSettingsCopy copy = CopyWith(BoardA, Product, 0);
    copy.Device.PulseWidth = 2;
    copy.Device.PulsePeriod = 200;
    page.LoadPage(copy);
    // Width 4 still offers period 200, so the chosen period survives the reload.
    page.PulseWidths().setCurrentIndex(1);  // width 4 offers 300 and 200
    page.PulseWidthPicked();
    EXPECT_EQ(page.PulsePeriods().count(), 2);
    EXPECT_EQ(page.PulsePeriods().currentData().toInt(), 200);
    // Width 2 lacks period 300, so the reload falls back to width 2's flagged default, 100, not to
    // its first item.
    page.PulsePeriods().setCurrentIndex(0);  // 300, which width 2 lacks: its default
    page.PulseWidths().setCurrentIndex(0);
    page.PulseWidthPicked();
    EXPECT_EQ(page.PulsePeriods().currentData().toInt(), 100);

    const TOptionList none = ReloadPulsePeriods(&DriverA, 4, std::nullopt);
    EXPECT_EQ(none.Selected, 0);  // nothing chosen before: the first item
}

TEST_F(DevicePage, NumbersAreShownAndStoredWithinTheirRanges)
{
    TDevicePage page(&Catalog);
    TSettingsCopy copy = CopyWith(BoardA, Product, 0);
    // Every value here lies outside its range. The test expects the page to show and store the
    // ends: scan period 200 becomes 20, run buffer 20 becomes 50, manual buffer 999 becomes 350,
    // and correction -500 becomes -100.
    copy.Device.ScanPeriodMs = 200;
    copy.Device.RunBuffer = 20;
    copy.Device.ManualBuffer = 999;
    copy.Device.SendPeriodCorrection = -500;
    page.LoadPage(copy);
    EXPECT_EQ(page.ScanPeriod().value(), 20);
    page.StorePage(copy);
    EXPECT_EQ(int32_t(copy.Device.ScanPeriodMs), 20);
    EXPECT_EQ(int32_t(copy.Device.RunBuffer), 50);
    EXPECT_EQ(int32_t(copy.Device.ManualBuffer), 350);
    EXPECT_EQ(int16_t(copy.Device.SendPeriodCorrection), -100);
}

TEST_F(DevicePage, NoDevicesKeepsTheStoredBoard)
{
    // With nothing enumerated the list is empty. The stored board's driver is still found through
    // Catalog.Find, so B's two widths are offered and B is stored back.
    Catalog.Interfaces.clear();
    TDevicePage page(&Catalog);
    TSettingsCopy copy = CopyWith(BoardB, Product, 0);
    page.LoadPage(copy);
    EXPECT_EQ(page.DeviceList().topLevelItemCount(), 0);
    EXPECT_EQ(page.PulseWidths().count(), 2);  // the stored board's driver still offers its options
    page.StorePage(copy);
    EXPECT_EQ(uint16_t(copy.Device.VendorId), BoardB);
}

TEST_F(DevicePage, RefreshEnumeratesAgain)
{
    TDevicePage page(&Catalog);
    page.LoadPage(CopyWith(BoardA, Product, 0));
    const int before = Catalog.Enumerations;
    // This drops hidraw5, B's only interface, so the refilled list loses one row, from four to
    // three.
    Catalog.Interfaces.pop_back();
    page.FillDeviceList();
    EXPECT_EQ(Catalog.Enumerations, before + 1);
    EXPECT_EQ(page.DeviceList().topLevelItemCount(), 3);
}

TEST_F(DevicePage, Screenshot)
{
    TDevicePage page(&Catalog);
    // A fixed size, so each picture of the page has the same layout.
    page.resize(900, 420);
    page.LoadPage(CopyWith(BoardA, Product, 0));
    const QImage image = SaveScreenshot(page, QStringLiteral("settings_device_page"));
    EXPECT_FALSE(image.isNull());
}

}  // namespace
