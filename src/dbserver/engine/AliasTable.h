// The server's aliases: names for database folders, matched without regard to case and kept
// across restarts in a file of the server's own (one "name<TAB>path" line each, UTF-8). The
// path is kept exactly as the client gave it. Thread-safe.
#pragma once

#include "EngineTypes.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace vantrel::db {

class AliasTable {
public:
    // Loads the file when it exists; an empty path keeps the aliases in memory only.
    explicit AliasTable(std::filesystem::path file);

    bool Exists(const std::string& name) const;
    // Raises NotFound for an unknown alias.
    std::string PathOf(const std::string& name) const;
    std::optional<std::string> Find(const std::string& name) const;
    // Raises InvalidArgument for an unusable name or path, and when the name is taken.
    void Add(const std::string& name, const std::string& path);
    // Renames and repoints an alias; raises NotFound when it does not exist.
    void Modify(const std::string& name, const std::string& newName, const std::string& newPath);
    std::vector<AliasInfo> List() const;

private:
    void Load();
    // Stores the changed set in the file first, so that memory and file never disagree.
    void SaveAndKeep(std::map<std::string, AliasInfo> aliases);  // under mutex_
    void Write(const std::map<std::string, AliasInfo>& aliases) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, AliasInfo> aliases_;  // by upper-case name
};

// Raises InvalidArgument unless `path` is an absolute folder path (a path that would have to be
// resolved against the server's working folder is refused).
std::filesystem::path FolderFromClient(const std::string& path);

// An alias name: 1 to 63 characters, no path separators, no control characters.
bool IsUsableAliasName(const std::string& name);

}  // namespace vantrel::db
