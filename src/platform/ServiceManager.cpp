/*
 * Quotes a program path for registration and takes it out of a registered command line again.
 */
#include "ServiceManager.h"

namespace vantrel::platform {

std::string ProgramPathOf(const std::string& binaryPath) {
    if (binaryPath.empty() || binaryPath.front() != '"') return binaryPath;
    const auto closing = binaryPath.find('"', 1);
    return binaryPath.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
}

std::string QuotedProgramPath(const std::string& programPath) {
    // An empty path holds no blank, so front() is not reached.
    if (programPath.find(' ') == std::string::npos || programPath.front() == '"') return programPath;
    return '"' + programPath + '"';
}

}  // namespace vantrel::platform
