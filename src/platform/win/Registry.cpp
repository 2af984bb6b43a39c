// Windows registry stores. Under a sandbox each root is an application hive file in the sandbox
// folder (RegLoadAppKey), so tests never touch the real registry.
#include "../Registry.h"

#include "../RegistryFile.h"
#include "../Sandbox.h"
#include "../SystemError.h"
#include "WinText.h"

#include <filesystem>

namespace vantrel::platform {
namespace {

// Wine accepts RegLoadAppKey but hands back a handle that names no key: application hives do
// not exist there. The sandbox's roots then become keys of the current user named after the
// sandbox folder (inside Wine's own prefix, so still no real machine's registry).
bool IsUsableKey(HKEY key) {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

LONG OpenSandboxRootWithoutHives(const std::filesystem::path& folder, RegistryRoot root, win::UniqueRegKey& out) {
    std::wstring name = folder.wstring();
    for (auto& c : name)
        if (c == L'\\') c = L'/';  // a key name may hold any character but the backslash
    name = L"Software\\Vantrel Sandbox\\" + name + (root == RegistryRoot::LocalMachine ? L"\\Machine" : L"\\User");
    return RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out.out(), nullptr);
}

// The sandbox's root: an application hive file in <sandbox>/registry. Returns the Win32 error.
LONG OpenSandboxRoot(const std::filesystem::path& sandbox, RegistryRoot root, win::UniqueRegKey& out) {
    const auto folder = sandbox / "registry";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) return ERROR_PATH_NOT_FOUND;
    const auto hive = folder / (root == RegistryRoot::LocalMachine ? L"machine.dat" : L"user.dat");
    HKEY hiveRoot = nullptr;
    if (LONG result = RegLoadAppKeyW(hive.c_str(), &hiveRoot, KEY_ALL_ACCESS, 0, 0); result != ERROR_SUCCESS)
        return result;
    if (!IsUsableKey(hiveRoot)) return OpenSandboxRootWithoutHives(folder, root, out);  // nothing to close
    *out.out() = hiveRoot;
    return ERROR_SUCCESS;
}

// Opens the root itself (real or sandboxed) and then `key` below it with the given access.
// Returns the Win32 error code; 0 when `out` holds the key.
LONG OpenKey(RegistryRoot root, const std::string& key, REGSAM access, bool create, win::UniqueRegKey& out) {
    win::UniqueRegKey sandboxRoot;
    HKEY base = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (auto sandbox = SandboxFolder()) {
        if (LONG result = OpenSandboxRoot(*sandbox, root, sandboxRoot); result != ERROR_SUCCESS) return result;
        base = sandboxRoot.get();
    }
    const auto subKey = win::Widen(NormalizeRegistryKey(key));
    if (create)
        return RegCreateKeyExW(base, subKey.c_str(), 0, nullptr, 0, access, nullptr, out.out(), nullptr);
    return RegOpenKeyExW(base, subKey.c_str(), 0, access, out.out());
}

RegistryValue Decode(DWORD type, const std::vector<BYTE>& data) {
    if (type == REG_DWORD && data.size() >= sizeof(DWORD)) return RegistryValue(*reinterpret_cast<const DWORD*>(data.data()));
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return RegistryValue(win::Narrow(text));
    }
    return RegistryValue(std::vector<std::uint8_t>(data.begin(), data.end()));
}

LONG WriteOne(HKEY key, const NamedRegistryValue& named) {
    const auto name = win::Widen(named.first);
    if (const auto* text = std::get_if<std::string>(&named.second)) {
        const auto wide = win::Widen(*text);
        return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                              static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    if (const auto* dword = std::get_if<std::uint32_t>(&named.second)) {
        const DWORD value = *dword;
        return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(named.second);
    return RegSetValueExW(key, name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

}  // namespace

std::optional<RegistryValue> ReadRegistryValue(RegistryRoot root, const std::string& key, const std::string& name) {
    win::UniqueRegKey handle;
    LONG result = OpenKey(root, key, KEY_READ, false, handle);
    if (result == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (result != ERROR_SUCCESS) throw SystemError("Unable to open registry key " + key + ".", static_cast<int>(result));
    const auto wideName = win::Widen(name);
    DWORD type = 0;
    DWORD size = 0;
    result = RegQueryValueExW(handle.get(), wideName.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND) return std::nullopt;
    std::vector<BYTE> data(size);
    if (result == ERROR_SUCCESS)
        result = RegQueryValueExW(handle.get(), wideName.c_str(), nullptr, &type, data.data(), &size);
    if (result != ERROR_SUCCESS) throw SystemError("Unable to read registry value " + name + ".", static_cast<int>(result));
    data.resize(size);
    return Decode(type, data);
}

// The registry has no multi-value transaction; values are written in order and the first
// failure stops the rest.
void DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& name) {
    win::UniqueRegKey handle;
    if (LONG result = OpenKey(root, key, KEY_SET_VALUE, false, handle); result != ERROR_SUCCESS) {
        if (result == ERROR_FILE_NOT_FOUND) return;
        throw SystemError("Unable to open registry key " + key + ".", static_cast<int>(result));
    }
    const LONG result = RegDeleteValueW(handle.get(), win::Widen(name).c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        throw SystemError("Unable to delete registry value " + name + ".", static_cast<int>(result));
}

void WriteRegistryValues(RegistryRoot root, const std::string& key, const std::vector<NamedRegistryValue>& values) {
    win::UniqueRegKey handle;
    if (LONG result = OpenKey(root, key, KEY_ALL_ACCESS, true, handle); result != ERROR_SUCCESS)
        throw SystemError("Unable to open registry key " + key + ".", static_cast<int>(result));
    for (const auto& value : values)
        if (LONG result = WriteOne(handle.get(), value); result != ERROR_SUCCESS)
            throw SystemError("Unable to write registry value " + value.first + ".", static_cast<int>(result));
}

// The Windows registry keeps its own consistency; there is no store file to look after.
std::optional<std::filesystem::path> KeepDamagedRegistryStore(RegistryRoot, const std::string&) { return std::nullopt; }

}  // namespace vantrel::platform
