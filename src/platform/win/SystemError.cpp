/*
 * Turns a system error code into UTF-8 text, or into a numbered fallback sentence when Windows has
 * no message.
 */
#include "../SystemError.h"

#include "WinText.h"

namespace vantrel::platform {

std::string SystemErrorText(int code) {
    wchar_t* buffer = nullptr;
    // Inserts are ignored because no arguments are passed for placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "System error " + std::to_string(code) + ".";
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return win::Narrow(text);
}

}  // namespace vantrel::platform
