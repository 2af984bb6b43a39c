/*
 * Works out the About box's texts and starts the remote-assistance program, without touching a
 * widget. The functions only read the settings they are given, so the caller must load them first
 * and run the update check before it asks NewVersionText.
 */
#include "AboutInfo.h"

#include "ProductContacts.h"

#include "base/TextHelpers.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace vantrel::monitor {

AboutTexts MakeAboutTexts(const SharedSettings& settings) {
    AboutTexts texts;
    texts.version = settings.ProductTitle + QLatin1Char(' ') + settings.VersionText;
    texts.ownershipNotice = QString::fromUtf8(build_defaults::kOwnershipNotice);
    texts.mailAddress = settings.SupportMailAddress;
    // The subject is percent-encoded: a mail address with blanks in it is no address at all.
    texts.mailLink = QStringLiteral("mailto:") + settings.SupportMailAddress + QStringLiteral("?subject=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(kAboutCaption));
    texts.webAddress = QString::fromUtf8(build_defaults::kWebAddress);
    // Removing the scheme leaves the two slashes before the host, so they are cut separately; one
    // final slash goes too.
    texts.webShown = QUrl(texts.webAddress).adjusted(QUrl::RemoveScheme).toString();
    if (texts.webShown.startsWith(QLatin1String("//"))) texts.webShown.remove(0, 2);
    if (texts.webShown.endsWith(QLatin1Char('/'))) texts.webShown.chop(1);
    texts.supportPhone = QString::fromUtf8(build_defaults::kSupportPhone);
    return texts;
}

QString NewVersionText(const SharedSettings& settings) {
    // An equal version also gives the empty text, which the About box takes as its sign to hide
    // the update button.
    if (settings.LatestVersion <= settings.VersionNumber) return {};
    return QStringLiteral("New version ") + FixedText(settings.LatestVersion, 2) + QStringLiteral(" available");
}

QString RemoteAssistanceProgram(const SharedSettings& settings) {
#ifdef _WIN32
    return settings.ExeFolder + QStringLiteral("vtremote.exe");
#else
    return settings.ExeFolder + QStringLiteral("vtremote");
#endif
}

bool StartRemoteAssistance(const SharedSettings& settings) {
    const QString program = RemoteAssistanceProgram(settings);
    // A folder of that name is refused as well. The started process is detached and outlives this
    // program; true says only that it started.
    if (!QFileInfo(program).isFile()) return false;
    return QProcess::startDetached(program, {}, settings.ExeFolder);
}

}  // namespace vantrel::monitor
