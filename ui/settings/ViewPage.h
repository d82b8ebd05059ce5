#pragma once
// The view groups of the "Common" page: the nine colours of the 3-D view,
// the grid and the machine-limits box, and the zoom extents (ViewSettings).
//
// A colour field shows a stored colour's red, green and blue; a click opens
// the colour picker ("Please choose color") at the field's colour, offering
// the nine colours as stored in ViewSettings (not as edited) as custom
// colours 0..8. Storing writes alpha 255. "Set default colors" loads the
// built-in view block into every control of the three groups; nothing
// reaches the records before the dialog stores its pages.

#include <QFrame>
#include <QWidget>

#include <array>
#include <cstdint>

#include "ui/settings/SettingsPage.h"

class QCheckBox;
class QPushButton;
class TNumberEdit;

// ColorFromBytes (the colour value of the settings' byte colours) is in
// platform/qt/Colors.h, shared with the view and the log.

constexpr int ViewColorCount = 9;

// A 24 x 24 field that shows a colour; a click calls back.
class TColorField final : public QFrame
{
    Q_OBJECT

public:
    explicit TColorField(QWidget* parent = nullptr);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor FColor;
};

class TViewPage final : public QWidget, public ISettingsPage
{
    Q_OBJECT

public:
    explicit TViewPage(QWidget* parent = nullptr);

    void LoadPage(const TSettingsCopy& copy) override { LoadViewPage(copy.View); }
    void StorePage(TSettingsCopy& copy) override { StoreViewPage(copy.View); }

    void LoadViewPage(const TViewSettings& view);
    void StoreViewPage(TViewSettings& view) const;
    // "Set default colors".
    void ActionSetDefaultColorExecute();
    // A click on colour field index 0..8.
    void PickPanelColor(int index);

    TColorField& ColorField(int index) { return *FFields[static_cast<std::size_t>(index)]; }
    QCheckBox& ShowGrid() { return *FCheckBoxShowGrid; }
    QCheckBox& ShowMachineGrid() { return *FCheckBoxShowMachineGrid; }
    TNumberEdit& GridStep() { return *FSpinEditGridStep; }
    TNumberEdit& GridWidth() { return *FSpinEditGridWidth; }
    TNumberEdit& GridHeight() { return *FSpinEditGridHeight; }
    TNumberEdit& ZoomWidth() { return *FSpinEditZoomWidth; }
    TNumberEdit& ZoomHeight() { return *FSpinEditZoomHeight; }
    QPushButton& ButtonSetDefault() { return *FButtonSetDefault; }

private:
    std::array<TColorField*, ViewColorCount> FFields{};
    std::array<uint8_t, ViewColorCount> FAlpha{};  // stored alpha per field; a picked colour is opaque
    QCheckBox* FCheckBoxShowGrid = nullptr;
    QCheckBox* FCheckBoxShowMachineGrid = nullptr;
    TNumberEdit* FSpinEditGridStep = nullptr;
    TNumberEdit* FSpinEditGridWidth = nullptr;
    TNumberEdit* FSpinEditGridHeight = nullptr;
    TNumberEdit* FSpinEditZoomWidth = nullptr;
    TNumberEdit* FSpinEditZoomHeight = nullptr;
    QPushButton* FButtonSetDefault = nullptr;
};

// The colour picker's 16 custom colours, kept for the life of the process.
QList<QColor>& CustomColors();
