// The check for a newer version of a program on the maker's update site. It sets LatestVersion;
// a newer version exists when LatestVersion > VersionNumber.
#pragma once

#include <QString>

namespace vantrel {

// Asks the update site for the newest version of `programName`. Unless `force`, it does nothing
// within three days of the last check. Never raises.
void CheckForUpdate(const QString& programName, bool force);

}  // namespace vantrel
