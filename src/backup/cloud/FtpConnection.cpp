#include "FtpConnection.h"

#include "platform/Clock.h"

#include <curl/curl.h>

#include <QFile>
#include <QUrl>

#include <mutex>

namespace vantrel {
namespace {

const QString kTemporaryPrefix = QStringLiteral("partial-");

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Names go into URLs and into FTP commands: a line break or a folder part would change the
// command or the folder, so they are refused.
void RequirePlainName(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        throw FtpError("Not a file name of the cloud store: \"" + name.toStdString() + "\".");
}

size_t AppendToBuffer(char* data, size_t size, size_t count, void* buffer) {
    static_cast<QByteArray*>(buffer)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return static_cast<QFile*>(file)->write(data, static_cast<qint64>(size * count)) == static_cast<qint64>(size * count)
               ? size * count
               : 0;
}

size_t ReadFromFile(char* data, size_t size, size_t count, void* file) {
    const qint64 got = static_cast<QFile*>(file)->read(data, static_cast<qint64>(size * count));
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
}

int ReportProgress(void* progress, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    const auto& report = *static_cast<const std::function<void(double)>*>(progress);
    if (upTotal > 0) report(static_cast<double>(upNow) / static_cast<double>(upTotal));
    else if (downTotal > 0) report(static_cast<double>(downNow) / static_cast<double>(downTotal));
    return 0;
}

// A curl string list freed with its owner.
class CommandList {
public:
    explicit CommandList(const std::vector<std::string>& commands) {
        for (const std::string& command : commands) list_ = curl_slist_append(list_, command.c_str());
    }
    ~CommandList() { curl_slist_free_all(list_); }
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace

struct FtpConnection::Curl {
    CURL* handle = curl_easy_init();
    char errorText[CURL_ERROR_SIZE] = {};
    ~Curl() { curl_easy_cleanup(handle); }
};

FtpConnection::FtpConnection(FtpEndpoint endpoint) : endpoint_(std::move(endpoint)) {
    InitCurlOnce();
    curl_ = std::make_unique<Curl>();
    if (curl_->handle == nullptr) throw FtpError("Unable to start an FTP client.");
}

FtpConnection::~FtpConnection() = default;

QString FtpConnection::TemporaryName(const QString& remoteName) { return kTemporaryPrefix + remoteName; }

// Runs one operation: the caller has set the operation's own options (upload, listing command,
// data callbacks); this adds the ones every operation shares, with `commands` sent after the
// transfer, and clears the handle again. curl_easy_reset keeps the open control connection,
// which the next operation reuses.
void FtpConnection::Transfer(const QString& operation, const QString& remoteName, const std::vector<std::string>& commands) {
    CURL* h = curl_->handle;
    const QByteArray url = "ftp://" + QUrl::toPercentEncoding(endpoint_.host, "[]:") + ":" +
                           QByteArray::number(endpoint_.port) + "/" + QUrl::toPercentEncoding(remoteName);
    const QByteArray user = endpoint_.userName.toUtf8();
    const QByteArray password = endpoint_.password.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, endpoint_.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, endpoint_.idleTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, endpoint_.idleTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    if (progress_) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ReportProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress_);
    }
    const QByteArray caFile = endpoint_.caFile.toUtf8();
    if (endpoint_.explicitTls) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!caFile.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    const CommandList quote(commands);
    if (!commands.empty()) curl_easy_setopt(h, CURLOPT_POSTQUOTE, quote.get());
    curl_->errorText[0] = '\0';
    const CURLcode code = curl_easy_perform(h);
    lastAnswer_ = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lastAnswer_);
    curl_easy_reset(h);
    if (code != CURLE_OK) {
        const std::string detail = curl_->errorText[0] != '\0' ? curl_->errorText : curl_easy_strerror(code);
        throw FtpError(operation.toStdString() + " failed: " + detail);
    }
}

void FtpConnection::Connect() {
    curl_easy_setopt(curl_->handle, CURLOPT_NOBODY, 1L);
    Transfer(QStringLiteral("Connecting to %1 as %2").arg(endpoint_.host, endpoint_.userName), QString(), {});
}

const std::vector<FtpEntry>& FtpConnection::RetrieveListing() {
    QByteArray text;
    auto list = [&](const char* command) {
        text.clear();
        curl_easy_setopt(curl_->handle, CURLOPT_CUSTOMREQUEST, command);
        curl_easy_setopt(curl_->handle, CURLOPT_WRITEFUNCTION, AppendToBuffer);
        curl_easy_setopt(curl_->handle, CURLOPT_WRITEDATA, &text);
        Transfer(QStringLiteral("Listing the cloud folder"), QString(), {});
    };
    std::vector<FtpEntry> entries;
    try {
        list("MLSD");
        entries = ParseMlsdListing(text);
    } catch (const FtpError&) {
        // 500 to 504: the server does not know MLSD; anything else is a real failure.
        if (lastAnswer_ < 500 || lastAnswer_ > 504) throw;
        list("LIST");
        entries = ParseListListing(text, platform::Now());
    }
    listing_.clear();
    temporaries_.clear();
    for (FtpEntry& entry : entries)
        (entry.name.startsWith(kTemporaryPrefix, Qt::CaseInsensitive) ? temporaries_ : listing_).push_back(std::move(entry));
    return listing_;
}

void FtpConnection::Delete(const QString& remoteName) {
    RequirePlainName(remoteName);
    curl_easy_setopt(curl_->handle, CURLOPT_NOBODY, 1L);
    Transfer(QStringLiteral("Deleting %1").arg(remoteName), QString(), {"DELE " + remoteName.toStdString()});
}

void FtpConnection::Store(const QString& localPath, const QString& remoteName) {
    RequirePlainName(remoteName);
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FtpError("Unable to read " + localPath.toStdString() + ": " + file.errorString().toStdString());
    const QString temporary = TemporaryName(remoteName);
    curl_easy_setopt(curl_->handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_->handle, CURLOPT_READFUNCTION, ReadFromFile);
    curl_easy_setopt(curl_->handle, CURLOPT_READDATA, &file);
    curl_easy_setopt(curl_->handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
    Transfer(QStringLiteral("Sending %1").arg(localPath), temporary,
             {"RNFR " + temporary.toStdString(), "RNTO " + remoteName.toStdString()});
}

void FtpConnection::Fetch(const QString& remoteName, const QString& localPath) {
    RequirePlainName(remoteName);
    if (remoteName.startsWith(kTemporaryPrefix, Qt::CaseInsensitive))
        throw FtpError(remoteName.toStdString() + " is an upload that has not completed.");
    const QString temporary = localPath + QStringLiteral(".partial");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FtpError("Unable to write " + temporary.toStdString() + ": " + file.errorString().toStdString());
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEDATA, &file);
    try {
        Transfer(QStringLiteral("Fetching %1").arg(remoteName), remoteName, {});
        if (!file.flush()) throw FtpError("Unable to write " + temporary.toStdString() + ".");
        file.close();
        QFile::remove(localPath);
        if (!QFile::rename(temporary, localPath)) throw FtpError("Unable to rename the download to " + localPath.toStdString() + ".");
    } catch (...) {
        file.close();
        QFile::remove(temporary);
        throw;
    }
}

void FtpConnection::Disconnect() {
    // A fresh handle closes the control connection (curl sends QUIT) and forgets the login.
    curl_ = std::make_unique<Curl>();
}

}  // namespace vantrel
