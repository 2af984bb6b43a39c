// FtpConnection: one logged-in session with the cloud store's FTP server, through libcurl:
// passive mode, binary transfers, the login directory only (no change of directory). One
// operation at a time, on the caller's thread; the control connection lives as long as the
// object, and an operation that finds it closed by the server (an idle time-out) opens a new one
// and logs in again. Every operation raises FtpError with a text that names the operation and
// the server's answer; the password appears in no text and in no command line.
#pragma once

#include "FtpListing.h"

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vantrel {

class FtpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FtpEndpoint {
    QString host;
    int port = 21;
    QString userName;
    QString password;
    bool explicitTls = false;       // AUTH TLS, and protected data connections
    QString caFile;                 // certificates to trust for TLS; empty: the system's
    long connectTimeoutSeconds = 30;
    long idleTimeoutSeconds = 120;  // no byte moving and no answer for this long ends the operation
    // A listing comes from outside: longer or slower than this, it is refused.
    qsizetype maxListingBytes = 8 << 20;
    long listingTimeoutSeconds = 300;
};

class FtpConnection {
public:
    explicit FtpConnection(FtpEndpoint endpoint);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Connects and logs in.
    void Connect();
    // The files of the login directory (MLSD where the server offers it, else LIST), without the
    // temporary names of uploads under way and without the names the cloud name rule refuses,
    // which go to invalidNames(). Kept as listing() for the retention to work on. Raises
    // FtpError for a listing beyond maxListingBytes or listingTimeoutSeconds.
    const std::vector<FtpEntry>& RetrieveListing();
    std::vector<FtpEntry>& listing() { return listing_; }
    const std::vector<FtpEntry>& listing() const { return listing_; }
    const std::vector<QString>& invalidNames() const { return invalidNames_; }
    // The temporary names of that listing: uploads under way, or left by broken ones.
    const std::vector<FtpEntry>& temporaryListing() const { return temporaries_; }
    void Delete(const QString& remoteName);
    // Sends the file under a temporary name and renames it to `remoteName` once complete,
    // replacing a file of that name; a broken transfer leaves no file under `remoteName`.
    void Store(const QString& localPath, const QString& remoteName);
    // Writes the remote file into `target` (open for writing). With an `expectedSize` (from the
    // listing), a transfer that ends with another byte count fails even when the server reports
    // success. The caller owns the file and removes it after a failure.
    void Fetch(const QString& remoteName, QIODevice& target, qint64 expectedSize = -1);
    void Disconnect();

    // Told the fraction (0 to 1) of each upload or download done so far.
    void setProgress(std::function<void(double fraction)> progress) { progress_.report = std::move(progress); }

    // The name under which Store sends a file before its rename.
    static QString TemporaryName(const QString& remoteName);

private:
    struct Curl;
    void Transfer(const QString& operation, const QString& remoteName, const std::vector<std::string>& commands);
    QByteArray ListingText(const char* command);
    void ReconnectIfClosed();

    FtpEndpoint endpoint_;
    std::unique_ptr<Curl> curl_;
    std::vector<FtpEntry> listing_;
    std::vector<FtpEntry> temporaries_;
    long lastAnswer_ = 0;  // the server's last reply code
    int lastCode_ = 0;     // curl's result of the last operation
    std::vector<QString> invalidNames_;
    struct Progress {
        std::function<void(double)> report;
        qint64 expectedDownload = -1;  // for servers that do not tell the size
    } progress_;
};

}  // namespace vantrel
