// SystemError: the exception every platform call raises when the operating system refuses.
// Its text is the operation's own words, a blank, and the system's message for the error code,
// so a log line tells both what was attempted and why it failed.
#pragma once

#include <stdexcept>
#include <string>

namespace vantrel::platform {

class SystemError : public std::runtime_error {
public:
    // `code` is the operating system's error number (errno, or GetLastError on Windows).
    SystemError(const std::string& operation, int code);

    int code() const noexcept { return code_; }

private:
    int code_;
};

// The operating system's own message for an error code, without a trailing line break.
std::string SystemErrorText(int code);

}  // namespace vantrel::platform
