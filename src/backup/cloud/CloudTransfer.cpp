/*
 * Sends a finished backup to the FTP store after clearing up there. CloudUpload connects, fetches
 * the listing, reports refused names, removes abandoned uploads, deletes surplus backups and then
 * stores the file, all over one connection. The deletions work from the listing, so it must be
 * fetched before them. ReadCloudLogin supplies the account from the loc table with its password
 * unscrambled; when the login is empty, CloudUpload does nothing.
 */
#include "CloudTransfer.h"

#include "CloudNames.h"
#include "base/EventLog.h"
#include "base/PrintableText.h"

#include "dbclient/Table.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"

#include <QFileInfo>

#include <stdexcept>
#include <string>

namespace vantrel {
namespace {

const QString kScrambledMarker = QStringLiteral("||ENCR||");
constexpr double kLaterThanAnyListing = 999999;  // days after now

int HexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    throw std::invalid_argument("The stored cloud password is damaged: it holds a character that is not hexadecimal.");
}

bool IsOnlineBackup(const FtpEntry& entry) { return entry.name.startsWith(QLatin1String("vtbackup"), Qt::CaseInsensitive); }

void DeleteOldestOnlineBackup(FtpConnection& connection) {
    auto& listing = connection.listing();
    auto oldest = listing.end();
    // Starts later than any expected listing time, so the first backup met becomes the candidate.
    // Of two equal times, the one listed first stays chosen.
    double best = platform::Now() + kLaterThanAnyListing;
    for (auto it = listing.begin(); it != listing.end(); ++it) {
        if (IsOnlineBackup(*it) && it->modified < best) {
            best = it->modified;
            oldest = it;
        }
    }
    if (oldest == listing.end()) return;
    LogMessage(QStringLiteral("Delete old online backup ") + PrintableText(oldest->name));
    connection.Delete(oldest->name);
    // Keeps the listing in step with the server, so that the next call finds the next oldest. It
    // is reached only when Delete raised nothing.
    listing.erase(oldest);
}

// An upload cut off leaves its temporary name behind. One younger than this may be another
// computer's upload under way.
constexpr double kStaleUploadDays = 1.0 / 24;

void DeleteStaleUploads(FtpConnection& connection) {
    const DateTime oldest = platform::Now() - kStaleUploadDays;
    for (const FtpEntry& entry : connection.temporaryListing()) {
        // Times count in days: at 100.5 the limit is about 100.458, so an upload from 100.47 (43
        // minutes old) stays and one from 100.45 (72 minutes) goes. An entry without a positive
        // time has no known age and stays.
        if (entry.modified <= 0 || entry.modified > oldest) continue;
        try {
            connection.Delete(entry.name);
            LogMessage(QStringLiteral("Delete broken upload ") + entry.name);
        } catch (const FtpError& error) {
            // A leftover that cannot be deleted is logged and passed over; it does not stop the
            // new upload.
            LogMessage(QString::fromStdString(error.what()), true);
        }
    }
}

}  // namespace

// Text without the marker is returned as it is. Otherwise each pair of hexadecimal digits after
// the marker gives one byte, which is XORed with the key: "2A" with the key "K" (0x4B) gives 0x61,
// the letter a.
QString Unscramble(const QString& stored, const QString& keyPhrase) {
    if (!stored.startsWith(kScrambledMarker)) return stored;
    const std::string key = platform::Utf8ToAnsi(keyPhrase.toStdString());
    if (key.empty()) throw std::invalid_argument("The key phrase of stored passwords is empty.");
    std::string bytes;
    for (qsizetype i = kScrambledMarker.size(); i + 1 < stored.size(); i += 2) {
        const auto b = static_cast<char>(HexDigit(stored[i]) * 16 + HexDigit(stored[i + 1]));
        // bytes.size() is the position of the byte being decoded. The key repeats when it is
        // shorter than the text: with three key bytes, the fourth byte uses the first one again.
        bytes += static_cast<char>(b ^ key[bytes.size() % key.size()]);
    }
    return QString::fromStdString(platform::AnsiToUtf8(bytes));
}

CloudLogin ReadCloudLogin(db::TffDatabase& liveDatabase, const SharedSettings& settings) {
    db::TffTable locations;
    locations.setDatabase(&liveDatabase);
    locations.setTableName(QStringLiteral("loc"));
    locations.Open();
    CloudLogin login;
    for (locations.First(); !locations.IsEmpty() && !locations.Eof(); locations.Next()) {
        // The first row marked as current decides, since the loop ends after it.
        if (!locations.FieldByName(QStringLiteral("current")).AsBoolean()) continue;
        const QString stored = locations.FieldByName(QStringLiteral("AuthPwd")).AsString();
        try {
            login.password = Unscramble(stored, settings.ScrambleKey);
        } catch (const std::invalid_argument& error) {
            LogMessage(settings, QString::fromStdString(error.what()) + QStringLiteral(" Nothing is sent to the cloud."), true);
            return {};
        }
        login.userName = locations.FieldByName(QStringLiteral("AuthName")).AsString().toLower() + QLatin1Char('@') +
                         settings.CloudUserDomain;
        break;
    }
    locations.Close();
    // Covers both a table without a current row and an empty password; a user name alone is not
    // returned.
    if (login.password.isEmpty()) return {};
    return login;
}

FtpEndpoint CloudEndpoint(const SharedSettings& settings, const CloudLogin& login) {
    // CloudUpload tests the same setting first and only logs it; any other caller gets this
    // exception.
    if (settings.CloudHost.isEmpty()) throw std::runtime_error("No cloud store is set (the CloudHost setting is empty).");
    FtpEndpoint endpoint;
    endpoint.host = settings.CloudHost;
    endpoint.port = settings.CloudPort;
    endpoint.userName = login.userName;
    endpoint.password = login.password;
    endpoint.explicitTls = settings.CloudTls;
    endpoint.caFile = settings.CloudCaFile;
    return endpoint;
}

QString ReportInvalidNames(const FtpConnection& connection) {
    if (connection.invalidNames().empty()) return {};
    const QString message = InvalidCloudNamesMessage(connection.invalidNames());
    LogMessage(message, true);
    return message;
}

void UploadWithRetention(FtpConnection& connection, const QString& localPath) {
    qsizetype backups = 0;
    for (const FtpEntry& entry : connection.listing()) backups += IsOnlineBackup(entry) ? 1 : 0;
    // With 12 backups listed and 10 to keep, the loop runs twice and the two oldest go; with 10 or
    // fewer it does not run. If a deletion raises an error, the upload is not attempted.
    for (qsizetype excess = backups - TheSettings().BackupsToKeep; excess > 0; --excess) DeleteOldestOnlineBackup(connection);
    connection.Store(localPath, QFileInfo(localPath).fileName());
    LogMessage(QStringLiteral("Send to cloud %1 complete.").arg(localPath));
}

void CloudUpload(const QString& localPath, const CloudLogin& login) {
    if (login.empty()) return;
    if (TheSettings().CloudHost.isEmpty()) {
        LogMessage(QStringLiteral("No cloud store is set; ") + QFileInfo(localPath).fileName() + QStringLiteral(" stays on this computer."));
        return;
    }
    FtpConnection connection(CloudEndpoint(TheSettings(), login));
    connection.Connect();
    connection.RetrieveListing();
    ReportInvalidNames(connection);
    // The backup lock the caller holds keeps this computer's other uploads away meanwhile.
    DeleteStaleUploads(connection);
    UploadWithRetention(connection, localPath);
    connection.Disconnect();
}

}  // namespace vantrel
