#pragma once
// The picture-to-engraving dialog: the picture as loaded, in gray at the
// engraving resolution, and in black and white as it will be engraved; the
// engraving size, spot, gray interval, power, speeds and heights; "Generate G
// code" appends the program (tools/ImageEngrave.h) to the caller's lines.

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "tools/ImageEngrave.h"
#include "tools/gui/ConvertRun.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;
class QSpinBox;
class QToolButton;
class QAction;

// The gray scale 0..255 with the engraved interval marked as its selection:
// a bar without a handle of its own.
class TColorRangeBar : public QWidget
{
public:
    explicit TColorRangeBar(QWidget* parent = nullptr);
    void SetSelection(int start, int end);
    int SelectionStart() const { return FStart; }
    int SelectionEnd() const { return FEnd; }
    QSize sizeHint() const override { return {160, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FStart = 0, FEnd = 0;
};

class TFormImageGCode : public QDialog
{
    Q_OBJECT
public:
    explicit TFormImageGCode(QWidget* parent = nullptr);

    // Reads the picture by its extension (bmp, png, jpg, jpeg, gif, any
    // case) and builds its preview, both on a worker thread with the
    // progress shown and Cancel offered (the window stays live meanwhile);
    // false when the extension is another, the picture is unreadable or the
    // load was cancelled (LoadCancelled), with no picture held then.
    bool LoadImagePicture(const QString& fileName);
    bool LoadCancelled() const { return FLoadCancelled; }
    // Why the last load failed, for the operator (the kind of file, a
    // missing, empty, truncated or damaged file, a picture too large to
    // decode with the bound); empty after a load that worked or was cancelled.
    const QString& LoadProblem() const { return FLoadProblem; }
    // Builds the gray and engrave pictures from the size edits, the scaling
    // on the worker with progress and Cancel. False when it was cancelled:
    // no preview then, and nothing to generate until a size changes.
    bool RenderImagePreview(bool widthChanged);
    // Makes the program on a worker thread, with the progress shown and
    // Cancel offered, and appends it to target; then frees the pictures.
    // False (nothing appended, the pictures kept) when it was cancelled or
    // would pass the bound on converted lines (the message is shown).
    bool GenerateImageGCode(std::vector<std::string>& target);
    // Reading, scaling or generating on the worker.
    bool Generating() const { return FRun.Running(); }
    // Cancel while generating stops the generation; otherwise it closes the dialog.
    void reject() override;

    bool AspectLocked() const { return FLocked; }
    void SetAspectLocked(bool locked);
    const QImage& WorkPicture() const { return FWork; }
    const QImage& EngravePicture() const { return FEngrave; }

    QLineEdit* EditImgWidth = nullptr;
    QLineEdit* EditImgHeight = nullptr;
    QLineEdit* EditLaserDiameter = nullptr;
    QLineEdit* EditLaserAccPos = nullptr;
    QLineEdit* EditLaserFocus = nullptr;
    std::vector<std::string>* Target = nullptr;  // where "Generate G code" appends
    QSpinBox* SpinEditLaserPower = nullptr;
    QSpinBox* SpinEditG0Speed = nullptr;
    QSpinBox* SpinEditG1Speed = nullptr;
    QSlider* TrackBarColorMin = nullptr;
    QSlider* TrackBarColorMax = nullptr;
    QLabel* PanelColorMin = nullptr;
    QLabel* PanelColorMax = nullptr;
    QLabel* LabelColorMin = nullptr;  // the sliders' values as numbers
    QLabel* LabelColorMax = nullptr;
    TColorRangeBar* TrackBarColorRange = nullptr;
    QProgressBar* ProgressGenerate = nullptr;  // shown while generating
    QLabel* ImageOriginal = nullptr;
    QLabel* ImageGrayscale = nullptr;
    QLabel* ImagePreview = nullptr;
    QLabel* GridProblem = nullptr;  // says why nothing can be engraved
    QToolButton* ImageSizeLock = nullptr;
    QAction* ActionConv = nullptr;
    QAction* ActionCancel = nullptr;
    QTimer TimerChange;

signals:
    // The progress of the work on the worker (reading, scaling, generating),
    // 0 to 1, as the dialog shows it.
    void ProgressShown(double share);

private:
    // Runs job on the worker with the bar saying what (e.g. "Reading
    // picture") and the controls disabled; true when it finished.
    bool RunWork(const QString& what, const std::function<bool(const TConvertRun::TProgress&)>& job);
    void BuildEngrave();
    void ShowPictures();
    void IntervalChanged(bool lowestMoved);
    double EditValue(QLineEdit* edit, double otherwise) const;
    void WriteEdit(QLineEdit* edit, double value);

    // The picture as loaded, in gray on the grid, as engraved; the first two
    // also as small copies for their boxes.
    QImage FSource, FShownSource, FWork, FShownWork, FEngrave;
    QWidget* FControls = nullptr;
    bool FLocked = true;
    bool FRendering = false;
    bool FLoadCancelled = false;
    QString FLoadProblem;
    bool FGridUsable = true;
    TConvertRun FRun;
};

// Shows the dialog modally and loads the picture in it (its progress and
// Cancel on screen); "Could not load image!" with the reason on a line of its
// own when it cannot be read, nothing when its loading was cancelled. True
// when lines were appended.
bool ShowImageGCode(QWidget* parent, const QString& fileName, std::vector<std::string>& target);
// Destroys the dialog (the main window's destruction).
void FreeImageGCode();
