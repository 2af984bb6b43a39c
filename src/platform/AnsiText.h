// Conversion between the project's UTF-8 text and the system's 8-bit ("ANSI") encoding that the
// log file is written in. Windows uses the active code page; Linux uses Windows-1252, the code
// page of the product's Western installations, so files read the same on both systems.
// Characters the code page cannot hold become '?'.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace vantrel::platform
