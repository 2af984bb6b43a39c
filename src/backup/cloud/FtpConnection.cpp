#include "FtpConnection.h"

#include "CloudNames.h"
#include "base/PrintableText.h"
#include "platform/Clock.h"

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <string>

namespace vantrel {
namespace {

const QString kTemporaryPrefix = QStringLiteral("partial-");

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Names go into URLs and into FTP commands: a line break or a folder part would change the
// command or the folder, so only the names of the cloud name rule pass.
void RequirePlainName(const QString& name) {
    if (!IsCloudFileName(name)) throw FtpError(InvalidCloudNameMessage(name).toStdString());
}

// A listing read into memory up to a limit; past it the transfer is aborted.
struct ListingBuffer {
    QByteArray text;
    qsizetype limit = 0;
    bool tooLarge = false;
};

size_t AppendToListing(char* data, size_t size, size_t count, void* state) {
    auto& buffer = *static_cast<ListingBuffer*>(state);
    const auto bytes = static_cast<qsizetype>(size * count);
    if (buffer.text.size() + bytes > buffer.limit) {
        buffer.tooLarge = true;
        return 0;
    }
    buffer.text.append(data, bytes);
    return size * count;
}

size_t WriteToDevice(char* data, size_t size, size_t count, void* device) {
    return static_cast<QIODevice*>(device)->write(data, static_cast<qint64>(size * count)) == static_cast<qint64>(size * count)
               ? size * count
               : 0;
}

size_t ReadFromFile(char* data, size_t size, size_t count, void* file) {
    const qint64 got = static_cast<QFile*>(file)->read(data, static_cast<qint64>(size * count));
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
}

template <typename Progress>
int ReportProgress(void* state, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    const auto& progress = *static_cast<const Progress*>(state);
    if (downTotal <= 0 && progress.expectedDownload > 0) downTotal = progress.expectedDownload;
    if (upTotal > 0) progress.report(std::min(1.0, static_cast<double>(upNow) / static_cast<double>(upTotal)));
    else if (downTotal > 0) progress.report(std::min(1.0, static_cast<double>(downNow) / static_cast<double>(downTotal)));
    return 0;
}

// An FTP server sends nothing unasked on the control connection: anything to read there (the
// "421" of an idle time-out, the end of the stream) means the server has closed it.
bool ClosedByServer(curl_socket_t socket) {
#ifdef _WIN32
    WSAPOLLFD entry{socket, POLLRDNORM, 0};
    return WSAPoll(&entry, 1, 0) != 0;
#else
    pollfd entry{socket, POLLIN, 0};
    return ::poll(&entry, 1, 0) != 0;
#endif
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
    curl_socket_t controlSocket = CURL_SOCKET_BAD;  // the connection kept open after the last operation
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
    if (progress_.report) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ReportProgress<Progress>);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress_);
    }
    const QByteArray caFile = endpoint_.caFile.toUtf8();
    if (endpoint_.explicitTls) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!caFile.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    const CommandList quote(commands);
    if (!commands.empty()) curl_easy_setopt(h, CURLOPT_POSTQUOTE, quote.get());
    curl_->errorText[0] = '\0';
    const CURLcode code = curl_easy_perform(h);
    lastCode_ = code;
    lastAnswer_ = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lastAnswer_);
    curl_->controlSocket = CURL_SOCKET_BAD;
    curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &curl_->controlSocket);
    curl_easy_reset(h);
    if (code != CURLE_OK) {
        const std::string detail = curl_->errorText[0] != '\0' ? curl_->errorText : curl_easy_strerror(code);
        throw FtpError(operation.toStdString() + " failed: " + detail);
    }
}

// libcurl would send the next command on a control connection that the server closed while it
// sat idle, and fail on the answer that closed it: the operation gets a new connection instead
// (a new handle connects and logs in again). Called first by every operation, before it sets
// the options of its own on the handle.
void FtpConnection::ReconnectIfClosed() {
    if (curl_->controlSocket != CURL_SOCKET_BAD && ClosedByServer(curl_->controlSocket)) curl_ = std::make_unique<Curl>();
}

void FtpConnection::Connect() {
    ReconnectIfClosed();
    curl_easy_setopt(curl_->handle, CURLOPT_NOBODY, 1L);
    Transfer(QStringLiteral("Connecting to %1 as %2").arg(endpoint_.host, endpoint_.userName), QString(), {});
}

QByteArray FtpConnection::ListingText(const char* command) {
    ReconnectIfClosed();
    ListingBuffer buffer;
    buffer.limit = endpoint_.maxListingBytes;
    curl_easy_setopt(curl_->handle, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEFUNCTION, AppendToListing);
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl_->handle, CURLOPT_TIMEOUT, endpoint_.listingTimeoutSeconds);
    try {
        Transfer(QStringLiteral("Listing the cloud folder"), QString(), {});
    } catch (const FtpError&) {
        if (buffer.tooLarge)
            throw FtpError("The listing of the cloud folder is longer than " + std::to_string(buffer.limit) +
                           " bytes; it is not read.");
        if (lastCode_ == CURLE_OPERATION_TIMEDOUT)
            throw FtpError("The listing of the cloud folder took longer than " +
                           std::to_string(endpoint_.listingTimeoutSeconds) + " seconds; it is not read.");
        throw;
    }
    return buffer.text;
}

const std::vector<FtpEntry>& FtpConnection::RetrieveListing() {
    std::vector<FtpEntry> entries;
    try {
        entries = ParseMlsdListing(ListingText("MLSD"));
    } catch (const FtpError&) {
        // 500 to 504: the server does not know MLSD; anything else is a real failure.
        if (lastAnswer_ < 500 || lastAnswer_ > 504) throw;
        entries = ParseListListing(ListingText("LIST"), platform::Now());
    }
    listing_.clear();
    temporaries_.clear();
    invalidNames_.clear();
    for (FtpEntry& entry : entries) {
        if (!IsCloudFileName(entry.name)) invalidNames_.push_back(entry.name);
        else (entry.name.startsWith(kTemporaryPrefix, Qt::CaseInsensitive) ? temporaries_ : listing_).push_back(std::move(entry));
    }
    return listing_;
}

void FtpConnection::Delete(const QString& remoteName) {
    RequirePlainName(remoteName);
    ReconnectIfClosed();
    curl_easy_setopt(curl_->handle, CURLOPT_NOBODY, 1L);
    Transfer(QStringLiteral("Deleting ") + QuotedText(remoteName), QString(), {"DELE " + remoteName.toStdString()});
}

void FtpConnection::Store(const QString& localPath, const QString& remoteName) {
    RequirePlainName(remoteName);
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FtpError("Unable to read " + localPath.toStdString() + ": " + file.errorString().toStdString());
    const QString temporary = TemporaryName(remoteName);
    ReconnectIfClosed();
    curl_easy_setopt(curl_->handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_->handle, CURLOPT_READFUNCTION, ReadFromFile);
    curl_easy_setopt(curl_->handle, CURLOPT_READDATA, &file);
    curl_easy_setopt(curl_->handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
    Transfer(QStringLiteral("Sending ") + QuotedText(localPath), temporary,
             {"RNFR " + temporary.toStdString(), "RNTO " + remoteName.toStdString()});
}

void FtpConnection::Fetch(const QString& remoteName, QIODevice& target, qint64 expectedSize) {
    RequirePlainName(remoteName);
    if (remoteName.startsWith(kTemporaryPrefix, Qt::CaseInsensitive))
        throw FtpError(QuotedText(remoteName).toStdString() + " is an upload that has not completed.");
    const qint64 start = target.pos();
    ReconnectIfClosed();
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEFUNCTION, WriteToDevice);
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEDATA, &target);
    progress_.expectedDownload = expectedSize;
    try {
        Transfer(QStringLiteral("Fetching ") + QuotedText(remoteName), remoteName, {});
    } catch (...) {
        progress_.expectedDownload = -1;
        throw;
    }
    progress_.expectedDownload = -1;
    const qint64 received = target.pos() - start;
    if (expectedSize >= 0 && received != expectedSize)
        throw FtpError("The download of " + QuotedText(remoteName).toStdString() + " ended after " +
                       std::to_string(received) + " of " + std::to_string(expectedSize) + " bytes.");
}

void FtpConnection::Disconnect() {
    // A fresh handle closes the control connection (curl sends QUIT) and forgets the login.
    curl_ = std::make_unique<Curl>();
}

}  // namespace vantrel
