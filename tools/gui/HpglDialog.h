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
#include "tools/gui/ConvertRun.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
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

    // Converts FileName into Target with the values on screen, on a worker
    // thread with the progress shown and Cancel offered; a failure shows its
    // message and keeps the dialog open, a cancelled run just keeps it open.
    // What the drawing holds beyond the converted instructions is told in
    // the dialog, a message and the log before the lines are used. True when
    // converted.
    bool Convert();
    bool Converting() const { return FRun.Running(); }
    // Cancel during a conversion stops it; otherwise it closes the dialog.
    void reject() override;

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
    QProgressBar* ProgressConvert = nullptr;  // shown while converting
    QLabel* LabelNotConverted = nullptr;  // what the last conversion passed over

signals:
    // A conversion's progress, 0 to 1, as the dialog shows it.
    void ProgressShown(double share);

private:
    QTreeWidgetItem* AddTemplate(QTreeWidgetItem* parent);
    void StoreScreenInto(QTreeWidgetItem* item);
    void ShowTemplate(QTreeWidgetItem* item);
    void MarkModified();
    void UpdateActions();

    QTreeWidgetItem* FFocused = nullptr;
    QWidget* FBody = nullptr;
    TConvertRun FRun;
};

// Shows the dialog (created on first use, kept with its values and templates)
// for the file; true when lines were appended to target.
bool ShowHPGLGCode(QWidget* parent, const QString& fileName, std::vector<std::string>& target);
// Destroys the dialog (the main window's destruction).
void FreeHPGLGCode();
