// The table files the engine holds open, one storage table per file shared by every cursor on
// it. A table stays open after its last cursor closes (reopening costs the cache) until a
// client asks to close inactive tables, or until the file is reserved for a change of the
// whole file (overwrite, pack), which needs it closed and keeps it from being opened meanwhile.
#pragma once

#include "EngineTypes.h"

#include "storage/Table.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vantrel::db {

// One open table. Its mutex serialises every use of the storage table, which is not
// thread-safe: two cursors on one table, or two writers, take turns.
struct OpenTable {
    std::filesystem::path path;
    std::unique_ptr<storage::Table> table;
    std::mutex mutex;
};

class OpenTables;

// A cursor's claim on an open table; the claim ends with the lease.
class TableLease {
public:
    TableLease(OpenTables& owner, std::shared_ptr<OpenTable> table);
    ~TableLease();
    TableLease(const TableLease&) = delete;
    TableLease& operator=(const TableLease&) = delete;
    OpenTable& operator*() const { return *table_; }
    OpenTable* operator->() const { return table_.get(); }

private:
    OpenTables& owner_;
    std::shared_ptr<OpenTable> table_;
};

// Holds a file closed and unopenable for its lifetime.
class FileReservation {
public:
    FileReservation(OpenTables& owner, std::string key);
    ~FileReservation();
    FileReservation(const FileReservation&) = delete;
    FileReservation& operator=(const FileReservation&) = delete;

private:
    OpenTables& owner_;
    std::string key_;
};

class OpenTables {
public:
    explicit OpenTables(storage::TableOptions options) : options_(options) {}

    // Opens the table when it is not open yet. Raises InUse while the file is reserved.
    std::unique_ptr<TableLease> Acquire(const std::filesystem::path& path);
    // Closes the file if it is open; raises InUse when a cursor has it open or it is reserved.
    std::unique_ptr<FileReservation> Reserve(const std::filesystem::path& path);
    // Closes every table no cursor uses; returns how many.
    std::size_t CloseUnused();
    std::uint32_t openCount() const { return openCount_.load(); }

private:
    friend class TableLease;
    friend class FileReservation;

    struct Entry {
        std::shared_ptr<OpenTable> table;
        std::uint32_t leases = 0;
    };

    static std::string KeyOf(const std::filesystem::path& path);
    void Release(const std::filesystem::path& path);
    void Unreserve(const std::string& key);

    storage::TableOptions options_;
    std::mutex mutex_;
    std::map<std::string, Entry> tables_;
    std::set<std::string> reserved_;
    std::atomic<std::uint32_t> openCount_{0};
};

}  // namespace vantrel::db
