/*
 * Lists the ZIP files on the disk and in the cloud account as the same kind of row, and moves
 * files between the two over one kept connection. RefreshCloud opens that connection and reads its
 * listing; Upload and Download reuse it through Connection, which refreshes by itself when none is
 * open. A failure to connect, log in or list leaves no connection behind, so the next transfer
 * starts afresh. Errors are logged here and thrown on for the caller to show.
 */
#include "CloudBackups.h"

#include "backup/CloudDownload.h"
#include "base/DateFormat.h"
#include "base/EventLog.h"
#include "base/PrintableText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace vantrel::monitor {
namespace {

// Copies the clock fields as they stand, without a time zone conversion and without the
// milliseconds. Fields that EncodeDateTime refuses give 0.
DateTime FromLocalTime(const QDateTime& local) {
    platform::CivilDateTime civil{};
    civil.year = local.date().year();
    civil.month = local.date().month();
    civil.day = local.date().day();
    civil.hour = local.time().hour();
    civil.minute = local.time().minute();
    civil.second = local.time().second();
    return platform::EncodeDateTime(civil).value_or(0);
}

// "VTBackup 2021.04.27 15.16.38.zip" (or "... (1).zip", "...(1).zip") gives its date; 0 when the
// name holds none.
DateTime DateInBackupName(const QString& name) {
    static const QString kPrefix = QStringLiteral("VTBackup ");
    if (!name.startsWith(kPrefix, Qt::CaseInsensitive)) return 0;
    const QString rest = name.mid(kPrefix.size());
    // The date ends at a copy counter with the blanks before it, or else at the extension:
    // "2021.04.27 15.16.38 (1).zip" is cut before the blank and leaves "2021.04.27 15.16.38".
    // Without either mark the whole rest is parsed.
    const qsizetype end = rest.indexOf(
        QRegularExpression(QStringLiteral(R"(\s*\(\d+\)|\.zip$)"), QRegularExpression::CaseInsensitiveOption));
    return ParseFileDate(end < 0 ? rest : rest.left(end));
}

void LogFailure(const std::exception& error) { LogMessage(QString::fromStdString(error.what()), true); }

}  // namespace

std::vector<BackupFile> LocalBackupFiles(const QString& folder) {
    std::vector<BackupFile> files;
    const QDir dir(folder);
    // QDir skips hidden files unless asked for them. A folder that does not exist gives an empty
    // list, not an error.
    const QFileInfoList found = dir.entryInfoList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : found)
        files.push_back({info.fileName(), info.size(), FromLocalTime(info.lastModified())});
    SortNewestFirst(files);
    return files;
}

std::vector<BackupFile> CloudBackupFiles(const std::vector<FtpEntry>& listing) {
    std::vector<BackupFile> files;
    for (const FtpEntry& entry : listing)
        if (entry.name.contains(QLatin1String(".zip"), Qt::CaseInsensitive))
            files.push_back({entry.name, entry.size, entry.modified});
    SortNewestFirst(files);
    return files;
}

void SortNewestFirst(std::vector<BackupFile>& files) {
    // Names count only between equal times, and are compared case-sensitively: (2, b), (1, a), (2,
    // a) become (2, a), (2, b), (1, a).
    std::stable_sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });
}

// Looser than the prefix in DateInBackupName, which includes a blank: "vtbackup_old.zip" passes
// here but yields no date, so RestoreQuestion falls back to the file's time.
bool IsFullBackupName(const QString& name) { return name.startsWith(QLatin1String("vtbackup"), Qt::CaseInsensitive); }

QString RestoreQuestion(const BackupFile& file) {
    const DateTime named = DateInBackupName(file.name);
    // The date in the name comes first because a file's time can change when the file is copied; 0
    // means that the name held none.
    const QString date = FormatDateTime(QStringLiteral("c"), named > 0 ? named : file.modified, UserFormatSettings());
    return QStringLiteral("Restore the backup of ") + date + QStringLiteral(" (") + PrintableText(file.name) +
           QStringLiteral(
               ")?\n\nThe current data is backed up first, then replaced by the backup's tables; all "
               "clients will be temporarily disconnected.");
}

CloudBackups::CloudBackups(CloudLogin login) : login_(std::move(login)) {}

CloudBackups::~CloudBackups() = default;

bool CloudBackups::Configured() const { return !TheSettings().CloudHost.isEmpty(); }

std::vector<BackupFile> CloudBackups::RefreshCloud() {
    // The old connection and its refused names go first, so that a failure below leaves neither an
    // outdated listing nor an outdated warning.
    Disconnect();
    invalidNames_.clear();
    const QString unable = QStringLiteral("Unable to connect to server. Please contact ") +
                           TheSettings().SupportMailAddress + QLatin1Char('.');
    // Logs the cause and returns the exception with the general text for the operator. It does not
    // throw by itself: the callers write `throw fail(...)`.
    auto fail = [&unable](const QString& detail) {
        LogMessage(detail, true);
        return CloudListFailure(unable);
    };
    if (login_.empty()) throw fail(QStringLiteral("The current location has no cloud login."));
    try {
        auto connection = std::make_unique<FtpConnection>(CloudEndpoint(TheSettings(), login_));
        // The callback looks up progress_ at each call, so a function set after the connection was
        // opened is still told. It captures `this`, which owns the connection and cannot be copied
        // or moved.
        connection->setProgress([this](double fraction) {
            if (progress_) progress_(fraction);
        });
        connection->Connect();
        // Kept only once Connect has succeeded. When it throws, the local pointer frees the
        // connection and Connected() stays false.
        connection_ = std::move(connection);
    } catch (const std::exception& error) {
        throw fail(QString::fromStdString(error.what()));
    }
    try {
        connection_->RetrieveListing();
    } catch (const std::exception& error) {
        const QString shown =
            QStringLiteral("Unable to list the files in cloud storage: ") + QString::fromStdString(error.what());
        LogMessage(shown, true);
        // Without its listing the retention could not count the backups: no upload on this one.
        Disconnect();
        throw CloudListFailure(shown);
    }
    invalidNames_ = ReportInvalidNames(*connection_);
    return CloudBackupFiles(connection_->listing());
}

FtpConnection& CloudBackups::Connection() {
    // The returned rows are dropped; the call is made for the connection and its listing.
    // RefreshCloud either sets connection_ or throws, so the dereference below does not meet a
    // null pointer.
    if (!connection_) RefreshCloud();
    return *connection_;
}

void CloudBackups::Upload(const QString& fileName) {
    try {
        // Folder and name are joined without a separator, so BackupFolder has to end with one.
        UploadWithRetention(Connection(), TheSettings().BackupFolder + fileName);
    } catch (const CloudListFailure&) {
        // CloudListFailure is itself a std::exception, so its handler must stand before the
        // general one, which would log the failure a second time.
        throw;  // logged where it was raised
    } catch (const std::exception& error) {
        LogFailure(error);
        throw;
    }
}

QString CloudBackups::Download(const QString& remoteName) {
    try {
        return DownloadToFolder(Connection(), remoteName, TheSettings().BackupFolder);
    } catch (const CloudListFailure&) {
        throw;
    } catch (const std::exception& error) {
        LogFailure(error);
        throw;
    }
}

void CloudBackups::Disconnect() { connection_.reset(); }

}  // namespace vantrel::monitor
