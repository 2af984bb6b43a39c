/*
 * Builds the About box at a fixed size, runs the update check while it opens, and lets the user
 * install a newer version. The constructor first creates all widgets in CreateComponents and then
 * calls FormCreate, which fills in the remaining texts and depends on those widgets. The result of
 * the check decides the layout: either the notice line and the Update button are shown, or Close
 * stands alone in the middle. A click on Update downloads and starts the installer, and on success
 * closes the box and emits UpdateStarted.
 */
#include "aboutsvr.h"

#include "VantrelLogo.h"
#include "about_info/AboutInfo.h"

#include "vtmanager/dialogs/FormStyle.h"
#include "vtmanager/dialogs/OpenDocument.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "base/BusyScope.h"
#include "base/update/UpdateCheck.h"
#include "base/update/UpdateInstall.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace vantrel::monitor {
namespace {

constexpr QSize kBoxSize(409, 331);
constexpr QSize kLogoSize(198, 108);
constexpr QSize kButtonSize(131, 42);
constexpr int kButtonGap = 20;
constexpr int kButtonTop = 240;
// The line fills the bottom of the box from 331 - 34 = 297, clear of the buttons, which end at 240
// + 42 = 282.
constexpr int kUpdateLineHeight = 34;
const QColor kLinkBlue(0, 0, 255);

// Both parts are escaped so that an ampersand or quote in a setting cannot break the markup. The
// two-argument arg() fills both in one pass, so a "%20" in the mail link is not read as a marker.
QString Linked(const QString& shown, const QString& target) {
    return QStringLiteral("<a href=\"%1\" style=\"color:#0000ff\">%2</a>")
        .arg(target.toHtmlEscaped(), shown.toHtmlEscaped());
}

}  // namespace

// The order matters: font and size are set before the components, which copy the font, and before
// the centring, which uses rect(). FormCreate comes last because it writes to the labels and moves
// a button.
TVTAboutBox::TVTAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("VTAboutBox"));
    setWindowTitle(kAboutCaption);
    setFont(TahomaFont());
    setFixedSize(kBoxSize);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    CreateComponents();
    // Without a primary screen the position is left to the window system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

// The label is a child of the dialog, which deletes it. The margin of 8 on each side leaves 409 -
// 16 = 393 for the text.
QLabel* TVTAboutBox::AddCentredLabel(const QString& name, int top, int height) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(8, top, kBoxSize.width() - 16, height);
    return label;
}

QLabel* TVTAboutBox::AddLinkLabel(const QString& name, int top, const QString& shown, const QString& target) {
    QLabel* label = AddCentredLabel(name, top, 20);
    label->setTextFormat(Qt::RichText);
    label->setText(Linked(shown, target));
    // Links can be reached with the keyboard as well as the mouse. QLabel does not open them by
    // itself here, so each one arrives as linkActivated.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Link, kLinkBlue);
    label->setPalette(palette);
    // The desktop's handlers open them: the mail program and the web browser.
    connect(label, &QLabel::linkActivated, this, [](const QString& link) { OpenDocument(link); });
    return label;
}

// Sets only what does not depend on the update check; Version, LCopy and lUpdate get their texts
// in FormCreate.
void TVTAboutBox::CreateComponents() {
    const AboutTexts texts = MakeAboutTexts(TheSettings());
    mailLink_ = texts.mailLink;
    webLink_ = texts.webAddress;

    cxImage1 = new QLabel(this);
    cxImage1->setObjectName(QStringLiteral("cxImage1"));
    cxImage1->setGeometry((kBoxSize.width() - kLogoSize.width()) / 2, 10, kLogoSize.width(), kLogoSize.height());
    // Drawn at the screen's pixel ratio, so the logo stays sharp on a scaled display.
    cxImage1->setPixmap(DrawVantrelLogo(kLogoSize, devicePixelRatioF()));

    Version = AddCentredLabel(QStringLiteral("Version"), 124, 22);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(15);
    Version->setFont(bold);
    LCopy = AddCentredLabel(QStringLiteral("LCopy"), 148, 18);
    SendMail = AddLinkLabel(QStringLiteral("SendMail"), 168, texts.mailAddress, mailLink_);
    OvcURL1 = AddLinkLabel(QStringLiteral("OvcURL1"), 188, texts.webShown, webLink_);
    lSuppPhone = AddCentredLabel(QStringLiteral("lSuppPhone"), 210, 18);
    lSuppPhone->setText(QStringLiteral("Support: ") + texts.supportPhone);

    UpdateBtn = new QPushButton(QStringLiteral("&Update"), this);
    UpdateBtn->setObjectName(QStringLiteral("UpdateBtn"));
    // The pair of buttons is centred as one block: (409 - 2 * 131 - 20) / 2 gives 63 in whole
    // pixels.
    UpdateBtn->setGeometry((kBoxSize.width() - 2 * kButtonSize.width() - kButtonGap) / 2, kButtonTop,
                           kButtonSize.width(), kButtonSize.height());
    CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // QRect::right() is the last column inside the button, 193 here, so 1 is added before the gap
    // and Close starts at 214.
    CloseBtn->setGeometry(UpdateBtn->geometry().right() + 1 + kButtonGap, kButtonTop, kButtonSize.width(),
                          kButtonSize.height());
    connect(UpdateBtn, &QPushButton::clicked, this, &TVTAboutBox::UpdateBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);

    lUpdate = new QLabel(this);
    lUpdate->setObjectName(QStringLiteral("lUpdate"));
    lUpdate->setAlignment(Qt::AlignCenter);
    lUpdate->setGeometry(0, kBoxSize.height() - kUpdateLineHeight, kBoxSize.width(), kUpdateLineHeight);
    lUpdate->setFont(bold);
    // Without this the label would not paint its background, and the notice colour set below would
    // not show.
    lUpdate->setAutoFillBackground(true);
    QPalette notice = lUpdate->palette();
    notice.setColor(QPalette::Window, QColor(255, 244, 204));
    notice.setColor(QPalette::WindowText, QColor(128, 64, 0));
    lUpdate->setPalette(notice);
    // Hidden until FormCreate finds a newer version.
    lUpdate->hide();
}

void TVTAboutBox::FormCreate() {
    SharedSettings& settings = TheSettings();
    const AboutTexts texts = MakeAboutTexts(settings);
    LCopy->setText(texts.ownershipNotice);
    Version->setText(texts.version);
    // Must come before NewVersionText, which compares the latest version in the settings. As
    // settings is a reference to the shared object, it shows what the check has stored there.
    CheckForUpdate(kUpdateProgramName, true);
    const QString newVersion = NewVersionText(settings);
    if (!newVersion.isEmpty()) {
        lUpdate->setText(newVersion);
        lUpdate->show();
        return;
    }
    // With nothing to install, Close moves to the middle at (409 - 131) / 2 = 139 and keeps its
    // height in the box.
    UpdateBtn->hide();
    CloseBtn->move((width() - CloseBtn->width()) / 2, CloseBtn->y());
}

void TVTAboutBox::UpdateBtnClick() {
    const BusyScope busy;
    InstallOutcome outcome = InstallOutcome::kNotVerified;
    // Override cursors form a stack, so this one needs exactly one restore on either path. It is
    // restored before a message appears, so the user does not answer it under a wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        outcome = DownloadAndInstall(kInstallerFileName);
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    // The box is closed before the signal goes out, so receivers find it already accepted. Only
    // kStarted closes it; after kNotStarted the user gets a beep and a message naming the
    // installer's path.
    if (outcome == InstallOutcome::kStarted) {
        accept();
        emit UpdateStarted();
    } else if (outcome == InstallOutcome::kNotStarted) {
        QApplication::beep();
        ShowInfo(OpenFailureMessage(TheSettings().ExeFolder + kInstallerFileName));
    }
}

// Takes Enter ("\r") and Ctrl+G ("\x07") as a wish to close the box, and returns true when it has
// used the key.
bool TVTAboutBox::FormKeyPress(const QString& text) {
    if (text != QStringLiteral("\r") && text != QStringLiteral("\x07")) return false;
    done(QDialog::Accepted);
    return true;
}

void TVTAboutBox::keyPressEvent(QKeyEvent* event) {
    // Other keys go on to QDialog, which keeps its own handling, such as Escape to reject.
    if (!FormKeyPress(event->text())) QDialog::keyPressEvent(event);
}

}  // namespace vantrel::monitor
