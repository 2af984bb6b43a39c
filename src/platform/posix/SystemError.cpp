#include "../SystemError.h"

#include <cstring>

namespace vantrel::platform {

std::string SystemErrorText(int code) {
    char buffer[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string("Unknown error ") + std::to_string(code);
}

}  // namespace vantrel::platform
