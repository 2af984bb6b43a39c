// HTTP GET for the update check: a small text read whole, or a large file streamed to disk.
// Plain C++; libcurl on Linux, WinHTTP on Windows. Each call opens and closes its own
// connection. Only http and https addresses are fetched, redirects included.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantrel::platform {

// A transfer that failed: no connection, a time-out, an HTTP status of 400 or above, a body
// larger than allowed, or a body cut short. The text names the address and the reason.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpLimits {
    std::chrono::seconds connect{15};  // to have the connection (name look-up included)
    std::chrono::seconds whole{0};     // for the whole transfer; 0: no limit
    std::chrono::seconds idle{0};      // with no byte arriving; 0: no limit
    std::uint64_t maxBytes = 0;        // of the body; 0: no limit
};

// The whole body of `url`. Raises HttpError.
std::string HttpGetText(const std::string& url, const HttpLimits& limits);

// Writes the body of `url` to `file` (created or truncated). Raises HttpError; the file is then
// left as far as it got, for the caller to remove.
void HttpDownloadToFile(const std::string& url, const std::filesystem::path& file, const HttpLimits& limits);

}  // namespace vantrel::platform
