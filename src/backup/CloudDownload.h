// A file of the cloud store fetched into a local folder (the backup folder), for the cloud
// window and vtctl cloud download alike. The download never replaces a file, never leaves a
// part of itself under a name that looks like a backup, and is kept only once it reads back as
// a ZIP.
#pragma once

#include "backup/cloud/FtpConnection.h"

#include <QString>

namespace vantrel {

// Fetches `remoteName` into `folder` (ending in a separator) and returns the path it now has:
// the name itself, or the first free one of name(1).ext, name(2).ext, ... (the part before the
// last full stop, then the number), claimed by exclusive creation so that two downloads at once
// never share a name. The transfer goes to a temporary "download-*.part" file in `folder`,
// which is deleted when anything fails; the ZIP is read back in full (every entry and its CRC)
// before it gets its final name. The size from the connection's listing, where it gives one,
// must match. Logs "Download complete." at the end. Raises FtpError or std::runtime_error (a
// name that the cloud name rule refuses: InvalidCloudNameMessage); logs no failure itself.
QString DownloadToFolder(FtpConnection& connection, const QString& remoteName, const QString& folder);

// The local name for `remoteName` with the copy number n: n = 0 gives the name itself, n >= 1
// puts "(n)" before the extension.
QString NumberedName(const QString& remoteName, int n);

// Reads the ZIP at `path` in full (its directory and every entry with its CRC); raises
// std::runtime_error saying what is wrong when it does not read back.
void CheckZipReadsBack(const QString& path);

}  // namespace vantrel
