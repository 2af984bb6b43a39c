// Downloads the installer of a newer version into ExeFolder, verifies that the update publisher
// signed it, and starts it. The installer is streamed to a temporary file beside its final name
// and takes that name only once verified, so a failed, partial or unverified download leaves
// ExeFolder as it was. Main thread; the caller shows the wait cursor and, when the installer
// started, closes the program so that the installer can replace it.
#pragma once

#include "UpdateSettings.h"

#include "base/Settings.h"

#include <QString>

#include <stdexcept>

namespace vantrel {

// The installer's name on the update site. Linux takes a self-contained installer program
// started by its path, with its signature beside it as name + ".sig" (docs/update.md).
#ifdef _WIN32
inline const QString kInstallerFileName = QStringLiteral("vantrelserver.exe");
#else
inline const QString kInstallerFileName = QStringLiteral("vantrelserver.run");
#endif

// The log line of every download that is not installed.
inline const QString kInstallFailedMessage = QStringLiteral("Error installing update.");

// A download that failed: no download address, no connection, not found, too slow, cut short,
// or ExeFolder not writable. Raised after the failure was logged and the partial file removed.
class UpdateDownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class InstallOutcome {
    kStarted,      // verified, placed as ExeFolder + fileName and started
    kNotVerified,  // removed, not started; kInstallFailedMessage logged
    kNotStarted,   // verified and placed, but the system could not start it; kInstallFailedMessage logged
};

InstallOutcome DownloadAndInstall(const SharedSettings& settings, const UpdateSettings& update,
                                  const QString& fileName);

// The same with the process's settings record and the stored update settings.
InstallOutcome DownloadAndInstall(const QString& fileName);

}  // namespace vantrel
