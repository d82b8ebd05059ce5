/*
 * Runs the device page of the settings. It lists the HID interfaces found through an
 * IDeviceCatalog, lets the user pick one known board with a radio mark, and fills the option
 * combos from that board's driver. LoadPage copies the stored device settings into FEdited and
 * calls FillDeviceList, which rebuilds FRows with BuildDeviceRows and shows them with ShowRows. It
 * then calls FillDeviceCombos, which gets the lists from LoadDeviceOptions. A click on a radio
 * mark or a double click goes to ChooseRow, and each tree item's UserRole holds its index into
 * FRows. StorePage updates FEdited from the controls and writes it back into the copy.
 */
#include "ui/settings/DevicePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "devices/Driver.h"
#include "machine/connection/HidConnection.h"
#include "platform/qt/Help.h"
#include "platform/qt/Prompter.h"
#include "ui/settings/SettingsPages.h"

// ---- catalog ------------------------------------------------------------------

namespace {

// Forwards to the program-wide HID list and the driver lookups.
class TSystemDeviceCatalog final : public IDeviceCatalog
{
public:
    std::vector<THidDeviceInfo> Enumerate() override
    {
        // The list is refreshed first, so each call returns the interfaces present now, as a copy.
        RefreshHidDeviceList();
        return HidDeviceList;
    }
    bool IsKnown(uint16_t vendor, uint16_t product) override { return IsKnownDevice(vendor, product); }
    std::string Name(uint16_t vendor, uint16_t product) override { return GetDeviceName(vendor, product); }
    TBaseDevice* Find(uint16_t vendor, uint16_t product) override { return FindDevice(vendor, product); }
};

}  // namespace

// A single catalog, created on first use and shared by every page built without its own catalog.
IDeviceCatalog& SystemDeviceCatalog()
{
    static TSystemDeviceCatalog catalog;
    return catalog;
}

// ---- rows ---------------------------------------------------------------------

std::vector<TDeviceRow> BuildDeviceRows(const std::vector<THidDeviceInfo>& interfaces, IDeviceCatalog& catalog,
                                        const TDeviceSettings& edited)
{
    std::vector<TDeviceRow> rows;
    for (const THidDeviceInfo& info : interfaces) {
        // Known means the catalog recognises the vendor and product id pair.
        const bool known = catalog.IsKnown(info.VendorId, info.ProductId);
        // A known board is listed by the interface it reads from.
        if (known && info.InputReportLength == 0)
            continue;
        TDeviceRow row;
        row.Known = known;
        row.Path = info.Path;
        row.VendorId = info.VendorId;
        row.ProductId = info.ProductId;
        row.SerialNumber = info.SerialNumber;
        row.Release = info.ReleaseNumber;
        row.Manufacturer = info.Manufacturer;
        row.Name = info.Product;
        // Missing names come from the driver name, split at the first '|'. "Maker|Model" gives
        // maker "Maker" and model "Model"; a name without '|' becomes the manufacturer only and
        // leaves the model empty.
        if (row.Manufacturer.empty() || row.Name.empty()) {
            const std::string driverName = catalog.Name(info.VendorId, info.ProductId);
            const std::size_t bar = driverName.find('|');
            const std::string maker = driverName.substr(0, bar);
            const std::string model = bar == std::string::npos ? std::string() : driverName.substr(bar + 1);
            if (row.Manufacturer.empty())
                row.Manufacturer = maker;
            if (row.Name.empty())
                row.Name = model;
        }
        row.UsagePage = info.UsagePage;
        row.Usage = info.Usage;
        row.InputReportLength = info.InputReportLength;
        row.OutputReportLength = info.OutputReportLength;
        row.FeatureReportLength = info.FeatureReportLength;
        row.InterfaceNumber = info.InterfaceNumber;
        if (known) {
            // A board that writes on another interface: that interface's lengths.
            for (const THidDeviceInfo& other : interfaces)
                if (row.OutputReportLength == 0 && other.VendorId == info.VendorId &&
                    other.ProductId == info.ProductId && other.OutputReportLength != 0)
                    row.OutputReportLength = other.OutputReportLength;
            // The same rule applies to the feature report length.
            for (const THidDeviceInfo& other : interfaces)
                if (row.FeatureReportLength == 0 && other.VendorId == info.VendorId &&
                    other.ProductId == info.ProductId && other.FeatureReportLength != 0)
                    row.FeatureReportLength = other.FeatureReportLength;
        }
        rows.push_back(std::move(row));
    }
    // Known rows move ahead of unknown ones; stable_sort keeps the enumeration order within each
    // group.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TDeviceRow& a, const TDeviceRow& b) { return a.Known && !b.Known; });
    // The stored board's row is the chosen one (one radio button at most).
    for (TDeviceRow& row : rows)
        if (row.Known && row.VendorId == edited.VendorId && row.ProductId == edited.ProductId) {
            row.Checked = true;
            break;
        }
    return rows;
}

// Returns the caption of a list column, or an empty string outside 0..DeviceListColumns-1.
QString DeviceColumnTitle(int column)
{
    static const char* const titles[DeviceListColumns] = {
        "Name", "Manufacturer", "VID", "PID", "Version", "Serial number", "Output buffer", "Input buffer", "Handle"};
    return column >= 0 && column < DeviceListColumns ? QString::fromLatin1(titles[column]) : QString();
}

// Ids, release and report lengths are shown as decimal numbers, so vendor id 0x1234 shows as 4660.
// The last column always shows 0, and columns outside the range are empty.
QString DeviceCellText(const TDeviceRow& row, int column)
{
    switch (column) {
    case 0: return QString::fromStdString(row.Name);
    case 1: return QString::fromStdString(row.Manufacturer);
    case 2: return QString::number(row.VendorId);
    case 3: return QString::number(row.ProductId);
    case 4: return QString::number(row.Release);
    case 5: return QString::fromStdString(row.SerialNumber);
    case 6: return QString::number(row.OutputReportLength);
    case 7: return QString::number(row.InputReportLength);
    case 8: return QStringLiteral("0");
    default: return {};
    }
}

// ---- options ------------------------------------------------------------------

int TOptionList::IndexOf(int16_t value) const
{
    // A linear search for the first item with that value; -1 when none matches.
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i].first == value)
            return int(i);
    return -1;
}

namespace {

// A callback that adds each offered option to the list and remembers the
// flagged one; the selection is the flagged item or the first.
TDeviceOptionCallback Collect(TOptionList& list)
{
    // The lambda keeps a reference to the list, so the list must outlive each call made through
    // it. Only the first flagged item becomes Default, while Default is still negative.
    return [&list](int16_t value, std::string_view text, bool isDefault) {
        if (isDefault && list.Default < 0)
            list.Default = int(list.Items.size());
        list.Items.emplace_back(value, QString::fromUtf8(text.data(), qsizetype(text.size())));
        return true;
    };
}

// With no flagged item (Default -1), the first item is selected; an empty list selects -1.
void SelectDefault(TOptionList& list) { list.Selected = list.Items.empty() ? -1 : std::max(list.Default, 0); }

// The item of the stored value, else the first; nothing in an empty list.
void SelectStored(TOptionList& list, int index) { list.Selected = list.Items.empty() ? -1 : std::max(index, 0); }

}  // namespace

// Returns empty lists for a null driver. A stored pulse width of 0 is replaced in edited by the
// driver's flagged width before the periods are enumerated for that width. The stored values then
// choose the items, and a value missing from a list selects its first item. With widths 2, 4 and
// 8, 4 flagged and a stored width of 0, edited.PulseWidth becomes 4 and item 1 is selected.
TDeviceOptionLists LoadDeviceOptions(TBaseDevice* driver, TDeviceSettings& edited)
{
    TDeviceOptionLists lists;
    if (driver == nullptr)
        return lists;
    driver->EnumPulseWidths(Collect(lists.Widths));
    SelectDefault(lists.Widths);
    if (edited.PulseWidth == 0 && lists.Widths.Default >= 0)
        edited.PulseWidth = uint8_t(lists.Widths.Items[std::size_t(lists.Widths.Default)].first);
    driver->EnumPulsePeriods(int16_t(edited.PulseWidth), Collect(lists.Periods));
    SelectDefault(lists.Periods);
    driver->EnumDeviceModes(int16_t(edited.DeviceMode), Collect(lists.Modes));
    SelectDefault(lists.Modes);

    // The stored values choose the items: the width as a byte, the period
    // and the mode as 16-bit numbers.
    int width = -1;
    for (std::size_t i = 0; i < lists.Widths.Items.size(); ++i)
        if (uint8_t(lists.Widths.Items[i].first) == edited.PulseWidth) {
            width = int(i);
            break;
        }
    SelectStored(lists.Widths, width);
    SelectStored(lists.Periods, lists.Periods.IndexOf(int16_t(edited.PulsePeriod)));
    SelectStored(lists.Modes, lists.Modes.IndexOf(int16_t(edited.DeviceMode)));
    return lists;
}

// Without a previous period, the first item is selected. A previous period found in the new list
// keeps its item; otherwise the driver's flagged period, or else the first, is selected. With
// periods 5, 10 and 20 and 10 flagged, a previous 20 gives index 2 and a previous 7 gives index 1.
TOptionList ReloadPulsePeriods(TBaseDevice* driver, int16_t width, std::optional<int16_t> previousPeriod)
{
    TOptionList periods;
    if (driver == nullptr)
        return periods;
    driver->EnumPulsePeriods(width, Collect(periods));
    SelectDefault(periods);
    if (!previousPeriod)
        SelectStored(periods, 0);
    else if (const int index = periods.IndexOf(*previousPeriod); index >= 0)
        periods.Selected = index;
    return periods;
}

// ---- the page -------------------------------------------------------------------

namespace {

// Known rows carry a radio button: the item views' check mark drawn as one.
class TRadioCheckStyle final : public QProxyStyle
{
public:
    // Only the item-view check indicator is swapped; other primitives are drawn as the base style
    // draws them.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorItemViewItemCheck)
            element = PE_IndicatorRadioButton;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// A click on a radio button asks the page to choose the row.
class TDeviceRowDelegate final : public QStyledItemDelegate
{
public:
    TDeviceRowDelegate(TDevicePage& page, QObject* parent) : QStyledItemDelegate(parent), FPage(page) {}

    // Handles only a mouse release in column 0 of a row with a check state, that is a known row;
    // other events go to the default handling.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease || index.column() != 0 ||
            !index.data(Qt::CheckStateRole).isValid())
            return false;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The indicator rectangle comes from the view's style, so the hit test matches the drawn
        // radio button.
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        if (!box.contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            return false;
        // Returning true keeps the base delegate from toggling the check state itself. The marks
        // change only through ChooseRow, which may refuse.
        FPage.ChooseRow(index.data(Qt::UserRole).toInt());
        return true;
    }

private:
    TDevicePage& FPage;
};

// Spin boxes are created without a parent; adding them to the page's layout reparents them to the
// page.
QSpinBox* NewSpin(const char* name, int low, int high, int value)
{
    auto* spin = new QSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

}  // namespace

// A null catalog means the shared system catalog. A given catalog is held by reference and must
// outlive the page.
TDevicePage::TDevicePage(IDeviceCatalog* catalog, QWidget* parent)
    : QWidget(parent), FCatalog(catalog ? *catalog : SystemDeviceCatalog()),
      FAutoDevice(new QCheckBox(QString::fromLatin1(AutoDeviceCaption))),
      FRefresh(new QPushButton(QStringLiteral("Refresh"))), FList(new QTreeWidget),
      FWidthLabel(new QLabel(QStringLiteral("The duration of the control pulse"))), FWidths(new QComboBox),
      FPeriodLabel(new QLabel(QStringLiteral("Period sending commands"))), FPeriods(new QComboBox),
      FSendPlus(NewSpin("SpinEditSendPeriodPlus", -100, 1000, 0)),
      FBufferAuto(NewSpin("SpinEditBufferAuto", 50, 350, 200)),
      FBufferManual(NewSpin("SpinEditBufferManual", 50, 350, 200)),
      FModeLabel(new QLabel(QStringLiteral("Device mode"))), FModes(new QComboBox),
      FScanPeriod(NewSpin("SpinEditSendGetPeriod", 1, 20, 10))
{
    setObjectName(QStringLiteral("DevicePage"));
    SetHelpKeyword(this, "HK_SETTINGS_DEVICE");
    FAutoDevice->setObjectName(QStringLiteral("CheckBoxAutoDevice"));
    FAutoDevice->setToolTip(QString::fromLatin1(AutoDeviceCaption));
    FRefresh->setObjectName(QStringLiteral("Button3"));
    FRefresh->setToolTip(QStringLiteral("Refresh"));
    FList->setObjectName(QStringLiteral("VirtualStringTreeDevices"));
    FWidths->setObjectName(QStringLiteral("ComboBoxPulseWidth"));
    FPeriods->setObjectName(QStringLiteral("ComboBoxPulsePeriod"));
    FModes->setObjectName(QStringLiteral("ComboBoxDeviceMode"));
    FModeLabel->setObjectName(QStringLiteral("LabelDeviceMode"));

    FList->setColumnCount(DeviceListColumns);
    QStringList titles;
    for (int c = 0; c < DeviceListColumns; ++c)
        titles << DeviceColumnTitle(c);
    FList->setHeaderLabels(titles);
    // Widths for the first six columns; a 0 leaves that column at its default width.
    const int widths[] = {137, 150, 62, 62, 0, 108};
    for (int c = 0; c < 6; ++c)
        if (widths[c] > 0)
            FList->setColumnWidth(c, widths[c]);
    FList->setRootIsDecorated(false);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->header()->setSectionsMovable(true);
    // setStyle does not take ownership of the style, so the style is parented to the list and
    // deleted with it.
    auto* radioStyle = new TRadioCheckStyle;
    radioStyle->setParent(FList);
    FList->setStyle(radioStyle);
    FList->setItemDelegate(new TDeviceRowDelegate(*this, FList));
    connect(FList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { ChooseRow(item->data(0, Qt::UserRole).toInt()); });
    connect(FRefresh, &QPushButton::clicked, this, [this] { FillDeviceList(); });
    // activated fires only on a user choice, not when ShowOptions refills the combo.
    connect(FWidths, &QComboBox::activated, this, [this](int) { PulseWidthPicked(); });

    // The pulse width and period, the send-period correction and the two
    // buffers are kept but not shown.
    for (QWidget* hidden : std::initializer_list<QWidget*>{FWidthLabel, FWidths, FPeriodLabel, FPeriods, FSendPlus,
                                                           FBufferAuto, FBufferManual})
        hidden->setVisible(false);
    // The mode controls start hidden; FillDeviceCombos shows them when the driver offers modes.
    FModeLabel->setVisible(false);
    FModes->setVisible(false);

    auto* top = new QHBoxLayout;
    auto* devicesLabel = new QLabel(QStringLiteral("Devices:"));
    devicesLabel->setObjectName(QStringLiteral("Label1"));
    top->addWidget(devicesLabel);
    top->addStretch();
    top->addWidget(FAutoDevice);
    top->addWidget(FRefresh);

    auto* options = new QGridLayout;
    options->addWidget(FWidthLabel, 0, 0);
    options->addWidget(FWidths, 0, 1);
    options->addWidget(FPeriodLabel, 1, 0);
    options->addWidget(FPeriods, 1, 1);
    options->addWidget(FSendPlus, 2, 1);
    options->addWidget(FBufferAuto, 3, 1);
    options->addWidget(FBufferManual, 4, 1);
    options->addWidget(FModeLabel, 5, 0);
    options->addWidget(FModes, 5, 1);
    auto* scanLabel = new QLabel(QStringLiteral("The period of scanning coordinates"));
    scanLabel->setObjectName(QStringLiteral("Label2"));
    options->addWidget(scanLabel, 6, 0);
    options->addWidget(FScanPeriod, 6, 1);
    options->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FList, 1);
    layout->addLayout(options);
}

// FAutoAtLoad keeps the stored auto-select flag for later refreshes. FillDeviceCombos runs again
// here so the combos are filled even when no row is checked.
void TDevicePage::LoadPage(const TSettingsCopy& copy)
{
    FEdited = copy.Device;
    FAutoAtLoad = copy.General.AutoSelectDevice != 0;
    FillDeviceList();
    FillDeviceCombos();
}

void TDevicePage::StorePage(TSettingsCopy& copy)
{
    copy.General.AutoSelectDevice = FAutoDevice->isChecked() ? 1 : 0;
    // The selection.
    if (FAutoDevice->isChecked()) {
        // With auto-select the stored ids are zeroed. Otherwise the checked known row supplies
        // them, and with no checked row the previous ids stay.
        FEdited.VendorId = 0;
        FEdited.ProductId = 0;
    } else {
        const auto chosen =
            std::find_if(FRows.begin(), FRows.end(), [](const TDeviceRow& row) { return row.Known && row.Checked; });
        if (chosen != FRows.end()) {
            FEdited.VendorId = chosen->VendorId;
            FEdited.ProductId = chosen->ProductId;
        }
    }
    // The options: a list without a selection keeps its id.
    if (FPeriods->currentIndex() >= 0)
        FEdited.PulsePeriod = int16_t(FPeriods->currentData().toInt());
    if (FWidths->currentIndex() >= 0)
        FEdited.PulseWidth = uint8_t(FWidths->currentData().toInt());
    if (FModes->currentIndex() >= 0)
        FEdited.DeviceMode = int16_t(FModes->currentData().toInt());
    // The spin values are stored even though their boxes are hidden.
    FEdited.SendPeriodCorrection = int16_t(FSendPlus->value());
    FEdited.ScanPeriodMs = FScanPeriod->value();
    FEdited.RunBuffer = FBufferAuto->value();
    FEdited.ManualBuffer = FBufferManual->value();
    copy.Device = FEdited;
}

void TDevicePage::FillDeviceList()
{
    // The auto box is ticked when the stored flag was set or no board is stored (ids 0 and 0);
    // Refresh applies the same rule again.
    FAutoDevice->setChecked(FAutoAtLoad || (FEdited.VendorId == 0 && FEdited.ProductId == 0));
    FRows = BuildDeviceRows(FCatalog.Enumerate(), FCatalog, FEdited);
    ShowRows();
    // The combos are refilled only when a row matched the stored board.
    if (std::any_of(FRows.begin(), FRows.end(), [](const TDeviceRow& row) { return row.Checked; }))
        FillDeviceCombos();
}

// Rebuilds the tree from FRows. Each item's UserRole holds its row index. Only known rows get a
// check state and a bold font, so unknown rows show no radio button.
void TDevicePage::ShowRows()
{
    FList->clear();
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        const TDeviceRow& row = FRows[i];
        auto* item = new QTreeWidgetItem(FList);
        item->setData(0, Qt::UserRole, int(i));
        for (int c = 0; c < DeviceListColumns; ++c)
            item->setText(c, DeviceCellText(row, c));
        if (row.Known) {
            item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
            QFont font = item->font(0);
            font.setBold(true);
            for (int c = 0; c < DeviceListColumns; ++c)
                item->setFont(c, font);
        }
    }
}

// Returns false for an index out of range, an unknown row, or while auto-select is ticked (after
// showing a message). Returns true when the row was already chosen, leaving its options alone.
// Choosing a new row clears the stored width, period and mode to 0. FillDeviceCombos then takes
// the driver's default width and selects the period and mode items of value 0, or else the first
// ones.
bool TDevicePage::ChooseRow(int index)
{
    if (index < 0 || index >= int(FRows.size()) || !FRows[std::size_t(index)].Known)
        return false;
    TDeviceRow& row = FRows[std::size_t(index)];
    if (row.Checked)
        return true;
    if (FAutoDevice->isChecked()) {
        ShowMessage(this,
                    QStringLiteral("Disable to select \"") + QString::fromLatin1(AutoDeviceCaption) +
                        QStringLiteral("\""),
                    TPromptIcon::Information, QStringLiteral("Attention"));
        return false;
    }
    for (TDeviceRow& other : FRows)
        other.Checked = false;
    row.Checked = true;
    // Another board: its driver's defaults apply.
    FEdited.VendorId = row.VendorId;
    FEdited.ProductId = row.ProductId;
    FEdited.PulseWidth = 0;
    FEdited.PulsePeriod = 0;
    FEdited.DeviceMode = 0;
    // Check marks are set from each item's stored row index, not from its position in the tree.
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = FList->topLevelItem(i);
        const std::size_t r = std::size_t(item->data(0, Qt::UserRole).toInt());
        if (r < FRows.size() && FRows[r].Known)
            item->setCheckState(0, FRows[r].Checked ? Qt::Checked : Qt::Unchecked);
    }
    FillDeviceCombos();
    return true;
}

// Signals are blocked while the combo is refilled; a Selected of -1 leaves it without a current
// item.
void TDevicePage::ShowOptions(QComboBox& box, const TOptionList& list)
{
    const QSignalBlocker blocker(box);
    box.clear();
    for (const auto& [value, text] : list.Items)
        box.addItem(text, int(value));
    box.setCurrentIndex(list.Selected);
}

// The driver is looked up by the edited ids. With no driver the lists come back empty and the
// combos are cleared. LoadDeviceOptions may write the driver's default width into FEdited.
void TDevicePage::FillDeviceCombos()
{
    TBaseDevice* driver = FCatalog.Find(FEdited.VendorId, FEdited.ProductId);
    const TDeviceOptionLists lists = LoadDeviceOptions(driver, FEdited);
    ShowOptions(*FWidths, lists.Widths);
    ShowOptions(*FPeriods, lists.Periods);
    ShowOptions(*FModes, lists.Modes);
    const bool modes = !lists.Modes.Items.empty();
    FModes->setVisible(modes);
    FModeLabel->setVisible(modes);
    FSendPlus->setValue(FEdited.SendPeriodCorrection);
    FScanPeriod->setValue(FEdited.ScanPeriodMs);
    FBufferAuto->setValue(FEdited.RunBuffer);
    FBufferManual->setValue(FEdited.ManualBuffer);
}

// Reloads the periods for the picked width, keeping the previous period when the new list has it;
// with no width selected, width 1 is used. The width itself reaches FEdited only in StorePage.
void TDevicePage::PulseWidthPicked()
{
    std::optional<int16_t> previous;
    if (FPeriods->currentIndex() >= 0)
        previous = int16_t(FPeriods->currentData().toInt());
    const int16_t width = FWidths->currentIndex() >= 0 ? int16_t(FWidths->currentData().toInt()) : int16_t(1);
    ShowOptions(*FPeriods, ReloadPulsePeriods(FCatalog.Find(FEdited.VendorId, FEdited.ProductId), width, previous));
}

// Builds the page with the system catalog and returns the same object in both fields of the parts.
TSettingsPageParts CreateDevicePage(TFormSettings&, QWidget* parent)
{
    auto* page = new TDevicePage(nullptr, parent);
    return {page, page};
}
