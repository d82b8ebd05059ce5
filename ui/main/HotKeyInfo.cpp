// The hot-key information window and its keyboard picture.
//
// The picture is drawn, not loaded: a 104-key PC keyboard in three blocks
// (main, navigation, keypad), measured in key units of 34 pixels. A key is
// coloured when a default hot key uses it; Alt is coloured too because Alt+R
// is one of them. The legend lists every default key with its action.

#include "ui/main/HotKeyInfo.h"

#include <memory>

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "config/Settings.h"
#include "machine/reactions/HotKeys.h"
#include "platform/qt/Help.h"
#include "platform/qt/ScreenRoom.h"
#include "platform/qt/VirtualKeys.h"

namespace {
// The window's content: the title above the keyboard and its legend.
constexpr int ContentWidth = 814;
constexpr int ContentHeight = 541;
constexpr double Unit = 34.0;  // pixels per key unit
constexpr double Gap = 3.0;  // pixels between keys
constexpr double Left = 8.0;
constexpr double Top = 8.0;

struct TKeyCap
{
    double X;  // key units from the left edge
    double Y;  // rows from the top (the function row is 0)
    double W;  // key units
    int Code;  // virtual-key code; 0 for a key we draw without a code
    const char* Label;
};

// Row 0: Esc and the function keys; rows 1..5 the main block; the
// navigation block from x 15.5 and the keypad from x 19.
constexpr TKeyCap KeyCaps[] = {
    {0, 0, 1, 27, "Esc"},         {2, 0, 1, 112, "F1"},         {3, 0, 1, 113, "F2"},
    {4, 0, 1, 114, "F3"},         {5, 0, 1, 115, "F4"},         {6.5, 0, 1, 116, "F5"},
    {7.5, 0, 1, 117, "F6"},       {8.5, 0, 1, 118, "F7"},       {9.5, 0, 1, 119, "F8"},
    {11, 0, 1, 120, "F9"},        {12, 0, 1, 121, "F10"},       {13, 0, 1, 122, "F11"},
    {14, 0, 1, 123, "F12"},       {0, 1.2, 1, 192, "`~"},       {1, 1.2, 1, 49, "1"},
    {2, 1.2, 1, 50, "2"},         {3, 1.2, 1, 51, "3"},         {4, 1.2, 1, 52, "4"},
    {5, 1.2, 1, 53, "5"},         {6, 1.2, 1, 54, "6"},         {7, 1.2, 1, 55, "7"},
    {8, 1.2, 1, 56, "8"},         {9, 1.2, 1, 57, "9"},         {10, 1.2, 1, 48, "0"},
    {11, 1.2, 1, 189, "-"},       {12, 1.2, 1, 187, "="},       {13, 1.2, 2, 8, "Backspace"},
    {0, 2.2, 1.5, 9, "Tab"},      {1.5, 2.2, 1, 81, "Q"},       {2.5, 2.2, 1, 87, "W"},
    {3.5, 2.2, 1, 69, "E"},       {4.5, 2.2, 1, 82, "R"},       {5.5, 2.2, 1, 84, "T"},
    {6.5, 2.2, 1, 89, "Y"},       {7.5, 2.2, 1, 85, "U"},       {8.5, 2.2, 1, 73, "I"},
    {9.5, 2.2, 1, 79, "O"},       {10.5, 2.2, 1, 80, "P"},      {11.5, 2.2, 1, 219, "["},
    {12.5, 2.2, 1, 221, "]"},     {13.5, 2.2, 1.5, 220, "\\"},  {0, 3.2, 1.75, 20, "Caps"},
    {1.75, 3.2, 1, 65, "A"},      {2.75, 3.2, 1, 83, "S"},      {3.75, 3.2, 1, 68, "D"},
    {4.75, 3.2, 1, 70, "F"},      {5.75, 3.2, 1, 71, "G"},      {6.75, 3.2, 1, 72, "H"},
    {7.75, 3.2, 1, 74, "J"},      {8.75, 3.2, 1, 75, "K"},      {9.75, 3.2, 1, 76, "L"},
    {10.75, 3.2, 1, 186, ";"},    {11.75, 3.2, 1, 222, "'"},    {12.75, 3.2, 2.25, 13, "Enter"},
    {0, 4.2, 2.25, 16, "Shift"},  {2.25, 4.2, 1, 90, "Z"},      {3.25, 4.2, 1, 88, "X"},
    {4.25, 4.2, 1, 67, "C"},      {5.25, 4.2, 1, 86, "V"},      {6.25, 4.2, 1, 66, "B"},
    {7.25, 4.2, 1, 78, "N"},      {8.25, 4.2, 1, 77, "M"},      {9.25, 4.2, 1, 188, ","},
    {10.25, 4.2, 1, 190, "."},    {11.25, 4.2, 1, 191, "/"},    {12.25, 4.2, 2.75, 16, "Shift"},
    {0, 5.2, 1.5, 17, "Ctrl"},    {1.5, 5.2, 1.25, 91, "Win"},  {2.75, 5.2, 1.25, 18, "Alt"},
    {4, 5.2, 6.5, 32, ""},        {10.5, 5.2, 1.25, 18, "Alt"}, {11.75, 5.2, 1.25, 93, "Menu"},
    {13, 5.2, 2, 17, "Ctrl"},     {15.5, 0, 1, 44, "PrtSc"},    {16.5, 0, 1, 145, "Scroll"},
    {17.5, 0, 1, 19, "Pause"},    {15.5, 1.2, 1, 45, "Ins"},    {16.5, 1.2, 1, 36, "Home"},
    {17.5, 1.2, 1, 33, "PgUp"},   {15.5, 2.2, 1, 46, "Del"},    {16.5, 2.2, 1, 35, "End"},
    {17.5, 2.2, 1, 34, "PgDn"},   {16.5, 4.2, 1, 38, "\u2191"}, {15.5, 5.2, 1, 37, "\u2190"},
    {16.5, 5.2, 1, 40, "\u2193"}, {17.5, 5.2, 1, 39, "\u2192"}, {19, 1.2, 1, 144, "Num"},
    {20, 1.2, 1, 111, "/"},       {21, 1.2, 1, 106, "*"},       {22, 1.2, 1, 109, "-"},
    {19, 2.2, 1, 103, "7"},       {20, 2.2, 1, 104, "8"},       {21, 2.2, 1, 105, "9"},
    {22, 2.2, 1, 107, "+"},       {19, 3.2, 1, 100, "4"},       {20, 3.2, 1, 101, "5"},
    {21, 3.2, 1, 102, "6"},       {19, 4.2, 1, 97, "1"},        {20, 4.2, 1, 98, "2"},
    {21, 4.2, 1, 99, "3"},        {22, 4.2, 1, 13, "Ent"},      {19, 5.2, 2, 96, "0"},
    {21, 5.2, 1, 110, "."},
};

// The tall keypad keys (+ and Enter) span two rows.
bool IsTallKey(const TKeyCap& key) { return key.X == 22 && (key.Code == 107 || (key.Code == 13 && key.Y > 4)); }

const QColor KeyFace(245, 245, 245);
const QColor HotKeyFace(255, 190, 60);
const QColor ModifierFace(140, 200, 255);
const QColor EStopFace(240, 70, 60);

// The face colour of a key: the emergency stop red, other default keys
// orange, Alt (for Alt+R) blue.
QColor FaceOf(int code)
{
    for (const TDefaultHotKey& binding : DefaultHotKeys)
        if (binding.Key == code)
            return binding.Function == ifEmergencyStop ? EStopFace : HotKeyFace;
    if (code == 18)
        return ModifierFace;
    return KeyFace;
}

QString KeyText(const TDefaultHotKey& binding)
{
    static const std::pair<int, const char*> Names[] = {
        {192, "` ~"}, {19, "Pause"}, {27, "Esc"},     {82, "Alt+R"},     {39, "Right"},  {37, "Left"},
        {38, "Up"},   {40, "Down"},  {33, "Page Up"}, {34, "Page Down"}, {35, "End"},    {45, "Insert"},
        {221, "]"},   {219, "["},    {116, "F5"},     {107, "Num +"},    {109, "Num -"},
    };
    for (const auto& [code, name] : Names)
        if (code == binding.Key)
            return QString::fromUtf8(name);
    return QString::fromLatin1(GetVirtualKeyName(binding.Key));
}

std::unique_ptr<TFormHotKeysInfo>& Instance()
{
    static std::unique_ptr<TFormHotKeysInfo> window;
    return window;
}
}  // namespace

TKeyboardPicture::TKeyboardPicture(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

QList<int> TKeyboardPicture::HighlightedKeys()
{
    QList<int> codes;
    for (const TKeyCap& key : KeyCaps)
        if (FaceOf(key.Code) != KeyFace && !codes.contains(key.Code))
            codes << key.Code;
    return codes;
}

void TKeyboardPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(250, 250, 252));

    QFont keyFont = font();
    keyFont.setPixelSize(11);
    painter.setFont(keyFont);
    for (const TKeyCap& key : KeyCaps) {
        const double height = IsTallKey(key) ? 2 * Unit - Gap : Unit - Gap;
        const QRectF box(Left + key.X * Unit, Top + key.Y * Unit, key.W * Unit - Gap, height);
        painter.setPen(QPen(QColor(90, 90, 90), 1));
        painter.setBrush(FaceOf(key.Code));
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, QString::fromUtf8(key.Label));
    }

    // The legend: two columns of "key  action".
    QFont legendFont = font();
    legendFont.setPixelSize(13);
    painter.setFont(legendFont);
    const double legendTop = Top + 6.6 * Unit;
    const double rowHeight = 20;
    const int perColumn = (static_cast<int>(DefaultHotKeys.size()) + 1) / 2;
    for (int i = 0; i < static_cast<int>(DefaultHotKeys.size()); ++i) {
        const TDefaultHotKey& binding = DefaultHotKeys[static_cast<std::size_t>(i)];
        const double x = Left + (i < perColumn ? 0 : 400);
        const double y = legendTop + (i % perColumn) * rowHeight;
        painter.setPen(Qt::NoPen);
        painter.setBrush(FaceOf(binding.Key));
        painter.drawRoundedRect(QRectF(x, y + 3, 14, 14), 3, 3);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x + 20, y, 90, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, KeyText(binding));
        const std::string& caption = InputPortDefs[static_cast<std::size_t>(binding.Function)].Caption;
        painter.drawText(QRectF(x + 110, y, 280, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(caption));
    }
}

TFormHotKeysInfo::TFormHotKeysInfo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHotKeysInfo"));
    SetHelpKeyword(this, "HK_HOTKEYS_INFO");
    setWindowTitle(QStringLiteral("Default Hotkey Info"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The picture keeps its size: on a screen with less room the window
    // shrinks (KeepOnScreen) and the picture scrolls.
    auto* content = new QWidget;
    content->setFixedSize(ContentWidth, ContentHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollingPart(content, this));
    setMaximumSize(ContentWidth, ContentHeight);
    resize(ContentWidth, ContentHeight);
    KeepOnScreen(*this);
    auto* title = new QLabel(QStringLiteral("Default hotkeys"), content);
    title->setGeometry(7, 0, 800, 33);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = QGuiApplication::font();
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    titleFont.setStyleStrategy(QFont::PreferAntialias);
    title->setFont(titleFont);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    title->setPalette(palette);
    auto* picture = new TKeyboardPicture(content);
    picture->move(7, 37);
}

void ShowHotKeysInfo()
{
    std::unique_ptr<TFormHotKeysInfo>& window = Instance();
    if (!window)
        window = std::make_unique<TFormHotKeysInfo>();
    window->exec();
}

void FreeHotKeysInfo() { Instance().reset(); }

TFormHotKeysInfo* HotKeysInfoWindow() { return Instance().get(); }
