#pragma once
// The "Device controller" page of the settings dialog: the USB controller and
// its options.
//
// The list shows every HID interface the system reports, with the report
// lengths read from its report descriptor. Interfaces of a board that a
// driver recognises ("known") come first, in bold, with a radio button; only
// they can be chosen. A known interface without input reports is left out:
// the row of a board is the interface it reads from, and a board that writes
// on another interface shows that interface's output (and feature) report
// length in its row. Empty maker or model strings are taken from the
// driver's "Maker|Model" name.
//
// The driver of the chosen board offers the pulse widths, pulse periods (per
// width) and device modes; the lists hold option values, and the settings
// store values, never list positions. Choosing another board clears the
// stored width, period and mode, so that the new driver's defaults apply.
// With "Automatic selection of supported device" ticked, the operator cannot
// choose a board (a message says so), and storing clears the ids.
//
// All edits go into the page's working copy of the device settings, which
// StorePage puts into the dialog's copy.

#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/HidBackend.h"
#include "ui/settings/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class TBaseDevice;

// What the page asks of the HID layer and the driver registry.
class IDeviceCatalog
{
public:
    virtual ~IDeviceCatalog() = default;
    // Re-enumerates every HID interface.
    virtual std::vector<THidDeviceInfo> Enumerate() = 0;
    virtual bool IsKnown(uint16_t vendor, uint16_t product) = 0;
    // "Maker|Model", empty for an unknown pair.
    virtual std::string Name(uint16_t vendor, uint16_t product) = 0;
    // The driver of the pair, or null.
    virtual TBaseDevice* Find(uint16_t vendor, uint16_t product) = 0;
};

// The connection's enumeration (HidDeviceList) and the driver registry.
IDeviceCatalog& SystemDeviceCatalog();

// One row of the device list.
struct TDeviceRow
{
    bool Checked = false;
    bool Known = false;
    std::string Path;
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    std::string SerialNumber;
    uint16_t Release = 0;
    std::string Manufacturer;
    std::string Name;
    uint16_t UsagePage = 0;
    uint16_t Usage = 0;
    uint16_t InputReportLength = 0;
    uint16_t OutputReportLength = 0;
    uint16_t FeatureReportLength = 0;
    int32_t InterfaceNumber = -1;
};

// The rows for an enumeration: skipped, borrowed, named and ordered as above;
// the row of the stored ids is checked.
std::vector<TDeviceRow> BuildDeviceRows(const std::vector<THidDeviceInfo>& interfaces, IDeviceCatalog& catalog,
                                        const TDeviceSettings& edited);

constexpr int DeviceListColumns = 9;
QString DeviceColumnTitle(int column);
QString DeviceCellText(const TDeviceRow& row, int column);

// One drop-down list of driver options: (value, text) and the selection.
struct TOptionList
{
    std::vector<std::pair<int16_t, QString>> Items;
    int Selected = -1;
    int Default = -1;  // the item the driver flagged as default, -1 for none

    int IndexOf(int16_t value) const;
    // The selected item's value, or fallback without a selection.
    int16_t SelectedValue(int16_t fallback) const
    {
        return Selected >= 0 ? Items[std::size_t(Selected)].first : fallback;
    }
};

// The three lists for the working copy, as a driver offers them (all empty
// without a driver). A pulse width id of 0 becomes the default width's value.
struct TDeviceOptionLists
{
    TOptionList Widths;
    TOptionList Periods;
    TOptionList Modes;
};
TDeviceOptionLists LoadDeviceOptions(TBaseDevice* driver, TDeviceSettings& edited);
// The periods offered for another width: the previously selected period is
// kept when the new list has it, else the driver's default or first item.
TOptionList ReloadPulsePeriods(TBaseDevice* driver, int16_t width, std::optional<int16_t> previousPeriod);

class TDevicePage final : public QWidget, public ISettingsPage
{
    Q_OBJECT

public:
    static inline const char* AutoDeviceCaption = "Automatic selection of supported device";

    // catalog: null for the system's.
    explicit TDevicePage(IDeviceCatalog* catalog = nullptr, QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override;
    void StorePage(TSettingsCopy& copy) override;

    // Rebuilds the list (the "Refresh" button).
    void FillDeviceList();
    // Refills the option lists from the driver of the working copy's ids.
    void FillDeviceCombos();
    // The operator chose a row (its radio button, a double click): refused
    // with a message while the automatic selection is ticked; only known rows
    // can be chosen. True when the row is now the chosen one.
    bool ChooseRow(int row);

    const std::vector<TDeviceRow>& Rows() const { return FRows; }
    const TDeviceSettings& EditedDevice() const { return FEdited; }

    QTreeWidget& DeviceList() { return *FList; }
    QCheckBox& AutoDevice() { return *FAutoDevice; }
    QComboBox& PulseWidths() { return *FWidths; }
    QComboBox& PulsePeriods() { return *FPeriods; }
    QComboBox& DeviceModes() { return *FModes; }
    QLabel& DeviceModeLabel() { return *FModeLabel; }
    QSpinBox& ScanPeriod() { return *FScanPeriod; }
    QSpinBox& SendPeriodCorrection() { return *FSendPlus; }
    QSpinBox& BufferAuto() { return *FBufferAuto; }
    QSpinBox& BufferManual() { return *FBufferManual; }

    // The operator picked another pulse width.
    void PulseWidthPicked();

private:
    void ShowRows();
    void ShowOptions(QComboBox& box, const TOptionList& list);

    IDeviceCatalog& FCatalog;
    TDeviceSettings FEdited;
    bool FAutoAtLoad = true;
    std::vector<TDeviceRow> FRows;
    QCheckBox* FAutoDevice;
    QPushButton* FRefresh;
    QTreeWidget* FList;
    QLabel* FWidthLabel;
    QComboBox* FWidths;
    QLabel* FPeriodLabel;
    QComboBox* FPeriods;
    QSpinBox* FSendPlus;
    QSpinBox* FBufferAuto;
    QSpinBox* FBufferManual;
    QLabel* FModeLabel;
    QComboBox* FModes;
    QSpinBox* FScanPeriod;
};
