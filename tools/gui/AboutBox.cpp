/*
 * Builds the program's about dialog and shows it modally through ShowAbout. The dialog holds a
 * style icon, a bold name label with the version from GetProgramVersion, a link label and an OK
 * button that accepts. The link label is shown only when the build's homepage macro is non-empty.
 * After the layout is laid out, the dialog's size is fixed to its contents, widened to what
 * TitleBarWidth gives for the frame's top margin and capped by ClientRoom's size. KeepOnScreen
 * then places it.
 */
#include "tools/gui/AboutBox.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "platform/Version.h"
#include "platform/qt/Help.h"
#include "platform/qt/ScreenRoom.h"

#ifndef MILLRUNE_HOMEPAGE_URL
// Defaults to an empty literal, so ConfiguredHomePage returns an empty string and the link label
// stays hidden.
#define MILLRUNE_HOMEPAGE_URL ""
#endif

// QStringLiteral needs a string literal, so the macro must expand to a quoted literal.
QString ConfiguredHomePage() { return QStringLiteral(MILLRUNE_HOMEPAGE_URL); }

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About \"Millrune\""));
    // No resize handle: the dialog is fixed at its contents' size (below).
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetHelpKeyword(this, "HK_ABOUT");

    auto* layout = new QGridLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    // The picture spans all three rows of the first column, and the name, link and buttons sit to
    // its right.
    layout->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);

    auto* name = new QLabel(QStringLiteral("Millrune Version"), this);
    name->setObjectName(QStringLiteral("Label1"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name, 0, 1);
    LabelVer = new QLabel(QString::fromStdString(GetProgramVersion()), this);
    LabelVer->setObjectName(QStringLiteral("LabelVer"));
    layout->addWidget(LabelVer, 0, 2);

    LinkLabel = new QLabel(this);
    LinkLabel->setObjectName(QStringLiteral("LinkLabelClick"));
    const QString home = ConfiguredHomePage();
    // The same escaped address is used for both the href and the shown text, so characters such as
    // & or < cannot break the rich text.
    LinkLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(home.toHtmlEscaped()));
    LinkLabel->setOpenExternalLinks(true);
    LinkLabel->setVisible(!home.isEmpty());
    layout->addWidget(LinkLabel, 1, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("Button1"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons, 2, 1, 1, 2);
    // As wide as the title needs in a title bar, else the window manager
    // cuts it; no wider than the screen's room.
    layout->activate();
    // The frame's top margin is taken as the title bar's height that TitleBarWidth is given.
    const int titleHeight = WindowFrameMargins(*this).top();
    setFixedSize(QSize(std::max(layout->totalSizeHint().width(), TitleBarWidth(*this, titleHeight)),
                       layout->totalSizeHint().height())
                     .boundedTo(ClientRoom(*this).size()));
    KeepOnScreen(*this);
}

void ShowAbout(QWidget* parent)
{
    TFormAbout box(parent);
    // exec blocks until OK or close, and the dialog lives on the stack, so it is destroyed on
    // return.
    box.exec();
}
