#include "UpdateCheck.h"

#include "base/DateFormat.h"
#include "base/EventLog.h"
#include "base/RegistryAccess.h"
#include "base/TextHelpers.h"

#include "platform/Clock.h"

namespace vantrel {
namespace {

constexpr double kDaysBetweenChecks = 3.0;
constexpr double kDaysAfterFailedCheck = 1.0 / 24.0;
constexpr qsizetype kShownTextLength = 80;

// When a check last failed in this process. An unforced check waits an hour after it, so that a
// site that is down does not hold the window at every service check.
DateTime& LastFailedCheck() {
    static DateTime when = 0;
    return when;
}

DateTime LastSuccessfulCheck(const QString& programName) {
    return ParseFileDate(
        RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey, LastCheckValueName(programName), QString()));
}

bool DueForCheck(const QString& programName, DateTime now) {
    if (now < LastSuccessfulCheck(programName) + kDaysBetweenChecks) return false;
    return LastFailedCheck() == 0 || now >= LastFailedCheck() + kDaysAfterFailedCheck;
}

// The site's text as it may appear in a log line: short, on one line.
QString ShownText(const QString& text) {
    QString shown = text.left(kShownTextLength).simplified();
    if (text.size() > kShownTextLength) shown += QStringLiteral("...");
    return shown;
}

double ReadLatestVersion(const SharedSettings& settings, const QString& url, const platform::HttpLimits& limits) {
    const QString text = QString::fromUtf8(platform::HttpGetText(url.toStdString(), limits)).trimmed();
    const double version = TextToFloat(text);
    // A version file that is no number counts as version 0 and offers no update; the line says
    // why a newer version found earlier is no longer offered.
    if (version == 0)
        LogMessage(settings,
                   QStringLiteral("The update site's version file %1 holds no version number: \"%2\"")
                       .arg(url, ShownText(text)),
                   true);
    return version;
}

void StoreLastCheck(const SharedSettings& settings, const QString& programName, DateTime now) {
    try {
        RegWriteValues(RegistryRoot::CurrentUser, kProductRegistryKey, {LastCheckValueName(programName)},
                       {QVariant(FileDateText(now, settings.FileDateFormat))});
    } catch (const std::exception& error) {
        LogMessage(
            settings,
            QStringLiteral("The time of the update check could not be stored: ") + QString::fromStdString(error.what()),
            true);
    }
}

}  // namespace

QString LastCheckValueName(const QString& programName) { return programName + QStringLiteral("LastChk"); }

UpdateCheckOutcome CheckForUpdate(SharedSettings& settings, const UpdateSettings& update, const QString& programName,
                                  bool force) {
    if (update.checkAddress.isEmpty()) return UpdateCheckOutcome::kNoSite;
    const DateTime now = platform::Now();
    if (!force && !DueForCheck(programName, now)) return UpdateCheckOutcome::kSkipped;
    settings.LatestVersion = settings.VersionNumber;
    try {
        settings.LatestVersion = ReadLatestVersion(
            settings, update.checkAddress + programName + QStringLiteral(".version"), update.versionFile);
    } catch (const std::exception& error) {
        LastFailedCheck() = now;
        LogMessage(settings, QString::fromStdString(error.what()), true);
        return UpdateCheckOutcome::kFailed;
    }
    LastFailedCheck() = 0;
    StoreLastCheck(settings, programName, now);
    return UpdateCheckOutcome::kChecked;
}

void CheckForUpdate(const QString& programName, bool force) {
    CheckForUpdate(TheSettings(), LoadUpdateSettings(), programName, force);
}

}  // namespace vantrel
