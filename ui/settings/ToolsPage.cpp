/*
 * Builds the Tools page: a scroll area holding one TFrameTool per tool, above the tool-change
 * options and two TFrameToolCoord frames for the change and height positions. LoadPage rebuilds
 * the frames from the working copy's count and tool list, the count arrows add or delete frames at
 * the end of the list, and StorePage builds a new tool list from the frames. FFrames and FBase are
 * changed together on every push and pop, so index i of both always describes the same tool.
 * PrepareToolsForDialog works on the process-wide records and must run before the dialog takes the
 * copy that LoadPage reads.
 */
#include "ui/settings/ToolsPage.h"
#include "ui/settings/SettingsPages.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "ui/settings/ToolFrames.h"

namespace {

constexpr int EmptyTableCount = 10;  // tools offered when the table is empty

// The count the page works with: below 1 means "no table yet", above the
// maximum is capped.
int UsableCount(int count) { return std::clamp(count, 0, MaxToolCount); }

}  // namespace

// The count is clamped first, so 0 and negative counts (for example -3) both become 0 and the
// table is replaced by ten default records; any count of 1 or more leaves both arguments
// untouched.
void PrepareToolsForDialog(TToolSettings& settings, TToolTable& table)
{
    if (UsableCount(settings.ToolCount) != 0)
        return;
    table.Replace(TToolList(EmptyTableCount));
    settings.ToolCount = EmptyTableCount;
}

TToolsPage::TToolsPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);

    FScroll = new QScrollArea(this);
    FScroll->setObjectName(QStringLiteral("ScrollBoxTools"));
    FScroll->setWidgetResizable(true);
    // The layout starts with only a stretch; AddFrame inserts frames in front of it.
    FToolsBox = new QWidget(FScroll);
    FToolsLayout = new QVBoxLayout(FToolsBox);
    FToolsLayout->setContentsMargins(2, 2, 2, 2);
    FToolsLayout->addStretch();
    FScroll->setWidget(FToolsBox);
    layout->addWidget(FScroll, 1);

    auto* lower = new QHBoxLayout;

    auto* changeSetting = new QGroupBox(QStringLiteral("Tool change setting"), this);
    auto* settingLayout = new QVBoxLayout(changeSetting);
    FUseAtc = new QCheckBox(QStringLiteral("Use ATC"), changeSetting);
    settingLayout->addWidget(FUseAtc);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of tools"), changeSetting));
    FLabelCount = new QLabel(QStringLiteral("0"), changeSetting);
    QFont bold = FLabelCount->font();
    bold.setBold(true);
    FLabelCount->setFont(bold);
    countRow->addWidget(FLabelCount);
    countRow->addWidget(MakeArrows(changeSetting, FCountUp, FCountDown));
    countRow->addStretch();
    settingLayout->addLayout(countRow);
    FMaxZ = new QCheckBox(QStringLiteral("Move to maximum Z in G-Code file"), changeSetting);
    FSafeZ = new QCheckBox(QStringLiteral("Move to safe Z"), changeSetting);
    FPause = new QCheckBox(QStringLiteral("Pause execution G-Code file"), changeSetting);
    settingLayout->addWidget(FMaxZ);
    settingLayout->addWidget(FSafeZ);
    settingLayout->addWidget(FPause);
    settingLayout->addStretch();
    lower->addWidget(changeSetting);

    auto* positions = new QVBoxLayout;
    auto* changeBox = new QGroupBox(QStringLiteral("Tool change position"), this);
    auto* changeLayout = new QVBoxLayout(changeBox);
    FToolChange = new QCheckBox(QStringLiteral("Move to tool change position"), changeBox);
    FChangePosition = new TFrameToolCoord(changeBox);
    changeLayout->addWidget(FToolChange);
    changeLayout->addWidget(FChangePosition);
    positions->addWidget(changeBox);
    auto* heightBox = new QGroupBox(QStringLiteral("Tool height position"), this);
    auto* heightLayout = new QVBoxLayout(heightBox);
    FToolHeight = new QCheckBox(QStringLiteral("Use tool height"), heightBox);
    FHeightPosition = new TFrameToolCoord(heightBox);
    heightLayout->addWidget(FToolHeight);
    heightLayout->addWidget(FHeightPosition);
    positions->addWidget(heightBox);
    lower->addLayout(positions, 1);
    layout->addLayout(lower);

    connect(FCountUp, &QToolButton::clicked, this, [this] { ChangeCount(true); });
    connect(FCountDown, &QToolButton::clicked, this, [this] { ChangeCount(false); });
}

void TToolsPage::ClearFrames()
{
    while (!FFrames.empty()) {
        // Deleting a frame also removes it from the layout; the matching base record is popped so
        // the two vectors stay the same length.
        delete FFrames.back();
        FFrames.pop_back();
        FBase.pop_back();
    }
}

void TToolsPage::AddFrame(const TToolRecord& record)
{
    // The index equals the current frame count, so the new frame is the next tool: index 0 is
    // named FrameTool0 and loaded as tool T1.
    const int index = FrameCount();
    auto* frame = new TFrameTool(FToolsBox);
    frame->setObjectName(QStringLiteral("FrameTool") + QString::number(index));
    // Frames stay hidden until the caller shows them all together while updates are off.
    frame->hide();
    frame->Load(record, index + 1);
    // Before the closing stretch, so that tool 1 stays at the top.
    FToolsLayout->insertWidget(index, frame);
    // The list shows at least one whole tool; longer lists scroll.
    if (index == 0) {
        const QMargins margins = FToolsLayout->contentsMargins();
        // The minimum height is the first frame's size hint plus the layout's top and bottom
        // margins and the scroll area's frame on both sides.
        FScroll->setMinimumHeight(frame->sizeHint().height() + margins.top() + margins.bottom() +
                                  2 * FScroll->frameWidth());
    }
    FFrames.push_back(frame);
    FBase.push_back(record);
}

void TToolsPage::LoadPage(const TSettingsCopy& copy)
{
    // Painting is held off while all frames are rebuilt.
    FToolsBox->setUpdatesEnabled(false);
    ClearFrames();
    const TToolList* stored = &copy.ToolList;
    int count = UsableCount(copy.Tools.ToolCount);
    if (count == 0)
        count = EmptyTableCount;  // ten empty tools (the opening already stored them)
    // The records stand behind the count; a file whose count exceeds its
    // records shows the missing tools empty rather than reading past the list.
    const auto recordOf = [&stored](int i) {
        return static_cast<std::size_t>(i) < stored->size() ? (*stored)[static_cast<std::size_t>(i)] : TToolRecord{};
    };
    // If the stored list is empty, a default record stands in for tool 1.
    FFirstStored = recordOf(0);
    for (int i = 0; i < count; ++i)
        AddFrame(recordOf(i));
    for (TFrameTool* frame : FFrames)
        frame->show();
    FToolsBox->setUpdatesEnabled(true);

    FHeightPosition->Load(copy.Tools.HeightPosition);
    FChangePosition->Load(copy.Tools.ChangePosition);
    FUseAtc->setChecked(copy.Tools.UseAtc != 0);
    FMaxZ->setChecked(copy.Tools.MoveToMaxZ != 0);
    FSafeZ->setChecked(copy.Tools.MoveToSafeZ != 0);
    FPause->setChecked(copy.Tools.PauseForChange != 0);
    FToolChange->setChecked(copy.Tools.MoveToChangePosition != 0);
    FToolHeight->setChecked(copy.Tools.UseToolHeight != 0);
    // The label shows the count in use; a stored count of 0 shows 10 here, and StorePage later
    // writes 10 because it counts the frames.
    FLabelCount->setText(QString::number(count));
}

void TToolsPage::ChangeCount(bool up)
{
    // The new count comes from the frame count, not the label, and stays between 1 and
    // MaxToolCount, so the down arrow never removes the last frame and the up arrow does nothing
    // at the maximum.
    const int count = std::clamp(FrameCount() + (up ? 1 : -1), 1, MaxToolCount);
    FLabelCount->setText(QString::number(count));
    FToolsBox->setUpdatesEnabled(false);
    if (FrameCount() < count) {
        // The scroll position is saved and restored, so the view stays where it was after frames
        // are added.
        const int scroll = FScroll->verticalScrollBar() ? FScroll->verticalScrollBar()->value() : 0;
        while (FrameCount() < count)
            AddFrame(FFirstStored);
        for (TFrameTool* frame : FFrames)
            frame->show();
        if (FScroll->verticalScrollBar())
            FScroll->verticalScrollBar()->setValue(scroll);
    }
    // Frames come off the end, so the highest-numbered tools and their base records are dropped.
    while (FrameCount() > count) {
        delete FFrames.back();
        FFrames.pop_back();
        FBase.pop_back();
    }
    FToolsBox->setUpdatesEnabled(true);
    FToolsBox->update();
}

void TToolsPage::StorePage(TSettingsCopy& copy)
{
    TToolList tools;
    tools.reserve(FFrames.size());
    for (std::size_t i = 0; i < FFrames.size(); ++i) {
        // Starting from the base record keeps any field that the frame does not edit.
        TToolRecord record = FBase[i];
        FFrames[i]->Save(record);
        tools.push_back(record);
    }
    // The stored count always equals the length of the new list.
    copy.Tools.ToolCount = static_cast<int32_t>(tools.size());
    copy.ToolList = std::move(tools);  // published with the copy on Save and Apply

    FHeightPosition->Save(copy.Tools.HeightPosition);
    FChangePosition->Save(copy.Tools.ChangePosition);
    copy.Tools.UseAtc = FUseAtc->isChecked() ? 1 : 0;
    copy.Tools.MoveToMaxZ = FMaxZ->isChecked() ? 1 : 0;
    copy.Tools.MoveToSafeZ = FSafeZ->isChecked() ? 1 : 0;
    copy.Tools.PauseForChange = FPause->isChecked() ? 1 : 0;
    copy.Tools.MoveToChangePosition = FToolChange->isChecked() ? 1 : 0;
    copy.Tools.UseToolHeight = FToolHeight->isChecked() ? 1 : 0;
}

TSettingsPageParts CreateToolsPage(TFormSettings&, QWidget* parent)
{
    // The same object fills both parts of the pair, since TToolsPage is both a QWidget and an
    // ISettingsPage.
    auto* page = new TToolsPage(parent);
    return {page, page};
}
