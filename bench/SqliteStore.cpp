/*
 * Runs the benchmark's operations on two SQLite files, each behind its own connection that stays
 * open as long as the store does. The constructor opens both and creates the tables and indexes,
 * so the other methods rely on them being there. Inserts, scans, the copy and the range delete
 * each work between one BEGIN and one COMMIT. Scans feed their rows into a digest, while the copy
 * and the delete return SQLite's own row count, so a caller can check the result.
 */
#include "SqliteStore.h"

#include "SqliteSupport.h"

#include <sqlite3.h>

#include <stdexcept>

namespace vantrel::bench {
namespace {

std::string PragmaText(sqlite3* db, const std::string& pragma) {
    Statement statement(db, "PRAGMA " + pragma);
    if (!statement.Step()) return "?";
    const auto* text = sqlite3_column_text(statement.get(), 0);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "?";
}

std::uint64_t Count(sqlite3* db, const std::string& table) {
    Statement statement(db, "SELECT count(*) FROM " + table);
    statement.Step();
    return static_cast<std::uint64_t>(sqlite3_column_int64(statement.get(), 0));
}

}  // namespace

SqliteStore::SqliteStore(const StoreSettings& settings)
    : settings_(settings), timesPath_(settings.folder / "times.db"), picturesPath_(settings.folder / "pictures.db") {
    // CREATE TABLE has no IF NOT EXISTS here, so a folder that still holds these tables makes the
    // constructor throw instead of adding to old data.
    std::filesystem::create_directories(settings_.folder);
    times_ = OpenDatabase(timesPath_);
    pictures_ = OpenDatabase(picturesPath_);
    Exec(times_, TimesTableSql("main") + TimesIndexesSql("main"));
    Exec(pictures_, "CREATE TABLE pictures (\"Id\" INTEGER NOT NULL, \"Picture\" BLOB);"
                    "CREATE UNIQUE INDEX \"Id\" ON pictures (\"Id\");");
}

SqliteStore::~SqliteStore() {
    sqlite3_close(times_);
    sqlite3_close(pictures_);
}

sqlite3* SqliteStore::OpenDatabase(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. The message is copied out before
        // that handle is closed, because it belongs to the handle.
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("SQLite open " + path.string() + ": " + message);
    }
    // The page size only takes effect while the file is still empty, so it must be set before the
    // constructor creates the tables.
    Exec(db, "PRAGMA page_size=" + std::to_string(settings_.blockSize));
    // A negative cache_size is in KiB rather than pages: 20 MiB is 20971520 / 1024, giving -20480.
    Exec(db, "PRAGMA cache_size=-" + std::to_string(settings_.cacheBytes / 1024));
    Exec(db, "PRAGMA synchronous=FULL");
    return db;
}

std::string SqliteStore::Describe() {
    return "SQLite " + std::string(sqlite3_libversion()) + ": journal_mode=" + PragmaText(times_, "journal_mode") +
           ", synchronous=" + PragmaText(times_, "synchronous") + " (2=FULL), page_size=" +
           PragmaText(times_, "page_size") + ", cache_size=" + PragmaText(times_, "cache_size") +
           " (negative: KiB), locking_mode=" + PragmaText(times_, "locking_mode") +
           ", temp_store=" + PragmaText(times_, "temp_store") + " (0=default)";
}

void SqliteStore::InsertTimes(const std::vector<TimeRecord>& records) {
    Exec(times_, "BEGIN");
    Statement insert(times_, kInsertTimesSql);
    for (const auto& r : records) {
        BindTimeRecord(insert, r);
        insert.Step();
        // Values cannot be bound again until the statement is reset, so each row ends with this.
        insert.Reset();
    }
    Exec(times_, "COMMIT");
}

ScanDigest SqliteStore::ScanTimes(const std::optional<DayRange>& range) {
    Exec(times_, "BEGIN");
    // INDEXED BY makes the prepare fail if the index cannot be used, so the scan cannot quietly
    // turn into a table scan plus sort. BETWEEN includes both days.
    Statement select(times_, std::string("SELECT * FROM times INDEXED BY \"Date\"") +
                                 (range ? " WHERE \"In Date\" BETWEEN ?1 AND ?2" : "") + " ORDER BY \"In Date\"");
    sqlite3_stmt* s = select.get();
    if (range) {
        sqlite3_bind_int(s, 1, range->first);
        sqlite3_bind_int(s, 2, range->last);
    }
    ScanDigest digest;
    while (select.Step()) {
        // Reads the note as UTF-8 before its length is asked for. It has its own line because the
        // order in which the arguments below are evaluated is not fixed.
        sqlite3_column_text(s, 7);
        digest.Add(sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                   sqlite3_column_int(s, 3), sqlite3_column_int(s, 4), sqlite3_column_int(s, 5),
                   sqlite3_column_double(s, 6), static_cast<std::size_t>(sqlite3_column_bytes(s, 7)));
    }
    Exec(times_, "COMMIT");
    return digest;
}

std::uint64_t SqliteStore::CopyTimes() {
    const auto copyPath = settings_.folder / "times-copy.db";
    // A copy left by an earlier call would make CREATE TABLE fail.
    std::filesystem::remove(copyPath);
    // ATTACH and DETACH do not work inside a transaction, so they stand outside the BEGIN and
    // COMMIT.
    Exec(times_, "ATTACH DATABASE '" + copyPath.string() + "' AS copy");
    Exec(times_, "PRAGMA copy.page_size=" + std::to_string(settings_.blockSize));
    Exec(times_, "PRAGMA copy.cache_size=-" + std::to_string(settings_.cacheBytes / 1024));
    Exec(times_, "PRAGMA copy.synchronous=FULL");
    Exec(times_, "BEGIN");
    Exec(times_, TimesTableSql("copy") + TimesIndexesSql("copy"));
    Exec(times_, "INSERT INTO copy.times SELECT * FROM main.times");
    // Holds the count of the latest INSERT, UPDATE or DELETE on this connection, so it is read
    // straight after the INSERT.
    const auto copied = static_cast<std::uint64_t>(sqlite3_changes(times_));
    Exec(times_, "COMMIT");
    Exec(times_, "DETACH DATABASE copy");
    return copied;
}

std::uint64_t SqliteStore::DeleteTimes(DayRange range) {
    Exec(times_, "BEGIN");
    Statement remove(times_, "DELETE FROM times WHERE \"In Date\" BETWEEN ?1 AND ?2");
    sqlite3_bind_int(remove.get(), 1, range.first);
    sqlite3_bind_int(remove.get(), 2, range.last);
    remove.Step();
    const auto deleted = static_cast<std::uint64_t>(sqlite3_changes(times_));
    Exec(times_, "COMMIT");
    return deleted;
}

// VACUUM cannot run inside a transaction, so there is no BEGIN here.
void SqliteStore::PackTimes() { Exec(times_, "VACUUM"); }

std::uint64_t SqliteStore::TimesCount() { return Count(times_, "times"); }

std::uint64_t SqliteStore::TimesFileBytes() { return FileBytes(timesPath_); }

void SqliteStore::InsertPictures(const BlobSet& blobs) {
    Exec(pictures_, "BEGIN");
    Statement insert(pictures_, "INSERT INTO pictures VALUES (?1, ?2)");
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const auto contents = blobs.item(i);
        // Ids start at 1, the same numbering that ExpectedDigest uses for a BlobSet.
        sqlite3_bind_int64(insert.get(), 1, static_cast<sqlite3_int64>(i + 1));
        // SQLITE_STATIC means SQLite keeps the pointer without copying, so the bytes must stay in
        // place until the step is done.
        sqlite3_bind_blob(insert.get(), 2, contents.data(), static_cast<int>(contents.size()), SQLITE_STATIC);
        insert.Step();
        insert.Reset();
    }
    Exec(pictures_, "COMMIT");
}

BlobDigest SqliteStore::ReadPictures() {
    Exec(pictures_, "BEGIN");
    Statement select(pictures_, "SELECT \"Id\", \"Picture\" FROM pictures INDEXED BY \"Id\" ORDER BY \"Id\"");
    BlobDigest digest;
    while (select.Step()) {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(select.get(), 1));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 1));
        digest.Add(sqlite3_column_int64(select.get(), 0), {bytes, size});
    }
    Exec(pictures_, "COMMIT");
    return digest;
}

std::uint64_t SqliteStore::PicturesFileBytes() { return FileBytes(picturesPath_); }

}  // namespace vantrel::bench
