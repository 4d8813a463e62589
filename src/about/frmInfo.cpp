#include "about/frmInfo.h"

#include "about/HomePages.h"
#include "about/LinkLabel.h"
#include "about/MakerSite.h"
#include "app/AppIcon.h"
#include "app/Twips.h"

#include <QLabel>

namespace {

// Legacy Windows drew these texts in the colour of the active window border.
// Qt has no such palette role, so the classic default, a light grey, stands in
// for it: it is what the window looked like, and it reads well on black.
const QColor activeBorderGrey(192, 192, 192);

// Places and styles `label`, a QLabel or a LinkLabel.
template<typename Label = QLabel>
Label *makeLabel(QWidget *parent, const char *name, const QString &text, const QColor &colour, QRect twips)
{
    auto *label = new Label(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(app::px(twips));
    // Texts wrap inside the label's box and start at its top, cut off where
    // the box ends.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

frmInfo::frmInfo(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    using about::MakerSite::host;
    using about::MakerSite::mail;

    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("..::About::.. (Brisdane)"));
    setWindowIcon(app::appIcon());
    setFixedSize(app::px(QSize(4215, 3765)));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    const QColor green(0, 255, 0);
    const QColor blue(0, 0, 255);

    Label1 = makeLabel(this, "Label1", QStringLiteral("Quorvik"), green, {840, 0, 2415, 495});
    // Where the family is missing (anywhere but Windows) Qt picks the nearest
    // sans serif; the size stays.
    Label1->setFont(QFont(QStringLiteral("MS Sans Serif"), 24, QFont::Normal));
    Label2 = makeLabel(this, "Label2",
                       QStringLiteral("Quorvik adds new weapons to the weapon_good.ini of your mod. "
                                      "Questions? Mail to ")
                           + mail,
                       activeBorderGrey, {0, 600, 4215, 615});
    Label3 = makeLabel(this, "Label3",
                       QStringLiteral("Do you want to be a 'Brisdane'? Visit my Homepage"),
                       activeBorderGrey, {0, 1320, 4095, 615});
    auto *link4 = makeLabel<LinkLabel>(this, "Label4", host, blue, {960, 2040, 2055, 255});
    Label4 = link4;
    Label5 = makeLabel(this, "Label5", QStringLiteral("Or go direct to the Freelancer-Section:"),
                       activeBorderGrey, {0, 2400, 3975, 255});
    auto *link6 = makeLabel<LinkLabel>(this, "Label6", host + QStringLiteral("\\brisdane.htm"), blue,
                                       {480, 2760, 3495, 255});
    Label6 = link6;
    Label7 = makeLabel(this, "Label7",
                       QStringLiteral("I was trying to translate the program in english. I hope you "
                                      "unterstand what the program mean. If you want to help me, "
                                      "write an Email : ")
                           + mail,
                       activeBorderGrey, {0, 3120, 3975, 855});

    // The window itself holds the focus when it opens, so that it opens
    // looking as it always has; Tab then goes to each link in turn.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();
    // A click, or Enter or Space once Tab has reached the link.
    connect(link4, &LinkLabel::clicked, this, &frmInfo::Label4_Click);
    connect(link6, &LinkLabel::clicked, this, &frmInfo::Label6_Click);

    Form_Load();
}

void frmInfo::Form_Load()
{
    for (QLabel *link : {Label4, Label6}) {
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
    }
}

void frmInfo::Label4_Click()
{
    about::showDAravuzi();
}

void frmInfo::Label6_Click()
{
    about::showHPBrisdane();
}
