// Paths and program arguments as UTF-8 text, the same on both systems. On Windows the system's
// own names are UTF-16 (the wide-character calls) and the narrow ones of the C library follow the
// 8-bit code page, which loses every character outside it; text that names a file passes through
// these functions instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// The program's arguments after its own name, in UTF-8 (Windows: from the wide command line,
// not from `argv`, whose 8-bit text has lost what the code page cannot hold).
std::vector<std::string> ProgramArguments(int argc, char* argv[]);

}  // namespace vantrel::platform
