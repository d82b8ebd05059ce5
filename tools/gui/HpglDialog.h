#pragma once
// The HPGL dialog: one parameter set on screen, the tree of named templates
// on the left ("hpglsetts.bin"), and "Convert to G code", which converts the
// file with the values on screen and appends the lines to the caller's list.
//
// Choosing a template shows its values; what the operator changes goes back
// into that template when the choice moves to another one. "Save" writes the
// whole tree.

#include <QDialog>
#include <string>
#include <vector>

#include "tools/HpglTemplates.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

class TFormHPGLGCode : public QDialog
{
    Q_OBJECT
public:
    explicit TFormHPGLGCode(QWidget* parent = nullptr);

    void ShowHPGLSet(const THPGLSet& set);
    THPGLSet ReadHPGLControls() const;

    // The template tree as records, and from records (focus and selection cleared).
    std::vector<THPGLTemplate> Templates() const;
    void SetTemplates(const std::vector<THPGLTemplate>& templates);
    bool LoadHPGLTemplates();
    bool SaveHPGLTemplates();

    // Converts FileName into Target with the values on screen; a failure shows
    // its message and keeps the dialog open. True when converted.
    bool Convert();

    void SetFocusedTemplate(QTreeWidgetItem* item);
    QTreeWidgetItem* FocusedTemplate() const;

    QString FileName;
    std::vector<std::string>* Target = nullptr;
    bool Modified = false;
    bool Loading = false;

    QRadioButton* RadioButtonXY = nullptr;
    QRadioButton* RadioButtonXZ = nullptr;
    QRadioButton* RadioButtonYZ = nullptr;
    QComboBox* ComboBoxScale = nullptr;
    QSpinBox* SpinEditTravel = nullptr;
    QSpinBox* SpinEditProcess = nullptr;
    QSpinBox* SpinEditSpindleSpeed = nullptr;
    QLineEdit* EditUptool = nullptr;
    QLineEdit* EditDowntool = nullptr;
    QLineEdit* EditBeginning = nullptr;
    QLineEdit* EditAllowance = nullptr;
    QLineEdit* EditEndAllowance = nullptr;
    QCheckBox* CheckBoxOrign = nullptr;
    QCheckBox* CheckBoxAllowance = nullptr;
    QCheckBox* CheckBoxUseSpindle = nullptr;
    QCheckBox* CheckBoxOffIdle = nullptr;
    QCheckBox* CheckBoxUseCooling = nullptr;
    QCheckBox* CheckBoxUseAdditionalCooling = nullptr;
    QRadioButton* RadioButtonSpindleCCW = nullptr;
    QRadioButton* RadioButtonSpindleCW = nullptr;
    QLineEdit* EditSetName = nullptr;
    QTreeWidget* VirtualStringTreeConv = nullptr;
    QAction* ActionConv = nullptr;
    QAction* ActionCancel = nullptr;
    QAction* ActionAddSet = nullptr;
    QAction* ActionAddKit = nullptr;
    QAction* ActionDelSet = nullptr;
    QAction* ActionSave = nullptr;

private:
    QTreeWidgetItem* AddTemplate(QTreeWidgetItem* parent);
    void StoreScreenInto(QTreeWidgetItem* item);
    void ShowTemplate(QTreeWidgetItem* item);
    void MarkModified();
    void UpdateActions();

    QTreeWidgetItem* FFocused = nullptr;
};

// Shows the dialog (created on first use, kept with its values and templates)
// for the file; true when lines were appended to target.
bool ShowHPGLGCode(QWidget* parent, const QString& fileName, std::vector<std::string>& target);
// Destroys the dialog (the main window's destruction).
void FreeHPGLGCode();
