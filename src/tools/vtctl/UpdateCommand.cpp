// vtctl update check [--force] | install: the server monitor's update check and the About box's
// "&Update", for servers without a desktop. Log lines go to the event log and standard output.
#include "CommandLine.h"
#include "ServerSession.h"

#include "base/EventLog.h"
#include "base/RegistryAccess.h"
#include "base/Settings.h"
#include "base/TextHelpers.h"
#include "base/update/UpdateCheck.h"
#include "base/update/UpdateInstall.h"

namespace vantrel::vtctl {
namespace {

// The exit statuses named here are made in RunCheck and Run, so a change to either must be matched
// in this text.
constexpr char kHelp[] =
    "Usage: vtctl update check [--force]\n"
    "       vtctl update install\n"
    "\n"
    "  check    asks the update site for the newest version of the server monitor, as the\n"
    "           server monitor's service check does: not within three days of the last\n"
    "           successful check (nor within an hour of a failed one) unless --force is given.\n"
    "           Prints the latest version, this version, and whether the latest is newer.\n"
    "  install  downloads the installer into this program's folder, verifies that the update\n"
    "           publisher signed it, and starts it, as the About box's \"Update\" button does.\n"
    "The site, the publisher and its certificate are the machine-store settings\n"
    "UpdateCheckAddress, UpdateDownloadAddress, UpdatePublisher and UpdatePublisherCertificate\n"
    "(docs/update.md); with no check address set nothing is asked.\n"
    "Exit status: 0 when checked (or not due, or no site is set) or when the installer started,\n"
    "1 when the check or the installation failed, 2 for bad usage.\n";

QString YesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// Reads settings.LatestVersion only after kChecked; the other outcomes return before the
// comparison. A check that is not due and an unset site both count as success, so a scheduled call
// does not report a failure for them.
int RunCheck(SharedSettings& settings, bool force) {
    const UpdateCheckOutcome outcome = CheckForUpdate(settings, LoadUpdateSettings(), kUpdateProgramName, force);
    switch (outcome) {
        case UpdateCheckOutcome::kNoSite:
            PrintOut(QStringLiteral("No update site is set (UpdateCheckAddress); nothing was asked.\n"));
            return kExitOk;
        case UpdateCheckOutcome::kSkipped: {
            // The time comes from the current user's registry branch, so it belongs to the account
            // that runs the command. The default is an empty text, which the message shows as
            // "never".
            const QString last = RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey,
                                              LastCheckValueName(kUpdateProgramName), QString());
            PrintOut(
                QStringLiteral("Not due: last checked %1; the next check is due three days later (or use --force).\n")
                    .arg(last.isEmpty() ? QStringLiteral("never") : last));
            return kExitOk;
        }
        // Nothing is printed here: what the check logged has already reached standard output
        // through the echo that Run keeps alive.
        case UpdateCheckOutcome::kFailed:
            return kExitFailure;
        case UpdateCheckOutcome::kChecked:
            break;
    }
    // Newer is decided on the numbers, not on the texts shown, and equal versions give "no". The
    // three-argument arg() fills all markers in one pass, so a percent sign in VersionText is not
    // taken for a marker.
    PrintOut(QStringLiteral("Latest version: %1\nThis version: %2\nNewer: %3\n")
                 .arg(FixedText(settings.LatestVersion, 2), settings.VersionText,
                      YesNo(settings.LatestVersion > settings.VersionNumber)));
    return kExitOk;
}

// words()[0] needs no test because the syntax below asks for exactly one word. Both usage errors
// are thrown before the settings are loaded, so a mistyped command touches nothing.
int Run(const Arguments& arguments) {
    const QString action = Text(arguments.words()[0]);
    const bool check = action == QLatin1String("check");
    if (!check && action != QLatin1String("install"))
        throw UsageError("update: unknown action \"" + action.toStdString() + "\" (see vtctl update --help)");
    if (!check && arguments.Has("--force")) throw UsageError("update: --force belongs to update check");
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.LogSource = QStringLiteral("vtctl");
    // The echo needs a name: an unnamed object would end with its own statement, before the check
    // or installation logs anything.
    const LogEchoToOutput echo;
    if (check) return RunCheck(settings, arguments.Has("--force"));
    // Only kStarted counts as success; every other outcome ends in status 1.
    return DownloadAndInstall(settings, LoadUpdateSettings(), kInstallerFileName) == InstallOutcome::kStarted
               ? kExitOk
               : kExitFailure;
}

}  // namespace

// The command is built on the first call and lives until the program ends, so the address kept in
// main's table stays valid. The two ones are the least and the greatest number of words. No usage
// status is listed, so Command's default applies.
const Command& UpdateCommand() {
    static const Command command{"update",
                                 "check [--force]|install: the update check, the signed installer",
                                 kHelp,
                                 {{{"--force", ""}}, 1, 1, "needs an action: check or install"},
                                 Run};
    return command;
}

}  // namespace vantrel::vtctl
