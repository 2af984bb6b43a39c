// HTTP GET through libcurl.
#include "platform/update/HttpTransfer.h"

#include <curl/curl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel::platform {
namespace {

// libcurl's global set-up must come before its other calls. With call_once, threads that start
// transfers together wait until it is done.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The result of fclose is lost here, which is why HttpDownloadToFile flushes and checks
// beforehand.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Where the body goes, and the count that keeps it within the limit.
struct BodySink {
    // Returns false when the bytes could not be stored, which ends the transfer.
    std::function<bool(const char*, std::size_t)> write;
    std::uint64_t maxBytes = 0;
    std::uint64_t received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
};

// libcurl calls this for each piece of the body and aborts when the result differs from the bytes
// offered. The flags record why, since libcurl itself would report just a write error.
size_t ReceiveBody(char* data, size_t size, size_t count, void* sinkPointer) {
    auto& sink = *static_cast<BodySink*>(sinkPointer);
    const std::size_t bytes = size * count;
    sink.received += bytes;
    // Checked before writing, so the piece that crosses the limit is not stored: with a limit of
    // 100 and 90 received, a piece of 20 makes 110 and is dropped whole.
    if (sink.maxBytes != 0 && sink.received > sink.maxBytes) {
        sink.tooLarge = true;
        return 0;
    }
    if (!sink.write(data, bytes)) {
        sink.writeFailed = true;
        return 0;
    }
    return bytes;
}

// Runs one transfer and returns only on success. The sink must outlive the call, as libcurl holds
// a plain pointer to it.
void Get(const std::string& url, const HttpLimits& limits, BodySink& sink) {
    InitCurlOnce();
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) throw HttpError("Could not read " + url + ": the HTTP client could not start.");
    CURL* h = handle.get();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Turns a status of 400 or above into an error; otherwise the site's error page would be
    // delivered as the body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    if (limits.whole.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits.whole.count()));
    if (limits.idle.count() > 0) {
        // Less than 1 byte per second over the idle time counts as a stalled transfer.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.idle.count()));
    }
    // This can refuse a body by its announced length before it arrives; ReceiveBody keeps the
    // limit when no length is given.
    if (limits.maxBytes != 0) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ReceiveBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    const CURLcode result = curl_easy_perform(h);
    if (result == CURLE_OK) return;
    // The sink's own flags come before libcurl's text, which would name only the failed callback.
    if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        throw HttpError("Could not read " + url + ": the answer is larger than " + std::to_string(limits.maxBytes) +
                        " bytes.");
    if (sink.writeFailed) throw HttpError("Could not save " + url + ": the file could not be written.");
    // libcurl does not fill the buffer for every error, hence the general text as a fallback.
    const std::string reason = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    throw HttpError("Could not read " + url + ": " + reason);
}

}  // namespace

std::string HttpGetText(const std::string& url, const HttpLimits& limits) {
    std::string body;
    BodySink sink;
    sink.maxBytes = limits.maxBytes;
    sink.write = [&body](const char* data, std::size_t bytes) {
        body.append(data, bytes);
        return true;
    };
    Get(url, limits, sink);
    return body;
}

void HttpDownloadToFile(const std::string& url, const std::filesystem::path& file, const HttpLimits& limits) {
    // Opened before the request, so an unwritable path fails without any network traffic.
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    if (!out) throw HttpError("Could not save " + url + ": " + file.string() + " cannot be written.");
    BodySink sink;
    sink.maxBytes = limits.maxBytes;
    sink.write = [&out](const char* data, std::size_t bytes) {
        return std::fwrite(data, 1, bytes, out.get()) == bytes;
    };
    Get(url, limits, sink);
    // fwrite may leave the last bytes in the buffer, so a full disk can show up only here.
    if (std::fflush(out.get()) != 0)
        throw HttpError("Could not save " + url + ": " + file.string() + " cannot be written.");
}

}  // namespace vantrel::platform
