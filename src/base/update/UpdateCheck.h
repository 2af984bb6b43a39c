// The check for a newer version of a program on the maker's update site. It sets LatestVersion
// in the settings record; a newer version exists when LatestVersion > VersionNumber. Main thread:
// a check blocks its caller for as long as the site takes, within the limits of UpdateSettings.
#pragma once

#include "UpdateSettings.h"

#include "base/Settings.h"

#include <QString>

namespace vantrel {

// The name under which the server monitor is known on the update site.
inline const QString kUpdateProgramName = QStringLiteral("vantrelserver");

// The user-store value that holds the time of the last successful check of `programName`.
QString LastCheckValueName(const QString& programName);

enum class UpdateCheckOutcome {
    kNoSite,   // no check address is set: nothing asked, nothing logged
    kSkipped,  // unforced, within three days of the last check (or an hour of a failed one)
    kChecked,  // LatestVersion holds the site's number (0 for a version file that is no number)
    kFailed,   // logged as an error line; LatestVersion = VersionNumber, the last check time kept
};

// Asks the site for programName + ".version" below the check address. Unless `force`, nothing
// happens within three days of the last successful check, nor within an hour of a failed one.
// Never raises.
UpdateCheckOutcome CheckForUpdate(SharedSettings& settings, const UpdateSettings& update, const QString& programName,
                                  bool force);

// The same with the process's settings record and the stored update settings.
void CheckForUpdate(const QString& programName, bool force);

}  // namespace vantrel
