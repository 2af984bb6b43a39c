// Linux registry stores: one text file per root (RegistryFile.h for the format). Writers take an
// exclusive lock on a companion lock file for their read-modify-write and replace the store
// atomically, so the server monitor and the monitor service never lose each other's values.
#include "../Registry.h"

#include "../Folders.h"
#include "../RegistryFile.h"
#include "../Sandbox.h"
#include "../SystemError.h"
#include "UniqueFd.h"

#include <unistd.h>

#include <cstdlib>

namespace vantrel::platform {
namespace {

// An empty variable counts as unset. With neither variable usable the temporary folder serves.
std::filesystem::path UserConfigFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') return config;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".config";
    return std::filesystem::temp_directory_path();
}

// A sandbox takes precedence for both roots, so sandboxed runs touch neither the machine's store
// nor the user's.
std::filesystem::path StorePath(RegistryRoot root) {
    const bool machine = root == RegistryRoot::LocalMachine;
    if (auto sandbox = SandboxFolder()) return *sandbox / "registry" / (machine ? "machine.reg" : "user.reg");
    if (machine) return "/var/lib/vantrel5/machine.reg";
    return UserConfigFolder() / "vantrel5" / "user.reg";
}

// A store that does not exist yet reads as an empty one, which lets the first write create it.
RegistryFile LoadStore(const std::filesystem::path& path) {
    auto text = posix::ReadWholeFile(path);
    return text ? RegistryFile::Parse(*text) : RegistryFile{};
}

}  // namespace

std::optional<RegistryValue> ReadRegistryValue(RegistryRoot root, const std::string& key,
                                               const std::string& name) {
    // Reads take no lock: writers replace the file as a whole, so a reader gets the old store or
    // the new one.
    const auto store = LoadStore(StorePath(root));
    if (const auto* value = store.Find(key, name)) return *value;
    return std::nullopt;
}

void WriteRegistryValues(RegistryRoot root, const std::string& key,
                         const std::vector<NamedRegistryValue>& values) {
    const auto path = StorePath(root);
    std::error_code error;
    // Must come before the lock, whose file lies in the same folder.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw SystemError("Unable to create " + path.parent_path().string() + ".", error.value());

    auto lockPath = path;
    // Appends to the file name, giving "machine.reg.lock". The lock needs a file of its own
    // because each write puts a new file in the store's place, and a lock on the old one would not
    // hold back the next writer.
    lockPath += ".lock";
    const auto lock = posix::LockFileExclusive(lockPath);
    // Loaded only once the lock is held; a copy read earlier could lack another writer's values
    // and erase them on replacement. The lock lasts until the function returns, after the
    // replacement.
    auto store = LoadStore(path);
    for (const auto& value : values) store.Set(key, value);
    posix::ReplaceFileAtomically(path, store.Serialize());
}

void DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& name) {
    const auto path = StorePath(root);
    // Without a store there is nothing to delete, and no lock file is created for it.
    if (!std::filesystem::exists(path)) return;
    auto lockPath = path;
    lockPath += ".lock";
    const auto lock = posix::LockFileExclusive(lockPath);
    auto store = LoadStore(path);
    // The store is rewritten only when Remove reports a change.
    if (store.Remove(key, name)) posix::ReplaceFileAtomically(path, store.Serialize());
}

// Copies a damaged store aside, then rewrites it with what Parse could keep. Returns the copy's
// path, or nothing when the store is missing or undamaged.
std::optional<std::filesystem::path> KeepDamagedRegistryStore(RegistryRoot root, const std::string& stamp) {
    const auto path = StorePath(root);
    auto lockPath = path;
    lockPath += ".lock";
    if (!std::filesystem::exists(path)) return std::nullopt;
    const auto lock = posix::LockFileExclusive(lockPath);
    // Read under the lock, so the damage is judged on the same content that is copied and replaced
    // below.
    const auto text = posix::ReadWholeFile(path);
    if (!text) return std::nullopt;
    const auto store = RegistryFile::Parse(*text);
    if (!store.damaged()) return std::nullopt;
    auto copy = path;
    copy += " damaged " + stamp;
    std::error_code error;
    // The copy comes before the rewrite: if it fails, the error leaves the damaged store as it
    // was. A second copy with the same stamp overwrites the first.
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) throw SystemError("Unable to keep the damaged store " + path.string() + " as " + copy.string() + ".", error.value());
    posix::ReplaceFileAtomically(path, store.Serialize());
    return copy;
}

}  // namespace vantrel::platform
