#pragma once
// The "Tools" page of the settings dialog: one tool frame per tool (1 to
// 100), the tool-change options and the change and height-measuring
// positions. Storing the page publishes a new tool table as a whole; a run
// that holds the old table keeps reading it.

#include <QWidget>

#include <vector>

#include "config/Settings.h"
#include "ui/settings/SettingsPage.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TFrameTool;
class TFrameToolCoord;

// Opening the dialog turns a tool count of 0 (or a count below 0 read from a
// damaged file) into ten empty tools, at once and whether the dialog is then
// saved or cancelled. Called on the process-wide records before the dialog
// takes its working copy.
void PrepareToolsForDialog(TToolSettings& settings, TToolTable& table);

class TToolsPage : public QWidget, public ISettingsPage
{
public:
    explicit TToolsPage(QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override;
    void StorePage(TSettingsCopy& copy) override;

    // One arrow of the tool count: adds or removes a frame, within 1..100.
    void ChangeCount(bool up);

    int FrameCount() const { return static_cast<int>(FFrames.size()); }
    TFrameTool* Frame(int index) const { return FFrames.at(static_cast<std::size_t>(index)); }
    QLabel* CountLabel() const { return FLabelCount; }
    QToolButton* CountUp() const { return FCountUp; }
    QToolButton* CountDown() const { return FCountDown; }
    QCheckBox* UseAtcBox() const { return FUseAtc; }
    QCheckBox* MaxZBox() const { return FMaxZ; }
    QCheckBox* SafeZBox() const { return FSafeZ; }
    QCheckBox* PauseBox() const { return FPause; }
    QCheckBox* ChangePositionBox() const { return FToolChange; }
    QCheckBox* ToolHeightBox() const { return FToolHeight; }
    TFrameToolCoord* ChangePositionFrame() const { return FChangePosition; }
    TFrameToolCoord* HeightPositionFrame() const { return FHeightPosition; }

private:
    void ClearFrames();
    void AddFrame(const TToolRecord& record);

    QScrollArea* FScroll = nullptr;
    QWidget* FToolsBox = nullptr;
    QVBoxLayout* FToolsLayout = nullptr;
    std::vector<TFrameTool*> FFrames;
    // The record each frame was loaded from: a field a frame leaves alone
    // (or an unparsable text) keeps this value on store.
    std::vector<TToolRecord> FBase;
    // Tool 1 as stored when the page was loaded: a frame added by the arrow
    // starts from it.
    TToolRecord FFirstStored;
    QCheckBox* FUseAtc = nullptr;
    QCheckBox* FMaxZ = nullptr;
    QCheckBox* FSafeZ = nullptr;
    QCheckBox* FPause = nullptr;
    QCheckBox* FToolChange = nullptr;
    QCheckBox* FToolHeight = nullptr;
    QLabel* FLabelCount = nullptr;
    QToolButton* FCountUp = nullptr;
    QToolButton* FCountDown = nullptr;
    TFrameToolCoord* FChangePosition = nullptr;
    TFrameToolCoord* FHeightPosition = nullptr;
};
