// What the About box shows and does, without widgets: its texts and links from the settings
// and the build, the new-version line, and the start of the remote-assistance program.
#pragma once

#include "base/Settings.h"

#include <QString>

namespace vantrel::monitor {

inline const QString kAboutCaption = QStringLiteral("About Vantrel Server Monitor");

struct AboutTexts {
    QString version;          // ProductTitle + " " + VersionText
    QString ownershipNotice;  // one line
    QString mailAddress;      // shown
    QString mailLink;         // opened: a new mail to the support address, the caption as subject
    QString webAddress;       // opened
    QString webShown;         // the same without its scheme and final slash ("www.vantrel.com")
    QString supportPhone;
};

AboutTexts MakeAboutTexts(const SharedSettings& settings);

// "New version 2021.58 available" when the update check found a newer version; else empty.
QString NewVersionText(const SharedSettings& settings);

// ExeFolder + "vtremote" ("vtremote.exe" on Windows): the product's remote-assistance program.
QString RemoteAssistanceProgram(const SharedSettings& settings);

// Starts the remote-assistance program by its path, without arguments and without a shell,
// with ExeFolder as its working folder. False when it is missing or did not start; the caller
// shows nothing either way.
bool StartRemoteAssistance(const SharedSettings& settings);

}  // namespace vantrel::monitor
