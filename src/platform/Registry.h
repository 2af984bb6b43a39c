// The two registry stores (machine and user) with Windows' value types. On Windows they are
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; on Linux two store files (docs/platform.md).
// Key and value names compare without regard to case, as in the Windows registry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

// One registry value: REG_SZ text (UTF-8), REG_DWORD, or REG_BINARY bytes.
using RegistryValue = std::variant<std::string, std::uint32_t, std::vector<std::uint8_t>>;

using NamedRegistryValue = std::pair<std::string, RegistryValue>;

// Reads one value of `key` (for example "Software\Vantrel5\"). Nothing when the key or the value
// does not exist; raises SystemError when the store cannot be read.
std::optional<RegistryValue> ReadRegistryValue(RegistryRoot root, const std::string& key,
                                               const std::string& name);

// Writes the values into `key`, creating it when missing. The Linux stores take all values in
// one atomic replacement; the Windows registry writes them in order and stops at a failure.
// Raises SystemError when the store cannot be written (for example the machine store without
// administrator rights).
void WriteRegistryValues(RegistryRoot root, const std::string& key,
                         const std::vector<NamedRegistryValue>& values);

// Deletes one value of `key`; a value that does not exist is no error. Raises SystemError when
// the store cannot be written.
void DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& name);

// A Linux store file that holds text it cannot read (garbage bytes, a line cut short) is copied
// beside itself as "<store> damaged <stamp>" and then written again with the values it could
// read, so that the damage is kept for a person to look at and reported once. Gives the copy's
// path; nothing when the store is missing or sound, and always nothing for the Windows registry.
// Raises SystemError when the copy cannot be made.
std::optional<std::filesystem::path> KeepDamagedRegistryStore(RegistryRoot root, const std::string& stamp);

}  // namespace vantrel::platform
