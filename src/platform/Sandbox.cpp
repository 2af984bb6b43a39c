/*
 * Turns the environment variable into a path exactly as written, without checking that the folder
 * exists.
 */
#include "Sandbox.h"

#include <cstdlib>

namespace vantrel::platform {

std::optional<std::filesystem::path> SandboxFolder() {
    const char* value = std::getenv(kSandboxVariable);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace vantrel::platform
