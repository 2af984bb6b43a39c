/*
 * Counts the leases on each open file and keeps the set of reserved files, both under one mutex.
 * Acquire and Reserve exclude each other: a reserved file cannot be leased, and a leased file
 * cannot be reserved. Leases and reservations give back their claim in their destructors, so a
 * caller ends one by letting the object go. The OpenTables object must therefore outlive every
 * lease and reservation it hands out.
 */
#include "OpenTables.h"

namespace vantrel::db {

TableLease::TableLease(OpenTables& owner, std::shared_ptr<OpenTable> table) : owner_(owner), table_(std::move(table)) {}

TableLease::~TableLease() { owner_.Release(table_->path); }

FileReservation::FileReservation(OpenTables& owner, std::string key) : owner_(owner), key_(std::move(key)) {}

FileReservation::~FileReservation() { owner_.Unreserve(key_); }

// Files are told apart by their full lexical path; the engine only ever builds paths from an
// absolute folder and a checked table name, so one file has one key.
std::string OpenTables::KeyOf(const std::filesystem::path& path) { return path.lexically_normal().string(); }

std::unique_ptr<TableLease> OpenTables::Acquire(const std::filesystem::path& path) {
    const std::string key = KeyOf(path);
    std::lock_guard lock(mutex_);
    if (reserved_.count(key) != 0)
        throw EngineError(ErrorCode::InUse, "Table " + path.string() + " is being rebuilt; try again later.");
    Entry& entry = tables_[key];
    if (!entry.table) {
        auto opened = std::make_shared<OpenTable>();
        opened->path = path;
        try {
            opened->table = storage::Table::Open(path, options_);
        } catch (...) {
            // The lookup above has already made an empty entry. Left behind, it would later be
            // closed as an unused table and take openCount_ down for a table that was never
            // counted.
            tables_.erase(key);
            throw;
        }
        entry.table = std::move(opened);
        ++openCount_;
    }
    ++entry.leases;
    return std::make_unique<TableLease>(*this, entry.table);
}

void OpenTables::Release(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    const auto found = tables_.find(KeyOf(path));
    // Only the count drops here. The table stays in the map with its cache for the next Acquire.
    if (found != tables_.end() && found->second.leases > 0) --found->second.leases;
}

std::unique_ptr<FileReservation> OpenTables::Reserve(const std::filesystem::path& path) {
    const std::string key = KeyOf(path);
    std::lock_guard lock(mutex_);
    if (reserved_.count(key) != 0)
        throw EngineError(ErrorCode::InUse, "Table " + path.string() + " is being rebuilt; try again later.");
    const auto found = tables_.find(key);
    if (found != tables_.end()) {
        if (found->second.leases > 0)
            throw EngineError(ErrorCode::InUse, "Table " + path.string() + " is open; close it first.");
        // No lease is left, so the idle table can be dropped. This happens before the key is
        // reserved, under the same lock, so no Acquire can come between.
        tables_.erase(found);
        --openCount_;
    }
    reserved_.insert(key);
    return std::make_unique<FileReservation>(*this, key);
}

void OpenTables::Unreserve(const std::string& key) {
    std::lock_guard lock(mutex_);
    reserved_.erase(key);
}

std::size_t OpenTables::CloseUnused() {
    std::lock_guard lock(mutex_);
    std::size_t closed = 0;
    for (auto it = tables_.begin(); it != tables_.end();) {
        if (it->second.leases == 0) {
            it = tables_.erase(it);
            ++closed;
            --openCount_;
        } else {
            ++it;
        }
    }
    return closed;
}

}  // namespace vantrel::db
