#include "../AnsiText.h"

#include "WinText.h"

namespace vantrel::platform {
namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A character beyond U+FFFF is two UTF-16 units, and the conversion would write a '?' for each;
// the 8-bit code pages hold none of them, so each becomes one U+FFFD (one '?').
std::wstring OneUnitPerCharacter(std::wstring wide) {
    std::wstring result;
    result.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            result += L'\xFFFD';
            ++i;
        } else {
            result += wide[i];
        }
    }
    return result;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) return win::Narrow(win::Widen(utf8));  // takes no default character
    const auto wide = OneUnitPerCharacter(win::Widen(utf8));
    if (wide.empty()) return {};
    // No "best fit": a character the code page lacks becomes '?', not a look-alike ("Ł" -> "L").
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, "?", nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), size, result.data(), length, "?", nullptr);
    return result;
}

std::string AnsiToUtf8(std::string_view ansi) {
    if (ansi.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), length);
    return win::Narrow(wide);
}

}  // namespace vantrel::platform
