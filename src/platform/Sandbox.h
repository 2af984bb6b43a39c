// The sandbox: when VANTREL_SANDBOX names a folder, every piece of machine state (application
// data, both registry stores, the service database, the product folder) lives below it, so that
// tests, scripts and demos never touch the real system folders.
#pragma once

#include <filesystem>
#include <optional>

namespace vantrel::platform {

inline constexpr const char* kSandboxVariable = "VANTREL_SANDBOX";

// The sandbox folder, or nothing when the variable is unset or empty. Read at every call so a
// test can switch sandboxes between cases.
std::optional<std::filesystem::path> SandboxFolder();

}  // namespace vantrel::platform
