/*
 * Builds the HPGL conversion dialog and uses its tree widget as the template store, each item
 * keeping a whole THPGLSet in its data. Only one set is on the controls at a time:
 * SetFocusedTemplate writes the screen back into the item being left and fills the controls from
 * the new one. Templates and SetTemplates turn the item tree into records and back for saving and
 * loading. Convert hands the on-screen values to ConvertHPGL through TConvertRun and appends its
 * lines to Target, which ShowHPGLGCode sets only while the dialog runs.
 */
#include "tools/gui/HpglDialog.h"

#include <algorithm>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/MessageLog.h"
#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"
#include "platform/qt/Help.h"
#include "platform/qt/Prompter.h"
#include "platform/qt/ScreenRoom.h"

// Registers THPGLSet with QVariant, so SetOf and PutSet can keep a whole set under one item role.
Q_DECLARE_METATYPE(THPGLSet)

namespace {

// Above Qt::UserRole, so the stored set never meets the text, font or other roles Qt itself uses
// on column 0.
constexpr int SetRole = Qt::UserRole + 1;
constexpr int DesignedWidth = 760;
constexpr int DesignedHeight = 560;

// An item with nothing under SetRole yields a default-constructed THPGLSet, as QVariant::value
// does on a type mismatch.
THPGLSet SetOf(const QTreeWidgetItem* item) { return item->data(0, SetRole).value<THPGLSet>(); }

void PutSet(QTreeWidgetItem* item, const THPGLSet& set) { item->setData(0, SetRole, QVariant::fromValue(set)); }

// 0.0 is handed to TextNumber as the value for text it cannot read as a number.
double NumberOf(const QLineEdit* edit) { return TextNumber(edit->text(), 0.0); }

// An edit with the up and down buttons that add or take 1.0.
QLineEdit* StepEdit(QWidget* parent, QFormLayout* form, const char* name, const char* caption, const char* text)
{
    // The row holds the edit and its two buttons with no margins, so it lines up with the plain
    // fields of the form.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* edit = new QLineEdit(QLatin1String(text), row);
    edit->setObjectName(QLatin1String(name));
    InstallNumberKeyFilter(edit);
    layout->addWidget(edit);
    // The first pass makes the up button and the second the down one; from "-0.03", one click up
    // gives 0.97.
    for (double step : {1.0, -1.0}) {
        auto* button = new QToolButton(row);
        button->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        // Holding a button down keeps stepping.
        button->setAutoRepeat(true);
        QObject::connect(button, &QToolButton::clicked, edit,
                         [edit, step] { edit->setText(FloatText(NumberOf(edit) + step)); });
        layout->addWidget(button);
    }
    form->addRow(QLatin1String(caption), row);
    return edit;
}

// The range is set before the value: a new QSpinBox allows only 0..99, so setting 300 first would
// clamp it to 99.
QSpinBox* Spin(QWidget* parent, const char* name, int low, int high, int step, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(low, high);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

// The one dialog ShowHPGLGCode creates and reuses; null before first use and after the dialog is
// destroyed.
TFormHPGLGCode* Dialog = nullptr;

}  // namespace

TFormHPGLGCode::TFormHPGLGCode(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHPGLGCode"));
    setWindowTitle(QStringLiteral("Convert HPGL to G code"));
    SetHelpKeyword(this, "HK_HPGL_GCODE");

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ActionConv = bar->addAction(QStringLiteral("Convert to G code"));
    ActionConv->setToolTip(QStringLiteral("Convert to G code"));
    ActionCancel = bar->addAction(QStringLiteral("Cancel"));
    ActionCancel->setToolTip(QStringLiteral("Cancel convert"));
    bar->addSeparator();
    ActionAddSet = bar->addAction(QStringLiteral("Add template"));
    ActionAddKit = bar->addAction(QStringLiteral("Add child"));
    ActionDelSet = bar->addAction(QStringLiteral("Delete template"));
    ActionSave = bar->addAction(QStringLiteral("Save"));
    ActionSave->setToolTip(QStringLiteral("Save parameters"));
    layout->addWidget(bar);

    auto* split = new QSplitter(this);
    // The splitter holding both the tree and the parameters, disabled as a whole while a
    // conversion runs.
    FBody = split;
    layout->addWidget(split, 1);
    VirtualStringTreeConv = new QTreeWidget(split);
    VirtualStringTreeConv->setObjectName(QStringLiteral("VirtualStringTreeConv"));
    VirtualStringTreeConv->setHeaderHidden(true);
    // Needed for customContextMenuRequested, which opens the template menu below.
    VirtualStringTreeConv->setContextMenuPolicy(Qt::CustomContextMenu);
    VirtualStringTreeConv->setMinimumWidth(180);

    // The parameters scroll on a screen lower than they are.
    auto* panel = new QWidget;
    // The boxes below carry narrower keywords; other widgets in the panel get this one as their
    // nearest parent's.
    SetHelpKeyword(panel, "HK_HPGL_GCODE_BASIC");
    split->addWidget(ScrollingPart(panel, split));
    auto* panelLayout = new QVBoxLayout(panel);
    auto* nameRow = new QFormLayout;
    EditSetName = new QLineEdit(panel);
    EditSetName->setObjectName(QStringLiteral("EditSetName"));
    EditSetName->setMaxLength(255);
    nameRow->addRow(QStringLiteral("Template name:"), EditSetName);
    panelLayout->addLayout(nameRow);

    auto* planeBox = new QGroupBox(QStringLiteral("Machining plane"), panel);
    auto* planeLayout = new QHBoxLayout(planeBox);
    RadioButtonXY = new QRadioButton(QStringLiteral("XY"), planeBox);
    RadioButtonXZ = new QRadioButton(QStringLiteral("XZ"), planeBox);
    RadioButtonYZ = new QRadioButton(QStringLiteral("YZ"), planeBox);
    // The group makes the three plane buttons exclusive; ShowHPGLSet lifts that for a moment.
    auto* planes = new QButtonGroup(planeBox);
    for (QRadioButton* button : {RadioButtonXY, RadioButtonXZ, RadioButtonYZ}) {
        planeLayout->addWidget(button);
        planes->addButton(button);
    }
    RadioButtonXY->setChecked(true);
    panelLayout->addWidget(planeBox);

    auto* form = new QFormLayout;
    ComboBoxScale = new QComboBox(panel);
    ComboBoxScale->setObjectName(QStringLiteral("ComboBoxScale"));
    // The item index is the stored ScaleIndex, so only 0 and 1 exist; ShowHPGLSet shows any other
    // value as no choice.
    ComboBoxScale->addItems(
        {QStringLiteral("1 HPGL unit = 0.025 (1/40 mm)"), QStringLiteral("1 HPGL unit = 0.0254 (1 mil)")});
    form->addRow(QStringLiteral("Scaling:"), ComboBoxScale);
    SpinEditTravel = Spin(panel, "SpinEditTravel", 0, 15000, 100, 300);
    form->addRow(QStringLiteral("Moving speed, mm/min:"), SpinEditTravel);
    EditUptool = StepEdit(panel, form, "EditUptool", "Tool lifting, mm:", "3");
    SpinEditProcess = Spin(panel, "SpinEditProcess", 0, 15000, 100, 300);
    form->addRow(QStringLiteral("Milling speed, mm/min:"), SpinEditProcess);
    EditDowntool = StepEdit(panel, form, "EditDowntool", "Lower tool, mm:", "-0.03");
    CheckBoxOrign = new QCheckBox(QStringLiteral("At the end, move to the starting position"), panel);
    CheckBoxOrign->setChecked(true);
    form->addRow(CheckBoxOrign);
    panelLayout->addLayout(form);

    auto* stepBox = new QGroupBox(panel);
    SetHelpKeyword(stepBox, "HK_HPGL_GCODE_STEPBYSTEP");
    auto* stepForm = new QFormLayout(stepBox);
    CheckBoxAllowance = new QCheckBox(QStringLiteral("Use step by step"), stepBox);
    stepForm->addRow(CheckBoxAllowance);
    EditBeginning = StepEdit(stepBox, stepForm, "EditBeginning", "Begin with, mm:", "0.5");
    EditAllowance = StepEdit(stepBox, stepForm, "EditAllowance", "Step, mm:", "0.5");
    EditEndAllowance = StepEdit(stepBox, stepForm, "EditEndAllowance", "Last step, mm:", "0");
    panelLayout->addWidget(stepBox);

    auto* spindleBox = new QGroupBox(panel);
    SetHelpKeyword(spindleBox, "HK_HPGL_GCODE_SPINDLE");
    auto* spindleForm = new QFormLayout(spindleBox);
    CheckBoxUseSpindle = new QCheckBox(QStringLiteral("Turn on and off the spindle"), spindleBox);
    CheckBoxUseSpindle->setChecked(true);
    CheckBoxOffIdle = new QCheckBox(QStringLiteral("Turn off idle (laser mode)"), spindleBox);
    SpinEditSpindleSpeed = Spin(spindleBox, "SpinEditSpindleSpeed", 1, 100000, 1000, 24000);
    auto* direction = new QWidget(spindleBox);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->setContentsMargins(0, 0, 0, 0);
    RadioButtonSpindleCCW = new QRadioButton(QStringLiteral("Counterclockwise"), direction);
    // Both direction buttons share the direction widget as parent, so Qt's auto-exclusive radio
    // buttons keep only one checked without a group.
    RadioButtonSpindleCW = new QRadioButton(QStringLiteral("Clockwise"), direction);
    directionLayout->addWidget(RadioButtonSpindleCCW);
    directionLayout->addWidget(RadioButtonSpindleCW);
    RadioButtonSpindleCCW->setChecked(true);
    CheckBoxUseCooling = new QCheckBox(QStringLiteral("Use cooling"), spindleBox);
    CheckBoxUseAdditionalCooling = new QCheckBox(QStringLiteral("Use additional cooling"), spindleBox);
    spindleForm->addRow(CheckBoxUseSpindle);
    spindleForm->addRow(CheckBoxOffIdle);
    spindleForm->addRow(QStringLiteral("Spindle speed:"), SpinEditSpindleSpeed);
    spindleForm->addRow(direction);
    spindleForm->addRow(CheckBoxUseCooling);
    spindleForm->addRow(CheckBoxUseAdditionalCooling);
    panelLayout->addWidget(spindleBox);
    panelLayout->addStretch(1);
    // Index 1 is the parameter side; when the dialog grows it takes the extra width and the tree
    // keeps its own.
    split->setStretchFactor(1, 1);

    LabelNotConverted = new QLabel(this);
    LabelNotConverted->setObjectName(QStringLiteral("LabelNotConverted"));
    LabelNotConverted->setWordWrap(true);
    LabelNotConverted->hide();
    layout->addWidget(LabelNotConverted);
    ProgressConvert = new QProgressBar(this);
    ProgressConvert->setObjectName(QStringLiteral("ProgressConvert"));
    // A range of 0 to 1000 lets the 0 to 1 share from the worker show in tenths of a percent.
    ProgressConvert->setRange(0, 1000);
    ProgressConvert->setFormat(QStringLiteral("Converting... %p%"));
    ProgressConvert->hide();
    layout->addWidget(ProgressConvert);

    // Every change of the parameters or the name marks the templates modified.
    for (QLineEdit* edit : {EditUptool, EditDowntool, EditBeginning, EditAllowance, EditEndAllowance, EditSetName})
        connect(edit, &QLineEdit::textChanged, this, [this] { MarkModified(); });
    for (QSpinBox* spin : {SpinEditTravel, SpinEditProcess, SpinEditSpindleSpeed})
        connect(spin, &QSpinBox::valueChanged, this, [this] { MarkModified(); });
    connect(ComboBoxScale, &QComboBox::currentIndexChanged, this, [this] { MarkModified(); });
    // clicked, unlike toggled, fires only for the operator's clicks, so the setChecked calls in
    // ShowHPGLSet never mark anything modified; the edits and spin boxes rely on Loading instead.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             RadioButtonXY, RadioButtonXZ, RadioButtonYZ, RadioButtonSpindleCCW, RadioButtonSpindleCW, CheckBoxOrign,
             CheckBoxAllowance, CheckBoxUseSpindle, CheckBoxOffIdle, CheckBoxUseCooling, CheckBoxUseAdditionalCooling})
        connect(button, &QAbstractButton::clicked, this, [this] { MarkModified(); });

    // The dialog closes only on a finished conversion; a failure or a cancel leaves it open.
    connect(ActionConv, &QAction::triggered, this, [this] {
        if (Convert())
            accept();
    });
    connect(ActionCancel, &QAction::triggered, this, &TFormHPGLGCode::reject);
    // A new template becomes a sibling of the focused one: parent() is null for a top-level item,
    // so it goes to the top level then, as it does with nothing focused.
    connect(ActionAddSet, &QAction::triggered, this,
            [this] { AddTemplate(FFocused != nullptr ? FFocused->parent() : nullptr); });
    // A child goes under the focused template, which is expanded to show it; with nothing focused
    // it becomes top level.
    connect(ActionAddKit, &QAction::triggered, this, [this] {
        QTreeWidgetItem* parent = FFocused;
        AddTemplate(parent);
        if (parent != nullptr)
            parent->setExpanded(true);
    });
    connect(ActionDelSet, &QAction::triggered, this, [this] {
        if (FFocused == nullptr)
            return;
        // FFocused is cleared before the delete, so any currentItemChanged the removal raises
        // finds no focused item to write the screen into or unbold. Deleting an item deletes its
        // children with it.
        QTreeWidgetItem* doomed = FFocused;
        FFocused = nullptr;
        delete doomed;
        SetFocusedTemplate(nullptr);
        Modified = true;
        UpdateActions();
    });
    // Modified is cleared only by a successful save; after a failed one Save stays enabled.
    connect(ActionSave, &QAction::triggered, this, [this] {
        if (SaveHPGLTemplates())
            Modified = false;
        UpdateActions();
    });
    // current may be null, as when the tree is emptied; SetFocusedTemplate then leaves the
    // controls as they are.
    connect(VirtualStringTreeConv, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { SetFocusedTemplate(current); });
    connect(VirtualStringTreeConv, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(ActionAddSet);
        menu.addAction(ActionAddKit);
        QAction* remove = menu.addAction(QStringLiteral("Delete"));
        remove->setEnabled(ActionDelSet->isEnabled());
        // The Delete entry triggers ActionDelSet, so the menu and the toolbar share one handler;
        // its enabled state is copied when the menu opens.
        connect(remove, &QAction::triggered, ActionDelSet, &QAction::trigger);
        menu.exec(VirtualStringTreeConv->viewport()->mapToGlobal(at));
    });

    // The designed width, and the height the parameters need (at least the
    // designed one); the screen's room bounds both (KeepOnScreen).
    resize(DesignedWidth, std::max(DesignedHeight, sizeHint().height()));
    KeepOnScreen(*this);

    // Whatever loading does, the dialog opens unmodified with the tree fully expanded.
    LoadHPGLTemplates();
    VirtualStringTreeConv->expandAll();
    Modified = false;
    UpdateActions();
}

// ShowTemplate sets Loading while it fills the controls, so the signals that filling raises are
// not taken as edits.
void TFormHPGLGCode::MarkModified()
{
    if (Loading)
        return;
    Modified = true;
    UpdateActions();
}

// Delete needs a focused template; Save is offered only while there are unsaved changes.
void TFormHPGLGCode::UpdateActions()
{
    ActionDelSet->setEnabled(FFocused != nullptr);
    ActionSave->setEnabled(Modified);
}

void TFormHPGLGCode::ShowHPGLSet(const THPGLSet& set)
{
    // A plane outside 0..2 leaves all three unchecked.
    QButtonGroup* planes = RadioButtonXY->group();
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted until all
    // three states are set.
    planes->setExclusive(false);
    RadioButtonXY->setChecked(set.Plane == 0);
    RadioButtonXZ->setChecked(set.Plane == 1);
    RadioButtonYZ->setChecked(set.Plane == 2);
    planes->setExclusive(true);
    // -1 leaves the combo box with no choice; reading the screen back then gives ScaleIndex -1.
    ComboBoxScale->setCurrentIndex(set.ScaleIndex == 0 || set.ScaleIndex == 1 ? set.ScaleIndex : -1);
    SpinEditTravel->setValue(set.TravelFeed);
    SpinEditProcess->setValue(set.WorkFeed);
    EditUptool->setText(FloatText(set.PenUpHeight));
    EditDowntool->setText(FloatText(set.PenDownHeight));
    CheckBoxOrign->setChecked(set.ReturnToStart != 0);
    CheckBoxAllowance->setChecked(set.StepByStep != 0);
    EditBeginning->setText(FloatText(set.FirstDepth));
    EditAllowance->setText(FloatText(set.DepthStep));
    EditEndAllowance->setText(FloatText(set.LastStep));
    CheckBoxUseSpindle->setChecked(set.UseSpindle != 0);
    CheckBoxOffIdle->setChecked(set.OffWhenIdle != 0);
    SpinEditSpindleSpeed->setValue(set.SpindleSpeed);
    RadioButtonSpindleCCW->setChecked(set.CounterClockwise != 0);
    // Exactly one direction button ends up checked: CounterClockwise 0 checks Clockwise, any other
    // value checks Counterclockwise.
    RadioButtonSpindleCW->setChecked(set.CounterClockwise == 0);
    CheckBoxUseCooling->setChecked(set.Cooling != 0);
    CheckBoxUseAdditionalCooling->setChecked(set.AdditionalCooling != 0);
}

THPGLSet TFormHPGLGCode::ReadHPGLControls() const
{
    THPGLSet set;
    // With no plane button checked the set reads as 0; a stored plane of 5, shown with nothing
    // checked, comes back as XY.
    set.Plane = RadioButtonXY->isChecked() ? 0 : RadioButtonXZ->isChecked() ? 1 : RadioButtonYZ->isChecked() ? 2 : 0;
    set.ScaleIndex = ComboBoxScale->currentIndex();
    set.TravelFeed = SpinEditTravel->value();
    set.WorkFeed = SpinEditProcess->value();
    set.PenUpHeight = NumberOf(EditUptool);
    set.PenDownHeight = NumberOf(EditDowntool);
    // Check boxes are stored as 1 or 0.
    set.ReturnToStart = CheckBoxOrign->isChecked() ? 1 : 0;
    set.StepByStep = CheckBoxAllowance->isChecked() ? 1 : 0;
    set.FirstDepth = NumberOf(EditBeginning);
    set.DepthStep = NumberOf(EditAllowance);
    set.LastStep = NumberOf(EditEndAllowance);
    set.UseSpindle = CheckBoxUseSpindle->isChecked() ? 1 : 0;
    set.OffWhenIdle = CheckBoxOffIdle->isChecked() ? 1 : 0;
    set.SpindleSpeed = SpinEditSpindleSpeed->value();
    set.CounterClockwise = RadioButtonSpindleCCW->isChecked() ? 1 : 0;
    set.Cooling = CheckBoxUseCooling->isChecked() ? 1 : 0;
    set.AdditionalCooling = CheckBoxUseAdditionalCooling->isChecked() ? 1 : 0;
    return set;
}

// The new item first gets a copy of the screen; setCurrentItem then reaches SetFocusedTemplate,
// which stores the screen into the template left again, focuses the new item and shows its "No
// name" in the name edit.
QTreeWidgetItem* TFormHPGLGCode::AddTemplate(QTreeWidgetItem* parent)
{
    // The template being left keeps what is on screen; the new one starts from it.
    StoreScreenInto(FFocused);
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(VirtualStringTreeConv);
    item->setText(0, QStringLiteral("No name"));
    PutSet(item, ReadHPGLControls());
    // Items added while loading are not edits.
    if (!Loading)
        Modified = true;
    VirtualStringTreeConv->setCurrentItem(item);
    UpdateActions();
    return item;
}

// Both the set and the item's name are taken from the controls; a null item is a no-op.
void TFormHPGLGCode::StoreScreenInto(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    PutSet(item, ReadHPGLControls());
    item->setText(0, EditSetName->text());
}

void TFormHPGLGCode::ShowTemplate(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    Loading = true;
    ShowHPGLSet(SetOf(item));
    EditSetName->setText(item->text(0));
    Loading = false;
}

// Calling it again with the focused item does nothing, which also ends the round trip through
// currentItemChanged.
void TFormHPGLGCode::SetFocusedTemplate(QTreeWidgetItem* item)
{
    if (item == FFocused)
        return;
    StoreScreenInto(FFocused);
    if (FFocused != nullptr) {
        // The focused template is the one shown in bold.
        QFont font = FFocused->font(0);
        font.setBold(false);
        FFocused->setFont(0, font);
    }
    FFocused = item;
    if (item != nullptr) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
        // FFocused is already set here, so the currentItemChanged this raises comes back and stops
        // at the first check.
        if (VirtualStringTreeConv->currentItem() != item)
            VirtualStringTreeConv->setCurrentItem(item);
    } else {
        VirtualStringTreeConv->setCurrentItem(nullptr);
    }
    // With a null item the controls keep their values.
    ShowTemplate(item);
    UpdateActions();
}

QTreeWidgetItem* TFormHPGLGCode::FocusedTemplate() const { return FFocused; }

namespace {

// Walks the item depth first, keeping the children in their tree order.
THPGLTemplate TemplateOf(const QTreeWidgetItem* item)
{
    THPGLTemplate node{item->text(0).toStdString(), SetOf(item), {}};
    for (int index = 0; index < item->childCount(); ++index)
        node.Children.push_back(TemplateOf(item->child(index)));
    return node;
}

// Rebuilds the children of item from the records, recursing the same way TemplateOf walks them.
void AddItems(QTreeWidgetItem* item, const std::vector<THPGLTemplate>& children)
{
    for (const THPGLTemplate& child : children) {
        auto* childItem = new QTreeWidgetItem(item);
        childItem->setText(0, QString::fromStdString(child.Name));
        PutSet(childItem, child.Set);
        AddItems(childItem, child.Children);
    }
}

}  // namespace

// Reads only what the items hold; edits on screen reach the focused item only through
// StoreScreenInto, which SaveHPGLTemplates calls first.
std::vector<THPGLTemplate> TFormHPGLGCode::Templates() const
{
    std::vector<THPGLTemplate> templates;
    for (int index = 0; index < VirtualStringTreeConv->topLevelItemCount(); ++index)
        templates.push_back(TemplateOf(VirtualStringTreeConv->topLevelItem(index)));
    return templates;
}

void TFormHPGLGCode::SetTemplates(const std::vector<THPGLTemplate>& templates)
{
    // Cleared before the tree is emptied, so any currentItemChanged raised by clear() finds no
    // item to store into; the controls keep what they show.
    FFocused = nullptr;
    VirtualStringTreeConv->clear();
    for (const THPGLTemplate& node : templates) {
        auto* item = new QTreeWidgetItem(VirtualStringTreeConv);
        item->setText(0, QString::fromStdString(node.Name));
        PutSet(item, node.Set);
        AddItems(item, node.Children);
    }
    VirtualStringTreeConv->expandAll();
    UpdateActions();
}

bool TFormHPGLGCode::LoadHPGLTemplates()
{
    std::vector<THPGLTemplate> templates;
    // The global function reads the records; when it fails the tree keeps what it had.
    if (!::LoadHPGLTemplates(templates))
        return false;
    SetTemplates(templates);
    return true;
}

bool TFormHPGLGCode::SaveHPGLTemplates()
{
    // The template in focus keeps what is on screen; it stays in focus.
    StoreScreenInto(FFocused);
    // The global function writes the records; its result decides whether the caller clears
    // Modified.
    return ::SaveHPGLTemplates(Templates());
}

bool TFormHPGLGCode::Convert()
{
    // Nothing runs without a target list or while another run is still going.
    if (Target == nullptr || FRun.Running())
        return false;
    // The values are read here on the GUI thread; the worker gets them as locals and reaches no
    // widget.
    const THPGLSet set = ReadHPGLControls();
    const std::string fileName = FileName.toStdString();
    std::vector<std::string> lines;
    std::string error;
    THpglReport report;
    // The memory budget is taken once, before the run, and passed to the converter in its options.
    const int64_t maxBytes = ProgramMemoryBudget();

    ProgressConvert->setValue(0);
    ProgressConvert->show();
    LabelNotConverted->hide();
    // Only the body and Convert are disabled; Cancel stays usable, and reject turns it into a
    // cancel of the run.
    FBody->setEnabled(false);
    ActionConv->setEnabled(false);
    // The job fills lines, error and report, which are read once Run has returned.
    const bool converted = FRun.Run(
        this,
        [&](const TConvertRun::TProgress& progress) {
            TConvertOptions options;
            options.MaxProgramBytes = maxBytes;
            options.Progress = progress;
            return ConvertHPGL(fileName, set, lines, error, options, &report);
        },
        [this](double share) {
            // The share goes from 0 to 1; 0.4567 becomes 456 on the 0 to 1000 bar.
            ProgressConvert->setValue(int(share * 1000));
            emit ProgressShown(share);
        });
    ProgressConvert->hide();
    FBody->setEnabled(true);
    ActionConv->setEnabled(true);

    // A failure reported by the run itself replaces the converter's error text.
    if (!converted && !FRun.Failure().empty())
        error = FRun.Failure();
    if (!converted) {
        // A cancelled conversion shows no message and keeps the dialog open.
        if (!report.Cancelled)
            Prompter().Message(this, QStringLiteral("Convert HPGL to G code"), QString::fromStdString(error),
                               TPromptIcon::Error, pbOk);
        return false;
    }
    // Passed-over content is only reported; the converted lines are still appended.
    const std::string notConverted = NotConvertedText(report);
    if (!notConverted.empty()) {
        LabelNotConverted->setText(QString::fromStdString(notConverted));
        LabelNotConverted->show();
        AddLogMessage(notConverted, lkError, false);
        Prompter().Message(this, QStringLiteral("Convert HPGL to G code"), QString::fromStdString(notConverted),
                           TPromptIcon::Warning, pbOk);
    }
    // The converted lines are moved onto the end of the caller's list.
    AppendLines(*Target, std::move(lines));
    return true;
}

// QDialog sends Escape and the window's close through reject too, so during a run they cancel it
// instead of closing.
void TFormHPGLGCode::reject()
{
    if (FRun.Running()) {
        FRun.Cancel();
        return;
    }
    QDialog::reject();
}

// The dialog is parented to the first caller's parent and reused, values and templates included,
// by later calls.
bool ShowHPGLGCode(QWidget* parent, const QString& fileName, std::vector<std::string>& target)
{
    if (Dialog == nullptr) {
        Dialog = new TFormHPGLGCode(parent);
        // Clearing the pointer when the dialog is destroyed, for instance with its parent, keeps
        // it from being used afterwards.
        QObject::connect(Dialog, &QObject::destroyed, [] { Dialog = nullptr; });
    }
    Dialog->FileName = fileName;
    Dialog->Target = &target;
    // Target points at the caller's list only during exec, so Convert refuses to run outside it.
    const bool converted = Dialog->exec() == QDialog::Accepted;
    Dialog->Target = nullptr;
    return converted;
}

void FreeHPGLGCode()
{
    // Deleting a null pointer does nothing, so this may be called before first use.
    delete Dialog;
    Dialog = nullptr;
}
