/*
 * Keeps the aliases in a map keyed by upper-case name and mirrors them in a text file. The
 * constructor fills the map from the file; lookups then use memory alone. A change is checked,
 * made on a copy of the map under the mutex, written out, and only then put in place of the old
 * map, so a failed write leaves the old aliases in force.
 */
#include "AliasTable.h"

#include "platform/RandomAccessFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace vantrel::db {
namespace {

// Turns "Data" and "DATA" into the same key. The cast to unsigned char is needed because toupper
// is undefined for the negative values that bytes above 127 can have as char.
std::string UpperKey(const std::string& name) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return key;
}

// Tab and line feed are among these characters, and either would break the one-line, tab-separated
// file format. Without the cast, UTF-8 bytes above 127 could be negative and count as control
// characters.
bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

void CheckAlias(const std::string& name, const std::string& path) {
    if (!IsUsableAliasName(name)) throw EngineError(ErrorCode::InvalidArgument, "\"" + name + "\" is not a usable alias name.");
    if (HasControlCharacter(path)) throw EngineError(ErrorCode::InvalidArgument, "The path of alias " + name + " holds control characters.");
    // Called only for its exception; the normalized result is dropped, so the path is stored as
    // given.
    FolderFromClient(path);
}

}  // namespace

bool IsUsableAliasName(const std::string& name) {
    // The length counts bytes, so a name with multi-byte UTF-8 characters reaches the limit with
    // fewer than 63 characters.
    return !name.empty() && name.size() <= 63 && !HasControlCharacter(name) &&
           name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

std::filesystem::path FolderFromClient(const std::string& path) {
    const std::filesystem::path folder(path);
    if (path.empty() || !folder.is_absolute())
        throw EngineError(ErrorCode::InvalidArgument, "\"" + path + "\" is not an absolute folder path.");
    // Works on the text alone, without touching the disk: "/data/x/../y" becomes "/data/y", and
    // symbolic links are not followed.
    return folder.lexically_normal();
}

AliasTable::AliasTable(std::filesystem::path file) : file_(std::move(file)) {
    if (!file_.empty()) Load();
}

// A missing file reads as no lines and leaves the table empty. Lines without a tab or with an
// unusable name are passed over, and of two names with the same key the later line wins.
void AliasTable::Load() {
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        AliasInfo alias{line.substr(0, tab), line.substr(tab + 1)};
        if (IsUsableAliasName(alias.name)) aliases_[UpperKey(alias.name)] = std::move(alias);
    }
}

// The file on disk changes first, so that memory never holds aliases the file lacks.
void AliasTable::SaveAndKeep(std::map<std::string, AliasInfo> aliases) {
    if (!file_.empty()) Write(aliases);
    aliases_ = std::move(aliases);
}

// Written and synced to a new file that then replaces the old one, so a crash leaves one whole
// version.
void AliasTable::Write(const std::map<std::string, AliasInfo>& aliases) const {
    std::string text;
    for (const auto& [key, alias] : aliases) text += alias.name + '\t' + alias.path + '\n';
    const std::filesystem::path temporary = file_.string() + ".new";
    try {
        std::filesystem::create_directories(file_.parent_path());
        auto file = platform::RandomAccessFile::Open(temporary, platform::FileAccess::ReadWrite,
                                                     platform::FileCreation::CreateOrTruncate, false);
        file->WriteAt(0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        // The contents must reach the disk before the replacement does, or a crash could leave the
        // new name on incomplete data. The handle is closed first, and the folder is synced last
        // so that the replacement itself lasts.
        file->Sync();
        file.reset();
        platform::ReplaceFile(temporary, file_);
        platform::SyncFolder(file_.parent_path());
    } catch (const std::exception& error) {
        throw EngineError(ErrorCode::Failed, "Cannot save the aliases in " + file_.string() + ": " + error.what());
    }
}

bool AliasTable::Exists(const std::string& name) const { return Find(name).has_value(); }

// Takes the mutex itself, and std::mutex is not recursive, so Add and Modify search the map
// directly instead of calling this or Exists. The path is returned as a copy, valid after the lock
// is released.
std::optional<std::string> AliasTable::Find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = aliases_.find(UpperKey(name));
    if (found == aliases_.end()) return std::nullopt;
    return found->second.path;
}

std::string AliasTable::PathOf(const std::string& name) const {
    auto path = Find(name);
    if (!path) throw EngineError(ErrorCode::NotFound, "Alias " + name + " does not exist.");
    return *path;
}

void AliasTable::Add(const std::string& name, const std::string& path) {
    CheckAlias(name, path);
    std::lock_guard lock(mutex_);
    if (aliases_.count(UpperKey(name)) != 0) throw EngineError(ErrorCode::InvalidArgument, "Alias " + name + " already exists.");
    auto changed = aliases_;
    changed[UpperKey(name)] = {name, path};
    SaveAndKeep(std::move(changed));
}

void AliasTable::Modify(const std::string& name, const std::string& newName, const std::string& newPath) {
    CheckAlias(newName, newPath);
    std::lock_guard lock(mutex_);
    auto changed = aliases_;
    const auto old = changed.find(UpperKey(name));
    if (old == changed.end()) throw EngineError(ErrorCode::NotFound, "Alias " + name + " does not exist.");
    // A change of case only, such as "data" to "Data", keeps the key and must not be refused as a
    // duplicate of itself.
    if (UpperKey(newName) != old->first && changed.count(UpperKey(newName)) != 0)
        throw EngineError(ErrorCode::InvalidArgument, "Alias " + newName + " already exists.");
    changed.erase(old);
    changed[UpperKey(newName)] = {newName, newPath};
    SaveAndKeep(std::move(changed));
}

std::vector<AliasInfo> AliasTable::List() const {
    std::lock_guard lock(mutex_);
    std::vector<AliasInfo> list;
    for (const auto& [key, alias] : aliases_) list.push_back(alias);
    return list;
}

}  // namespace vantrel::db
