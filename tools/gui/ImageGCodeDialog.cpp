/*
 * Builds the dialog that turns a picture into laser engraving G code. The picture is read into
 * FSource, scaled on the worker to FWork with the grid's columns and rows, and FEngrave is made
 * from FWork and the two slider values; each stage clears the ones after it, so a size change
 * rebuilds FWork and FEngrave, while a slider change rebuilds only FEngrave after a short delay.
 * Every long step goes through RunWork, which shows progress and disables the controls.
 * GenerateImageGCode turns FEngrave into a 0/1 mask for the generator.
 */
#include "tools/gui/ImageGCodeDialog.h"

#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"
#include "platform/qt/Help.h"
#include "platform/qt/Prompter.h"
#include "platform/qt/ScreenRoom.h"
#include "tools/ConvertLimits.h"
#include "tools/gui/EngravePictures.h"

namespace {

// Each slider move restarts a single-shot timer with this delay, so FEngrave is rebuilt once the
// sliders have rested for 300 ms, not on every step.
constexpr int ChangeDelayMs = 300;
// The largest side of the copies shown in the picture boxes, in pixels.
constexpr int ShownPictureSide = 1024;

// The Ignored size policy keeps a large pixmap from growing the label and the layout; the minimum
// size keeps the box visible.
QLabel* PictureBox(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(180, 140);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return label;
}

// The pixmap is scaled to the label's current size, kept in proportion; expandedTo keeps a label
// not yet laid out, say 0 by 0, from asking for a zero size.
void ShowFitted(QLabel* label, const QImage& image)
{
    if (image.isNull()) {
        label->clear();
        return;
    }
    label->setPixmap(QPixmap::fromImage(image).scaled(label->size().expandedTo(QSize(16, 16)), Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation));
}

QLineEdit* NumberEdit(QWidget* parent, const char* name, const char* text)
{
    auto* edit = new QLineEdit(QLatin1String(text), parent);
    edit->setObjectName(QLatin1String(name));
    InstallNumberKeyFilter(edit);
    return edit;
}

// The edit with its up and down buttons, which add or take step and then
// end the edit (as focus out or Return do).
QWidget* WithArrows(QWidget* parent, QLineEdit* edit, double step)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The edit, made with the dialog as parent, moves into the row beside its buttons.
    edit->setParent(row);
    layout->addWidget(edit);
    for (double change : {step, -step}) {
        auto* button = new QToolButton(row);
        // Names such as "EditImgWidthUp" and "EditImgWidthDown".
        button->setObjectName(edit->objectName() + (change > 0 ? QStringLiteral("Up") : QStringLiteral("Down")));
        button->setArrowType(change > 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setAutoRepeat(true);
        QObject::connect(button, &QToolButton::clicked, edit, [edit, change] {
            edit->setText(FloatText(TextNumber(edit->text(), 0.0) + change));
            // Emitting editingFinished sends a click down the same path as a focus out: from width
            // "100", one click up gives 101 and RenderImagePreview(true).
            emit edit->editingFinished();
        });
        layout->addWidget(button);
    }
    return row;
}

// The range goes first: a new QSpinBox allows only 0..99, which would clamp 1000, 800 or 600.
QSpinBox* SpinEdit(QWidget* parent, const char* name, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(0, 100000);
    spin->setValue(value);
    return spin;
}

}  // namespace

TColorRangeBar::TColorRangeBar(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TColorRangeBar::SetSelection(int start, int end)
{
    FStart = start;
    FEnd = end;
    update();
}

// Gray 0 to 255 runs black to white across the bar, and the selection covers FStart through FEnd
// inclusive: on a bar 256 units wide, 30 and 70 give x from 30 to 71, 41 wide.
void TColorRangeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The half-unit inset puts the one-pixel outlines on pixel centres.
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient scale(bar.topLeft(), bar.topRight());
    scale.setColorAt(0, Qt::black);
    scale.setColorAt(1, Qt::white);
    painter.fillRect(bar, scale);
    const double left = bar.left() + bar.width() * FStart / 256.0;
    const double right = bar.left() + bar.width() * (FEnd + 1) / 256.0;
    // At least one unit wide, so a narrow bar still shows the selection.
    const QRectF selection(left, bar.top(), std::max(right - left, 1.0), bar.height());
    painter.fillRect(selection, QColor(0, 120, 215, 140));
    painter.setPen(QColor(0, 90, 170));
    painter.drawRect(selection);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(bar);
}

TFormImageGCode::TFormImageGCode(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormImageGCode"));
    setWindowTitle(QStringLiteral("Generate G code from image"));
    setMinimumSize(800, 480);
    KeepOnScreen(*this);
    SetHelpKeyword(this, "HK_IMAGE_GCODE");

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ActionConv = bar->addAction(QStringLiteral("Generate G code"));
    ActionConv->setToolTip(QStringLiteral("Generate G code"));
    ActionCancel = bar->addAction(QStringLiteral("Cancel"));
    ActionCancel->setToolTip(QStringLiteral("Cancel"));
    layout->addWidget(bar);

    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);
    auto* pictures = new QGridLayout;
    body->addLayout(pictures, 1);
    pictures->addWidget(new QLabel(QStringLiteral("Original Image"), this), 0, 0);
    pictures->addWidget(new QLabel(QStringLiteral("Grayscale Image"), this), 0, 1);
    ImageOriginal = PictureBox(this, "ImageOriginal");
    ImageGrayscale = PictureBox(this, "ImageGrayscale");
    pictures->addWidget(ImageOriginal, 1, 0);
    pictures->addWidget(ImageGrayscale, 1, 1);
    pictures->addWidget(new QLabel(QStringLiteral("Engraving Preview"), this), 2, 0, 1, 2);
    auto* scroll = new QScrollArea(this);
    scroll->setBackgroundRole(QPalette::Base);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    ImagePreview = new QLabel;
    ImagePreview->setObjectName(QStringLiteral("ImagePreview"));
    ImagePreview->setStyleSheet(QStringLiteral("background: white;"));
    scroll->setWidget(ImagePreview);
    // The preview label keeps the engrave picture's own size, set by ShowPictures, so it scrolls
    // at full scale rather than being stretched.
    scroll->setWidgetResizable(false);
    pictures->addWidget(scroll, 3, 0, 1, 2);
    pictures->setRowStretch(1, 1);
    pictures->setRowStretch(3, 1);

    // The controls, disabled while the worker reads, scales or generates.
    // They scroll on a screen lower than they are.
    FControls = new QWidget;
    auto* controls = new QGridLayout(FControls);
    controls->setContentsMargins(0, 0, 0, 0);
    body->addWidget(ScrollingPart(FControls, this));
    int row = 0;
    // row is captured by reference and advanced by each call; the size lock takes a row of its own
    // between the width and height rows.
    auto addRow = [&](const char* caption, QWidget* widget) {
        controls->addWidget(new QLabel(QLatin1String(caption), this), row, 0);
        controls->addWidget(widget, row, 1);
        ++row;
    };
    EditImgWidth = NumberEdit(this, "EditImgWidth", "100");
    EditImgHeight = NumberEdit(this, "EditImgHeight", "100");
    EditLaserDiameter = NumberEdit(this, "EditLaserDiameter", "0.1");
    EditLaserAccPos = NumberEdit(this, "EditLaserAccPos", "0");
    EditLaserFocus = NumberEdit(this, "EditLaserFocus", "0");
    addRow("Image Width (mm)", WithArrows(this, EditImgWidth, 1));
    ImageSizeLock = new QToolButton(this);
    ImageSizeLock->setObjectName(QStringLiteral("ImageSizeLock"));
    ImageSizeLock->setCheckable(true);
    ImageSizeLock->setChecked(true);
    ImageSizeLock->setText(QStringLiteral("Keep proportions"));
    controls->addWidget(ImageSizeLock, row++, 1);
    addRow("Image Height (mm)", WithArrows(this, EditImgHeight, 1));
    addRow("Laser beam diameter (mm)", WithArrows(this, EditLaserDiameter, 0.1));
    addRow("Accelerated position (mm)", WithArrows(this, EditLaserAccPos, 1));
    addRow("Laser focus (mm)", WithArrows(this, EditLaserFocus, 1));
    SpinEditLaserPower = SpinEdit(this, "SpinEditLaserPower", 1000);
    SpinEditG0Speed = SpinEdit(this, "SpinEditG0Speed", 800);
    SpinEditG1Speed = SpinEdit(this, "SpinEditG1Speed", 600);
    addRow("Laser power", SpinEditLaserPower);
    addRow("Accelerated movement", SpinEditG0Speed);
    addRow("Engraving speed", SpinEditG1Speed);

    auto* interval = new QGroupBox(QStringLiteral("Engraving Color Interval"), this);
    auto* intervalLayout = new QGridLayout(interval);
    TrackBarColorMin = new QSlider(Qt::Horizontal, interval);
    TrackBarColorMin->setObjectName(QStringLiteral("TrackBarColorMin"));
    TrackBarColorMax = new QSlider(Qt::Horizontal, interval);
    TrackBarColorMax->setObjectName(QStringLiteral("TrackBarColorMax"));
    for (QSlider* slider : {TrackBarColorMin, TrackBarColorMax})
        slider->setRange(0, 255);
    TrackBarColorMin->setValue(30);
    TrackBarColorMax->setValue(70);
    PanelColorMin = new QLabel(interval);
    PanelColorMax = new QLabel(interval);
    for (QLabel* panel : {PanelColorMin, PanelColorMax}) {
        panel->setFixedSize(24, 24);
        panel->setAutoFillBackground(true);
    }
    LabelColorMin = new QLabel(interval);
    LabelColorMin->setObjectName(QStringLiteral("LabelColorMin"));
    LabelColorMax = new QLabel(interval);
    LabelColorMax->setObjectName(QStringLiteral("LabelColorMax"));
    for (QLabel* label : {LabelColorMin, LabelColorMax}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Wide enough for "000" plus a margin, so the layout does not shift as a value goes from 9
        // to 255.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 4);
    }
    TrackBarColorRange = new TColorRangeBar(interval);
    TrackBarColorRange->setObjectName(QStringLiteral("TrackBarColorRange"));
    intervalLayout->addWidget(TrackBarColorMin, 0, 0);
    intervalLayout->addWidget(LabelColorMin, 0, 1);
    intervalLayout->addWidget(PanelColorMin, 0, 2);
    intervalLayout->addWidget(TrackBarColorMax, 1, 0);
    intervalLayout->addWidget(LabelColorMax, 1, 1);
    intervalLayout->addWidget(PanelColorMax, 1, 2);
    intervalLayout->addWidget(TrackBarColorRange, 2, 0, 1, 3);
    controls->addWidget(interval, row++, 0, 1, 2);
    GridProblem = new QLabel(this);
    GridProblem->setWordWrap(true);
    GridProblem->setStyleSheet(QStringLiteral("color: #c00000;"));
    GridProblem->hide();
    controls->addWidget(GridProblem, row++, 0, 1, 2);
    // The stretch below the last row keeps the controls packed at the top.
    controls->setRowStretch(row, 1);
    ProgressGenerate = new QProgressBar(this);
    ProgressGenerate->setObjectName(QStringLiteral("ProgressGenerate"));
    ProgressGenerate->setRange(0, 1000);
    ProgressGenerate->setFormat(QStringLiteral("Generating... %p%"));
    ProgressGenerate->hide();
    layout->addWidget(ProgressGenerate);

    // Without a Target, set only by ShowImageGCode during exec, the button does nothing.
    connect(ActionConv, &QAction::triggered, this, [this] {
        if (Target != nullptr && GenerateImageGCode(*Target))
            accept();
    });
    connect(ActionCancel, &QAction::triggered, this, &TFormImageGCode::reject);
    // A number is read, clamped and written back when its editing ends (focus
    // out, Return or an arrow), never while it is typed: "0." on the way to
    // "0.5" must stay as typed.
    connect(EditImgWidth, &QLineEdit::editingFinished, this, [this] { RenderImagePreview(true); });
    // The diameter passes true to FitImageSize, as the width does.
    connect(EditLaserDiameter, &QLineEdit::editingFinished, this, [this] { RenderImagePreview(true); });
    // Only the height edit passes false; the two Z edits are read only when G code is generated.
    connect(EditImgHeight, &QLineEdit::editingFinished, this, [this] { RenderImagePreview(false); });
    connect(ImageSizeLock, &QToolButton::toggled, this, [this](bool on) { SetAspectLocked(on); });
    // When IntervalChanged moves the other slider, the valueChanged it raises comes back here once
    // more and finds the pair already in order.
    connect(TrackBarColorMin, &QSlider::valueChanged, this, [this] { IntervalChanged(true); });
    connect(TrackBarColorMax, &QSlider::valueChanged, this, [this] { IntervalChanged(false); });
    TimerChange.setSingleShot(true);
    TimerChange.setInterval(ChangeDelayMs);
    // Slider changes rebuild only an existing preview; before a successful scaling there is no
    // FWork to rebuild from.
    connect(&TimerChange, &QTimer::timeout, this, [this] {
        if (!FEngrave.isNull()) {
            BuildEngrave();
            ShowPictures();
        }
    });
    // Fills the panels, numbers and range bar from the starting slider values; the timer it starts
    // finds no preview and does nothing.
    IntervalChanged(true);
}

// The button's check and caption follow the flag; FLocked is what RenderImagePreview hands to
// FitImageSize.
void TFormImageGCode::SetAspectLocked(bool locked)
{
    FLocked = locked;
    ImageSizeLock->setChecked(locked);
    ImageSizeLock->setText(locked ? QStringLiteral("Keep proportions") : QStringLiteral("Free proportions"));
}

// The pair is kept in order by pulling the other slider onto the one moved: moving the lowest to
// 80 with the highest at 70 sets the highest to 80.
void TFormImageGCode::IntervalChanged(bool lowestMoved)
{
    if (TrackBarColorMax->value() < TrackBarColorMin->value()) {
        if (lowestMoved)
            TrackBarColorMax->setValue(TrackBarColorMin->value());
        else
            TrackBarColorMin->setValue(TrackBarColorMax->value());
    }
    auto fill = [](QLabel* panel, int gray) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, QColor(gray, gray, gray));
        panel->setPalette(palette);
    };
    fill(PanelColorMin, TrackBarColorMin->value());
    fill(PanelColorMax, TrackBarColorMax->value());
    LabelColorMin->setText(QString::number(TrackBarColorMin->value()));
    LabelColorMax->setText(QString::number(TrackBarColorMax->value()));
    TrackBarColorRange->SetSelection(TrackBarColorMin->value(), TrackBarColorMax->value());
    TimerChange.start();
}

double TFormImageGCode::EditValue(QLineEdit* edit, double otherwise) const
{
    return TextNumber(edit->text(), otherwise);
}

// An edit whose text already equals the formatted value is left alone, keeping its cursor; any
// other text is replaced by FloatText's form.
void TFormImageGCode::WriteEdit(QLineEdit* edit, double value)
{
    const QString text = FloatText(value);
    if (edit->text() != text)
        edit->setText(text);
}

// what names the step on the bar, as in "Scaling picture... 37%". Disabling the controls can take
// the focus away from the edit being typed in, which is why it is restored afterwards.
bool TFormImageGCode::RunWork(const QString& what, const std::function<bool(const TConvertRun::TProgress&)>& job)
{
    ProgressGenerate->setFormat(what + QStringLiteral("... %p%"));
    ProgressGenerate->setValue(0);
    ProgressGenerate->show();
    // The edit that was being typed in keeps the focus once the work is done.
    const QPointer<QWidget> focused = focusWidget();
    FControls->setEnabled(false);
    ActionConv->setEnabled(false);
    const bool done = FRun.Run(this, job, [this](double share) {
        ProgressGenerate->setValue(int(share * 1000));
        emit ProgressShown(share);
    });
    ProgressGenerate->hide();
    FControls->setEnabled(true);
    // Generate comes back only with a usable grid, not merely because the work has ended.
    ActionConv->setEnabled(FGridUsable);
    // The QPointer is null if the widget was destroyed during the run, and a hidden widget is not
    // given the focus.
    if (focused != nullptr && focused->isVisible())
        focused->setFocus();
    return done;
}

bool TFormImageGCode::LoadImagePicture(const QString& fileName)
{
    FLoadCancelled = false;
    FLoadProblem.clear();
    // All pictures are cleared and the boxes emptied first, so a failed load leaves nothing of the
    // picture before.
    FSource = FShownSource = FWork = FShownWork = FEngrave = QImage();
    ShowPictures();
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // The format comes from the suffix alone: "Photo.JPG" gives "jpg" and so "jpeg"; any other
    // suffix gives null.
    const char* format = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ? "jpeg"
        : suffix == QLatin1String("gif")                                                   ? "gif"
        : suffix == QLatin1String("png")                                                   ? "png"
        : suffix == QLatin1String("bmp")                                                   ? "bmp"
                                                                                           : nullptr;
    if (FRun.Running())
        return false;
    if (format == nullptr) {
        FLoadProblem =
            QStringLiteral("Only pictures ending in .bmp, .gif, .jpg, .jpeg or .png can be read, not \"%1\".")
                .arg(QFileInfo(fileName).fileName());
        return false;
    }
    // Read on the worker: a large picture takes seconds, the window stays
    // live and Cancel stops the reader.
    QImage source, shown;
    TPictureRead read = TPictureRead::Unreadable;
    QString problem;
    // RunWork's result is not needed here: read tells a finished read from a cancel or a failure.
    RunWork(QStringLiteral("Reading picture"), [&](const TConvertRun::TProgress& progress) {
        read = ReadSourcePicture(fileName, format, source, progress, &problem);
        if (read == TPictureRead::Read)
            shown = ShownCopy(source, ShownPictureSide);
        return read == TPictureRead::Read;
    });
    if (read != TPictureRead::Read) {
        // A cancelled read sets no problem text; ShowImageGCode asks LoadCancelled and then shows
        // no message.
        FLoadCancelled = read == TPictureRead::Cancelled;
        if (!FLoadCancelled)
            FLoadProblem = !FRun.Failure().empty() ? QString::fromStdString(FRun.Failure()) : problem;
        return false;
    }
    FSource = source;
    FShownSource = shown;
    // The width and height start at the picture's pixel counts times ImagePixelMm; FRendering
    // makes any RenderImagePreview reached while they are written return at once.
    FRendering = true;
    WriteEdit(EditImgWidth, FSource.width() * ImagePixelMm);
    WriteEdit(EditImgHeight, FSource.height() * ImagePixelMm);
    FRendering = false;
    // Its first scaling belongs to the load: Cancel there cancels the load.
    if (!RenderImagePreview(true)) {
        FSource = FShownSource = QImage();
        ShowPictures();
        // An empty failure text means the scaling was cancelled, which cancels the load without a
        // message.
        FLoadCancelled = FRun.Failure().empty();
        FLoadProblem = QString::fromStdString(FRun.Failure());
        return false;
    }
    return true;
}

bool TFormImageGCode::RenderImagePreview(bool widthChanged)
{
    // A call during another render or while the worker runs does nothing and counts as finished.
    if (FRendering || FRun.Running())
        return true;
    FRendering = true;
    // The older scaled and engrave pictures are dropped first, so a cancelled or failed scaling
    // leaves none of them shown.
    FWork = FShownWork = FEngrave = QImage();
    // Unreadable text gives the default size or spot.
    TImageSize size{EditValue(EditImgWidth, DefaultImageSizeMm), EditValue(EditImgHeight, DefaultImageSizeMm),
                    EditValue(EditLaserDiameter, DefaultSpotMm)};
    // The source's width over its height: 800 by 600 gives 1.333; with no picture, 1.0 avoids
    // dividing by a zero height.
    const double ratio = FSource.isNull() ? 1.0 : double(FSource.width()) / double(FSource.height());
    size = FitImageSize(size, ratio, FLocked, widthChanged);
    // The diameter and then both sizes are written back as FitImageSize settled them.
    WriteEdit(EditLaserDiameter, size.Spot);
    WriteEdit(EditImgWidth, size.Width);
    WriteEdit(EditImgHeight, size.Height);
    const TEngraveGrid grid = EngraveGrid(size);
    // FGridUsable decides, here and after every RunWork, whether Generate is enabled; GridProblem
    // shows the grid's reason when it is not.
    FGridUsable = grid.Usable();
    GridProblem->setText(QString::fromStdString(grid.Problem));
    GridProblem->setVisible(!grid.Usable());
    ActionConv->setEnabled(grid.Usable());
    bool finished = true;
    if (grid.Usable() && !FSource.isNull() && grid.Columns > 0 && grid.Rows > 0) {
        // Scaled on the worker: a large picture onto a fine grid takes seconds.
        const QImage source = FSource;
        const int lowest = TrackBarColorMin->value(), highest = TrackBarColorMax->value();
        QImage work, shown, engrave;
        finished = RunWork(QStringLiteral("Scaling picture"), [&](const TConvertRun::TProgress& progress) {
            work = MakeWorkPicture(source, grid.Columns, grid.Rows, progress);
            if (work.isNull())
                return false;
            shown = ShownCopy(work, ShownPictureSide);
            engrave = MakeEngravePicture(work, lowest, highest);
            return true;
        });
        if (finished) {
            FWork = work;
            FShownWork = shown;
            FEngrave = engrave;
        } else {
            // Nothing to engrave until the next change of a size builds it.
            FGridUsable = false;
            ActionConv->setEnabled(false);
            GridProblem->setText(FRun.Failure().empty()
                                     ? QStringLiteral("The preview was cancelled: change a size or the beam diameter "
                                                      "to build it again.")
                                     : QString::fromStdString(FRun.Failure()));
            GridProblem->show();
        }
    }
    // The boxes are refreshed even when no scaling ran, showing the emptied pictures.
    ShowPictures();
    FRendering = false;
    return finished;
}

void TFormImageGCode::BuildEngrave()
{
    // Runs on the GUI thread with the current slider values and expects FWork to be set.
    FEngrave = MakeEngravePicture(FWork, TrackBarColorMin->value(), TrackBarColorMax->value());
}

void TFormImageGCode::ShowPictures()
{
    ShowFitted(ImageOriginal, FShownSource);
    ShowFitted(ImageGrayscale, FShownWork);
    // Without an engrave picture the label shrinks to 1 by 1, so the scroll area has nothing to
    // scroll.
    if (FEngrave.isNull()) {
        ImagePreview->clear();
        ImagePreview->resize(1, 1);
    } else {
        ImagePreview->setPixmap(QPixmap::fromImage(FEngrave));
        ImagePreview->resize(FEngrave.size());
    }
}

bool TFormImageGCode::GenerateImageGCode(std::vector<std::string>& target)
{
    if (FRun.Running())
        return false;
    // The parameters are read from the controls on the GUI thread before the run; unreadable text
    // gives the default spot or 0.
    TEngraveParams params;
    params.Power = SpinEditLaserPower->value();
    params.TravelFeed = SpinEditG0Speed->value();
    params.EngraveFeed = SpinEditG1Speed->value();
    params.Spot = EditValue(EditLaserDiameter, DefaultSpotMm);
    params.TravelZ = EditValue(EditLaserAccPos, 0);
    params.FocusZ = EditValue(EditLaserFocus, 0);
    const QImage engrave = FEngrave;  // shared, read only by the worker
    const int64_t maxBytes = ProgramMemoryBudget();
    std::vector<std::string> lines;
    std::string error;

    const bool generated = RunWork(QStringLiteral("Generating"), [&](const TConvertRun::TProgress& progress) {
        // The mask is row-major, width times height, with 1 where a pixel's red channel is 0: in a
        // picture 200 wide, pixel (5, 2) is entry 2 × 200 + 5 = 205.
        std::vector<uint8_t> mask;
        if (!engrave.isNull()) {
            // Sizes are multiplied as size_t so a large picture's pixel count does not overflow
            // int.
            const auto width = std::size_t(engrave.width());
            mask.resize(width * std::size_t(engrave.height()));
            for (int y = 0; y < engrave.height(); ++y)
                for (std::size_t x = 0; x < width; ++x)
                    mask[std::size_t(y) * width + x] = qRed(engrave.pixel(int(x), y)) == 0 ? 1 : 0;
        }
        TConvertOptions options;
        options.MaxProgramBytes = maxBytes;
        options.Progress = progress;
        // A null picture gives an empty mask with a width and height of 0.
        return ::GenerateImageGCode(mask, engrave.width(), engrave.height(), params, lines, error, options);
    });
    // A failure of the run itself replaces the generator's error text.
    if (!generated && !FRun.Failure().empty())
        error = FRun.Failure();
    if (!generated) {
        // A cancel is told by its text, ConversionCancelledText, and shows no message.
        if (error != ConversionCancelledText)
            Prompter().Message(this, QStringLiteral("Generate G code"), QString::fromStdString(error),
                               TPromptIcon::Error, pbOk);
        return false;
    }
    AppendLines(target, std::move(lines));
    // After a successful generation all pictures are dropped; the next ShowImageGCode loads its
    // picture afresh.
    FSource = FShownSource = FWork = FShownWork = FEngrave = QImage();
    ShowPictures();
    return true;
}

void TFormImageGCode::reject()
{
    // Cancel, Escape and closing all reach reject, so during a step they cancel it and the dialog
    // stays.
    if (FRun.Running()) {
        FRun.Cancel();
        return;
    }
    QDialog::reject();
}

namespace {

TFormImageGCode* ImageDialog = nullptr;  // kept from one picture to the next, like its values

}  // namespace

void FreeImageGCode()
{
    // Deleting a null pointer does nothing, so this may be called before first use.
    delete ImageDialog;
    ImageDialog = nullptr;
}

bool ShowImageGCode(QWidget* parent, const QString& fileName, std::vector<std::string>& target)
{
    // Made once with the first caller's parent; the destroyed connection clears the pointer when
    // the dialog goes.
    if (ImageDialog == nullptr) {
        ImageDialog = new TFormImageGCode(parent);
        QObject::connect(ImageDialog, &QObject::destroyed, [] { ImageDialog = nullptr; });
    }
    TFormImageGCode* dialog = ImageDialog;
    // The dialog shows the picture's reading with its progress and Cancel;
    // modal from the start, so nothing else is opened meanwhile.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    if (!dialog->LoadImagePicture(fileName)) {
        // The failure message goes to the caller's parent, the dialog being hidden; a cancelled
        // load ends without one.
        dialog->hide();
        if (!dialog->LoadCancelled()) {
            QString text = QStringLiteral("Could not load image!");
            if (!dialog->LoadProblem().isEmpty())
                text += QLatin1Char('\n') + dialog->LoadProblem();
            Prompter().Message(parent, QStringLiteral("Image error!"), text, TPromptIcon::Error, pbOk);
        }
        return false;
    }
    // Target points at the caller's list only during exec; the Generate button does nothing
    // outside it.
    dialog->Target = &target;
    const bool generated = dialog->exec() == QDialog::Accepted;
    dialog->Target = nullptr;
    return generated;
}
