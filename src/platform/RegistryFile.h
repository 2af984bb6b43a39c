// The text form of a registry store on Linux, in the spirit of a .reg export:
//
//   [Software\Vantrel5]
//   "ServerName"="main office"
//   "AccessMethod"=dword:00000002
//   "Blob"=hex:00,e0,ff
//
// Plain C++ so that it can be tested and fuzzed alone. Parsing never fails: lines that cannot
// be read are skipped, so a damaged store reads as if those values were missing, and the file
// says it was damaged.
#pragma once

#include "Registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

struct RegistryKeyValues {
    std::string key;  // normalised: no leading or trailing backslash
    std::vector<NamedRegistryValue> values;
};

class RegistryFile {
public:
    static RegistryFile Parse(std::string_view text);
    std::string Serialize() const;
    // Parse met text it could not read: a line that is no key, value or comment, a value
    // outside any key, or a zero byte.
    bool damaged() const { return damaged_; }

    const RegistryValue* Find(std::string_view key, std::string_view name) const;
    void Set(std::string_view key, const NamedRegistryValue& value);
    // False when the value did not exist.
    bool Remove(std::string_view key, std::string_view name);

private:
    RegistryKeyValues* FindKey(std::string_view key);
    const RegistryKeyValues* FindKey(std::string_view key) const;

    std::vector<RegistryKeyValues> keys_;
    bool damaged_ = false;
};

// "Software\Vantrel5\" and "\software\vantrel5" name the same key.
std::string NormalizeRegistryKey(std::string_view key);

}  // namespace vantrel::platform
