// HTTP GET through WinHTTP, with the system's proxy settings.
#include "platform/update/HttpTransfer.h"

#include "platform/SystemError.h"
#include "platform/win/WinText.h"

#include <winhttp.h>

#include <cwchar>
#include <fstream>
#include <functional>
#include <vector>

namespace vantrel::platform {
namespace {

// Closes a WinHTTP handle at the end of its scope. In Get the order of declaration matters: the
// request closes first, then the connection, then the session they belong to.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

[[noreturn]] void Fail(const std::string& url, const std::string& reason) {
    throw HttpError("Could not read " + url + ": " + reason);
}

// Must directly follow the failed call, because any other system call in between may replace the
// error code.
[[noreturn]] void FailWithLastError(const std::string& url) {
    const DWORD code = GetLastError();
    if (code == ERROR_WINHTTP_TIMEOUT) Fail(url, "the site did not answer in time.");
    Fail(url, SystemErrorText(static_cast<int>(code)));
}

// Turns 15 seconds into 15000. The result must fit an int, which allows up to 2147483 seconds.
int Milliseconds(std::chrono::seconds seconds) { return static_cast<int>(seconds.count() * 1000); }

struct Address {
    std::wstring host;
    std::wstring pathAndQuery;
    INTERNET_PORT port = 0;
    bool secure = false;
};

// Splits the address into what WinHttpConnect and WinHttpOpenRequest take separately, and refuses
// schemes other than http and https before any connection is made.
Address CrackAddress(const std::string& url) {
    const std::wstring wide = win::Widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer asks for a pointer into `wide` instead of a copy. Those
    // parts are not zero-terminated, so they are copied below by length, while `wide` still
    // exists.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) FailWithLastError(url);
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        Fail(url, "only http and https addresses are fetched.");
    Address address;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra part starts with its own question mark: "/files/setup.exe" and "?v=2" join to
    // "/files/setup.exe?v=2".
    address.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    address.port = parts.nPort;
    address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return address;
}

DWORD StatusCode(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    // The number flag makes WinHTTP write a DWORD instead of text.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    return status;
}

// The announced body length; -1 when the site announced none.
long long ContentLength(HINTERNET request) {
    // Asked for as text, because the DWORD form could not hold the length of a body of 4 GiB or
    // more.
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return -1;
    return std::wcstoll(text, nullptr, 10);
}

// Opens session, connection and request in turn, checks status and announced size, then passes the
// body to `write` block by block. It returns only when the whole body has been accepted; each
// failure raises HttpError.
void Get(const std::string& url, const HttpLimits& limits, const std::function<bool(const char*, std::size_t)>& write) {
    const Address address = CrackAddress(url);
    const InternetHandle session(WinHttpOpen(L"Vantrel Server update", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) FailWithLastError(url);
    // WinHTTP knows no limit for a whole transfer: the loop below keeps it, and a read waits at
    // most the shorter of the two limits.
    const auto wait = limits.idle.count() > 0    ? limits.idle
                      : limits.whole.count() > 0 ? limits.whole
                                                 : std::chrono::seconds(3600);
    // With idle 60 and whole 30, `wait` is 60 and `read` becomes 30. With idle 0 and whole 600
    // both are 600, and with neither set a read may wait 3600 seconds.
    const auto read = limits.whole.count() > 0 && limits.whole < wait ? limits.whole : wait;
    // The four values are for name look-up, connecting, sending and receiving, so look-up and
    // connecting each get the full connect limit.
    WinHttpSetTimeouts(session.get(), Milliseconds(limits.connect), Milliseconds(limits.connect), Milliseconds(read),
                       Milliseconds(read));
    // This only prepares the handle. The network is first used by WinHttpSendRequest, where an
    // unknown host or refused connection shows up.
    const InternetHandle connection(WinHttpConnect(session.get(), address.host.c_str(), address.port, 0));
    if (!connection) FailWithLastError(url);
    const InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", address.pathAndQuery.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    address.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) FailWithLastError(url);
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        FailWithLastError(url);
    const DWORD status = StatusCode(request.get());
    if (status >= 400) Fail(url, "the site answered with HTTP status " + std::to_string(status) + ".");
    const long long announced = ContentLength(request.get());
    // Refuses a body by its announced length before reading any of it. A missing length is -1 and
    // passes, leaving the count in the loop to decide.
    if (limits.maxBytes != 0 && announced > static_cast<long long>(limits.maxBytes))
        Fail(url, "the answer is larger than " + std::to_string(limits.maxBytes) + " bytes.");
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer(1 << 16);
    unsigned long long received = 0;
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got))
            FailWithLastError(url);
        // A successful read of 0 bytes marks the end of the body.
        if (got == 0) break;
        received += got;
        // Counted before `write`, so nothing beyond the limit is stored.
        if (limits.maxBytes != 0 && received > limits.maxBytes)
            Fail(url, "the answer is larger than " + std::to_string(limits.maxBytes) + " bytes.");
        if (!write(buffer.data(), got)) throw HttpError("Could not save " + url + ": the file could not be written.");
        // A site that sends a few bytes at a time keeps each read within its time-out, so the
        // total is checked after each block. The steady clock is not moved by changes to the
        // system time.
        if (limits.whole.count() > 0 && std::chrono::steady_clock::now() - start > limits.whole)
            Fail(url, "the site did not answer in time.");
    }
    // A connection that closes early can look like a normal end. If 1000 bytes were announced and
    // 600 came, this raises the error; with no announced length there is nothing to compare.
    if (announced >= 0 && static_cast<long long>(received) != announced)
        Fail(url,
             "the transfer ended after " + std::to_string(received) + " of " + std::to_string(announced) + " bytes.");
}

}  // namespace

std::string HttpGetText(const std::string& url, const HttpLimits& limits) {
    std::string body;
    // Storing in memory has no failure to report, so the callback returns true throughout.
    Get(url, limits, [&body](const char* data, std::size_t bytes) {
        body.append(data, bytes);
        return true;
    });
    return body;
}

void HttpDownloadToFile(const std::string& url, const std::filesystem::path& file, const HttpLimits& limits) {
    // Opened before the request: a bad path fails early, but an existing file is emptied even if
    // the transfer then fails.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw HttpError("Could not save " + url + ": " + file.string() + " cannot be written.");
    Get(url, limits, [&out](const char* data, std::size_t bytes) {
        out.write(data, static_cast<std::streamsize>(bytes));
        // The stream stays in its failed state after a bad write, so Get stops at that block.
        return static_cast<bool>(out);
    });
    // Buffered bytes may reach the disk only now, so the stream is checked once more.
    out.flush();
    if (!out) throw HttpError("Could not save " + url + ": " + file.string() + " cannot be written.");
}

}  // namespace vantrel::platform
