// The work behind the "My Cloud Backups" window, without widgets: the ZIP files of the backup
// folder and of the cloud account, newest first, and the upload (with the online retention) and
// the download (never replacing a file) through the same cloud code as vtctl cloud. Main thread;
// every transfer blocks its caller until it ends.
#pragma once

#include "backup/cloud/CloudTransfer.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vantrel::monitor {

// One row of either list.
struct BackupFile {
    QString name;
    qint64 size = -1;
    DateTime modified = 0;  // local time
};

// The files of `folder` whose names match "*.zip" (any case; folders excluded), newest first.
std::vector<BackupFile> LocalBackupFiles(const QString& folder);

// The listing's entries whose names hold ".zip" anywhere (any case), newest first.
std::vector<BackupFile> CloudBackupFiles(const std::vector<FtpEntry>& listing);

// Newest first; among equal times, by name.
void SortNewestFirst(std::vector<BackupFile>& files);

// The question before a restore: names the backup's date (from a "VTBackup <date>.zip" name,
// else the file's time) in the user's format, and the file.
QString RestoreQuestion(const BackupFile& file);

// True for a full backup ("vtbackup" at the start, any case), the files a restore takes.
bool IsFullBackupName(const QString& name);

// The cloud list could not be filled; what() is the text for the operator. The client's own
// error has been logged.
struct CloudListFailure : std::runtime_error {
    explicit CloudListFailure(const QString& shown) : std::runtime_error(shown.toStdString()) {}
};

class CloudBackups {
public:
    explicit CloudBackups(CloudLogin login);
    ~CloudBackups();
    CloudBackups(const CloudBackups&) = delete;
    CloudBackups& operator=(const CloudBackups&) = delete;

    // False when no cloud store is set (CloudHost empty): nothing connects then.
    bool Configured() const;
    // Told the fraction (0 to 1) of each upload or download.
    void SetProgress(std::function<void(double fraction)> progress) { progress_ = std::move(progress); }

    // A new connection and login, then the listing: the cloud's ZIP files. Raises CloudListFailure:
    // "Unable to connect to server. Please contact <support>." when the connection or the login
    // fails (also without a cloud login), "Unable to list the files in cloud storage: ..." when
    // the listing fails after the login. Names the rule refuses are left out; see InvalidNames.
    std::vector<BackupFile> RefreshCloud();
    // The line about the names of the last listing that the name rule refused, logged by
    // RefreshCloud; empty when there were none.
    const QString& InvalidNames() const { return invalidNames_; }

    // Sends BackupFolder + `fileName` with the online retention over the listing of the last
    // refresh (a new connection and listing when there is none). Raises.
    void Upload(const QString& fileName);
    // Fetches the cloud file into BackupFolder (DownloadToFolder) and returns the local path.
    // Raises.
    QString Download(const QString& remoteName);

    bool Connected() const { return connection_ != nullptr; }
    // Closes the connection; the next transfer opens a new one.
    void Disconnect();

private:
    // The open connection, or a new one with its listing (RefreshCloud).
    FtpConnection& Connection();

    CloudLogin login_;
    std::unique_ptr<FtpConnection> connection_;
    std::function<void(double)> progress_;
    QString invalidNames_;
};

}  // namespace vantrel::monitor
