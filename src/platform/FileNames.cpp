#include "FileNames.h"

#include "AsciiCase.h"

#include <algorithm>
#include <array>
#include <string>

namespace vantrel::platform {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool IsForbiddenCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
    return std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
}

// Windows opens the device for its name with any extension, and ignores blanks before the dot.
bool IsReservedDeviceName(std::string_view name) {
    static const std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    std::string stem = AsciiUpper(std::string(name.substr(0, name.find('.'))));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
    // COM0-COM9 and LPT0-LPT9; the superscript digits ¹ ² ³ (UTF-8 C2 B9, C2 B2, C2 B3) too.
    const bool port = stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0;
    if (!port) return false;
    const std::string_view digit = std::string_view(stem).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
    if (std::any_of(name.begin(), name.end(), IsForbiddenCharacter)) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    return !IsReservedDeviceName(name);
}

}  // namespace vantrel::platform
