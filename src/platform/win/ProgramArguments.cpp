/*
 * Builds the argument list from the process's wide command line instead of the narrow argv, which
 * cannot hold every character, and drops the program's name.
 */
#include "../Utf8Paths.h"

#include "WinText.h"

#include <shellapi.h>

namespace vantrel::platform {

std::vector<std::string> ProgramArguments(int, char*[]) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words != nullptr && i < count; ++i) arguments.push_back(win::Narrow(words[i]));
    LocalFree(words);
    return arguments;
}

}  // namespace vantrel::platform
