// The control frames' shared widgets and their pictures. The pictures are
// drawn here rather than loaded: a badge with a glyph or an arrow in the
// colour of its state.

#include "ui/main/FrameWidgets.h"

#include <cmath>
#include <map>
#include <utility>

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "config/Axes.h"

// ---- TClickLabel --------------------------------------------------------------------------

TClickLabel::TClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // The pointing-hand cursor shows that the label answers a click.
    setCursor(Qt::PointingHandCursor);
}

// clicked is emitted on the press, not on the release, for any mouse button, after QLabel has
// handled the press.
void TClickLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    emit clicked();
}

// ---- TButtonedEdit ------------------------------------------------------------------------

TButtonedEdit::TButtonedEdit(QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FCancel(new QToolButton(this)), FApply(new QToolButton(this))
{
    // No margins or spacing, so the editor and its two buttons fill exactly the area the widget is
    // given over the value label.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The object names let the buttons be found by name, for example from a style sheet.
    FCancel->setObjectName(QStringLiteral("Cancel"));
    FCancel->setText(QStringLiteral("\u2715"));
    FCancel->setToolTip(QStringLiteral("Cancel"));
    FApply->setObjectName(QStringLiteral("Apply"));
    FApply->setText(QStringLiteral("\u2713"));
    FApply->setToolTip(QStringLiteral("Apply"));
    // With NoFocus a click on a button leaves the focus in FEdit, so no FocusOut reaches
    // eventFilter and the editor is still open when Apply's handler runs.
    for (QToolButton* button : {FCancel, FApply}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
    }
    layout->addWidget(FCancel);
    layout->addWidget(FEdit, 1);
    layout->addWidget(FApply);
    // The filter routes FEdit's focus and key events through eventFilter before the line edit
    // handles them.
    FEdit->installEventFilter(this);
    connect(FCancel, &QToolButton::clicked, this, &TButtonedEdit::Close);
    // Apply does not hide the editor itself; OnApply decides, and an unset OnApply makes the
    // button do nothing.
    connect(FApply, &QToolButton::clicked, this, [this] {
        if (OnApply)
            OnApply();
    });
    // The editor starts hidden, and only Open shows it.
    hide();
}

// The text is set before the editor is shown, and raise puts it above its siblings, such as the
// value label it covers.
void TButtonedEdit::Open(const QString& text, bool selectAll)
{
    FEdit->setText(text);
    show();
    raise();
    FEdit->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        FEdit->selectAll();
    else
        FEdit->deselect();
}

// Close only hides; the text stays in FEdit until the next Open or SetText.
void TButtonedEdit::Close() { hide(); }

bool TButtonedEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Only FEdit's events are inspected; every other watched object goes straight to the base
    // filter.
    if (watched == FEdit) {
        // The isVisible test keeps a focus loss of an already hidden editor from closing it again.
        if (event->type() == QEvent::FocusOut && isVisible()) {
            // Leaving the editor cancels it; a focus lost to a pop-up of its own does not.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                Close();
        } else if (event->type() == QEvent::KeyPress && OnKey) {
            // Swallow returns true, so the key never reaches the line edit; Pass falls through to
            // the base filter, which lets QLineEdit handle the key.
            if (OnKey(*static_cast<QKeyEvent*>(event)) == TEditKey::Swallow)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Return, Enter, Escape and Backspace are mapped by key code before the text is looked at, because
// their text is a control character that the text test below would turn into '\x7f'. Examples: key
// A with text "a" gives 'a'; a lone Shift has empty text and gives '\0'; Tab, whose text is below
// 0x20, or an accented letter at 0x80 or above both give '\x7f'.
char TypedChar(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return '\r';
    case Qt::Key_Escape: return '\x1b';
    case Qt::Key_Backspace: return '\b';
    default: break;
    }
    const QString text = key.text();
    // Text of more than one character also counts as not plain ASCII and gives '\x7f'.
    if (text.size() != 1 || text.at(0).unicode() >= 0x80 || text.at(0).unicode() < 0x20)
        return text.isEmpty() ? '\0' : '\x7f';  // not plain ASCII: a character no filter lets pass
    return static_cast<char>(text.at(0).unicode());
}

// ---- pictures ---------------------------------------------------------------------------

namespace {

// Every picture is a square of this many pixels, and labels take their pixmap at this size.
constexpr int PictureSize = 32;

// When ArrowX or ArrowY is nonzero the arrow is drawn and Text is ignored; Round picks a circle
// instead of a rounded square.
struct TGlyph
{
    QString Text;
    QColor Fill;
    QColor Ink;
    int ArrowX = 0;  // arrow direction on screen: +x right
    int ArrowY = 0;  // +y up
    bool Round = false;
};

const QColor Idle(232, 232, 232);
const QColor IdleInk(90, 90, 90);
const QColor Active(80, 170, 80);
const QColor Alarm(210, 60, 50);
const QColor Cool(60, 130, 210);
const QColor Amber(230, 150, 30);
const QColor Disabled(200, 200, 200);
const QColor DisabledInk(150, 150, 150);

// Each set maps its picture numbers to a glyph; numbers a set does not list fall back to that
// set's resting picture instead of failing.
TGlyph GlyphOf(TPictureSet set, int index)
{
    switch (set) {
    case TPictureSet::AxisZero:
        // The index is clamped into 0..AxisCount-1, so an out-of-range index shows the first or
        // last axis letter, followed by "0".
        return {QString(QLatin1Char(AxisLetters[std::size_t(std::clamp(index, 0, AxisCount - 1))])) +
                    QStringLiteral("0"),
                Idle, IdleInk};
    case TPictureSet::JogPad: {
        // 10 rest, 11 X-, 12 X+, 13 Y-, 14 Y+, 15 X-Y-, 16 X-Y+, 17 X+Y-, 18 X+Y+;
        // 24 rest, 25 minus, 26 plus.
        static const std::map<int, std::pair<int, int>> arrows = {
            {11, {-1, 0}}, {12, {1, 0}},  {13, {0, -1}}, {14, {0, 1}},  {15, {-1, -1}},
            {16, {-1, 1}}, {17, {1, -1}}, {18, {1, 1}},  {25, {0, -1}}, {26, {0, 1}}};
        // Numbers missing from the map, such as the rest pictures 10 and 24 or any unknown number,
        // draw the round resting square.
        const auto found = arrows.find(index);
        if (found == arrows.end())
            return {QStringLiteral("\u25A0"), Idle, IdleInk, 0, 0, true};
        return {QString(), Active, Qt::white, found->second.first, found->second.second, true};
    }
    case TPictureSet::Multiplier: {
        static const QString names[] = {QStringLiteral("x1"), QStringLiteral("x10"), QStringLiteral("x100")};
        // Numbers above 10 are the "on" pictures: 12 gives "x10" on a Cool fill, 2 gives "x10"
        // idle, and 0 clamps to "x1" idle.
        const bool on = index > 10;
        const QString& name = names[std::clamp((on ? index - 10 : index) - 1, 0, 2)];
        return on ? TGlyph{name, Cool, Qt::white} : TGlyph{name, Idle, IdleInk};
    }
    case TPictureSet::Spindle:
        // Number 0 and every number not listed fall to the default idle "ON" picture.
        switch (index) {
        case 1: return {QStringLiteral("OFF"), Alarm, Qt::white};  // off, spindle running
        case 2: return {QStringLiteral("\u2744"), Idle, Cool};  // cooling on
        case 3: return {QStringLiteral("\u2744"), Alarm, Qt::white};  // cooling off, coolant running
        case 4: return {QStringLiteral("ON"), Active, Qt::white};  // running
        case 5: return {QStringLiteral("OFF"), Idle, IdleInk};  // off, spindle stopped
        case 6: return {QStringLiteral("\u2744"), Cool, Qt::white};  // coolant running
        case 7: return {QStringLiteral("\u2744"), Idle, IdleInk};  // cooling off, coolant stopped
        case 8: return {QStringLiteral("\u21BB"), Idle, IdleInk};  // on, clockwise
        case 9: return {QStringLiteral("\u21BA"), Idle, IdleInk};  // on, counter-clockwise
        case 10: return {QStringLiteral("\u21BB"), Active, Qt::white};  // running clockwise
        case 11: return {QStringLiteral("\u21BA"), Active, Qt::white};  // running counter-clockwise
        default: return {QStringLiteral("ON"), Idle, IdleInk};
        }
    // Every number other than 2, 4 and 5 (for example 0, 1 or 3) shows the idle "Z0".
    case TPictureSet::ToolZero:
        switch (index) {
        case 2: return {QStringLiteral("Z0"), Disabled, DisabledInk};
        case 4: return {QStringLiteral("Z0"), Amber, Qt::white};
        case 5: return {QStringLiteral("\u25BC"), Idle, IdleInk};
        default: return {QStringLiteral("Z0"), Idle, IdleInk};
        }
    case TPictureSet::CoordsView: {
        static const QString names[] = {QStringLiteral("W"), QStringLiteral("M"), QStringLiteral("in"),
                                        QStringLiteral("mm")};
        // Half the index picks the name and an odd index marks it on: 5 gives "in" on, and 9
        // clamps to "mm" on.
        const QString& name = names[std::clamp(index / 2, 0, 3)];
        return index % 2 == 1 ? TGlyph{name, Cool, Qt::white} : TGlyph{name, Idle, IdleInk};
    }
    }
    // Reached only for a set value outside the enumerators: a glyph with no text and no arrow.
    return {};
}

// The pixmap is cleared to transparent first, so the corners outside the badge stay see-through.
QPixmap DrawGlyph(const TGlyph& glyph)
{
    QPixmap pixmap(PictureSize, PictureSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1.5-pixel inset keeps the 1-pixel outline inside the 32-pixel square; the box spans 1.5
    // to 30.5.
    const QRectF box(1.5, 1.5, PictureSize - 3, PictureSize - 3);
    // The outline is the fill darkened to 130%, so each state colour gets a matching edge.
    painter.setPen(QPen(glyph.Fill.darker(130), 1));
    painter.setBrush(glyph.Fill);
    if (glyph.Round)
        painter.drawEllipse(box);
    else
        painter.drawRoundedRect(box, 5, 5);
    if (glyph.ArrowX != 0 || glyph.ArrowY != 0) {
        const double length = std::hypot(glyph.ArrowX, glyph.ArrowY);
        const double dx = glyph.ArrowX / length;
        // ArrowY is negated because screen y grows downwards; for (1, 1) the length is about
        // 1.414, giving dx 0.707 and dy -0.707, an arrow pointing up and to the right.
        const double dy = -glyph.ArrowY / length;
        const QPointF centre(PictureSize / 2.0, PictureSize / 2.0);
        // The tip lies 10 pixels from the centre and the tail 9 pixels behind it, a 19-pixel
        // shaft.
        const QPointF tip = centre + QPointF(dx, dy) * 10;
        const QPointF tail = centre - QPointF(dx, dy) * 9;
        painter.setPen(QPen(glyph.Ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(tail, tip);
        // side is perpendicular to the shaft; each of the two head strokes starts 6 pixels back
        // from the tip and 5 pixels to one side.
        const QPointF side(-dy, dx);
        painter.drawPolyline(
            QPolygonF({tip - QPointF(dx, dy) * 6 + side * 5, tip, tip - QPointF(dx, dy) * 6 - side * 5}));
    } else if (!glyph.Text.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        // Texts of three or more characters, such as "OFF" or "x100", use 10 pixels so that they
        // fit; "Z0" and "W" use 13.
        font.setPixelSize(glyph.Text.size() > 2 ? 10 : 13);
        painter.setFont(font);
        painter.setPen(glyph.Ink);
        painter.drawText(box, Qt::AlignCenter, glyph.Text);
    }
    return pixmap;
}

}  // namespace

// Each call draws a new pixmap; nothing is cached here, which is why ShowPicture skips unchanged
// pictures.
QIcon FramePicture(TPictureSet set, int index)
{
    const QPixmap pixmap = DrawGlyph(GlyphOf(set, index));
    QIcon icon(pixmap);
    // The same picture when the button is disabled: the frames choose the
    // disabled pictures themselves.
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

// isValid is tested first because an unset property reads as 0 and would otherwise be taken for
// picture 0, leaving a fresh button without an icon.
void ShowPicture(QAbstractButton& button, TPictureSet set, int index)
{
    if (button.property("picture").isValid() && button.property("picture").toInt() == index &&
        button.property("pictureSet").toInt() == int(set))
        return;
    button.setProperty("picture", index);
    button.setProperty("pictureSet", int(set));
    button.setIcon(FramePicture(set, index));
}

void ShowPicture(QLabel& label, TPictureSet set, int index)
{
    if (label.property("picture").isValid() && label.property("picture").toInt() == index &&
        label.property("pictureSet").toInt() == int(set))
        return;
    label.setProperty("picture", index);
    label.setProperty("pictureSet", int(set));
    // A label takes a plain pixmap, so it is cut from the icon at the picture size.
    label.setPixmap(FramePicture(set, index).pixmap(PictureSize, PictureSize));
}

// Only the number is returned, not the set, so the caller must know which set the widget shows.
int ShownPicture(const QWidget& widget)
{
    const QVariant value = widget.property("picture");
    return value.isValid() ? value.toInt() : -1;
}
