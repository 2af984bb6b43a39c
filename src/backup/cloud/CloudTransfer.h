// The cloud store: the account's credentials read from the table "loc", and the upload of a
// backup or archive ZIP with the online retention. Called by the backup (on the caller's thread,
// which it blocks for the transfer) and by vtctl cloud; each call opens and closes its own
// connection.
#pragma once

#include "FtpConnection.h"
#include "base/Settings.h"

#include "dbclient/Database.h"

#include <QString>

namespace vantrel {

struct CloudLogin {
    QString userName;
    QString password;  // a secret: never logged or shown
    bool empty() const { return userName.isEmpty() || password.isEmpty(); }
};

// The plain password of a stored "AuthPwd": the text itself, or for "||ENCR||" followed by hex
// pairs the bytes combined by exclusive or with `keyPhrase` (repeating), in the system's 8-bit
// encoding. A character left over after the last pair is ignored. Raises std::invalid_argument
// when a pair is not two hexadecimal digits or the key phrase is empty.
QString Unscramble(const QString& stored, const QString& keyPhrase);

// The login of the current location: "AuthName" in lower case + "@" + CloudUserDomain, and the
// unscrambled "AuthPwd" of the record of "loc" whose "current" is true. Both parts are empty when
// no record is current: the callers must then send nothing, and never fall back on a login read
// earlier. A stored password that cannot be read gives an empty login and an error line. Raises
// the database's errors.
CloudLogin ReadCloudLogin(db::TffDatabase& liveDatabase, const SharedSettings& settings);

// Where the cloud store is, from the settings, with the login.
FtpEndpoint CloudEndpoint(const SharedSettings& settings, const CloudLogin& login);

// Logs, as one error line, the names of the connection's last listing that the cloud name rule
// refused (they are neither listed, counted, deleted nor fetched), and returns that line; empty
// when there were none.
QString ReportInvalidNames(const FtpConnection& connection);

// Deletes the oldest online backups (names beginning with "vtbackup", any case) of the
// connection's listing beyond BackupsToKeep, logging "Delete old online backup " + name for each,
// then sends the file under its own name and logs "Send to cloud " + path + " complete.".
// Archives and other files are never deleted. Raises FtpError.
void UploadWithRetention(FtpConnection& connection, const QString& localPath);

// Does nothing for an empty login; otherwise connects, lists (ReportInvalidNames), deletes the
// temporary names that broken uploads left more than an hour ago ("Delete broken upload " +
// name), UploadWithRetention, disconnects. For the backup, under its lock. Raises FtpError.
void CloudUpload(const QString& localPath, const CloudLogin& login);

}  // namespace vantrel
