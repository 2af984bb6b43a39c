/*
 * Wraps SQLite's C calls so that a failing prepare, step or exec throws, and supplies the SQL and
 * bindings for the times table. A Statement is prepared on construction, then bound, stepped and
 * reset as often as needed.
 */
#include "SqliteSupport.h"

#include <sqlite3.h>

#include <stdexcept>

namespace vantrel::bench {

void Check(sqlite3* db, int code, const char* what) {
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
        throw std::runtime_error(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db));
}

// Runs several statements separated by semicolons and stops at the first that fails. The SQL
// itself becomes part of the error text.
void Exec(sqlite3* db, const std::string& sql) { Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str()); }

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
    // If this throws, the destructor does not run, but SQLite has then left the statement null and
    // there is nothing to finalize.
    Check(db, sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr), sql.c_str());
}

Statement::~Statement() { sqlite3_finalize(statement_); }

bool Statement::Step() {
    const int code = sqlite3_step(statement_);
    Check(db_, code, "step");
    return code == SQLITE_ROW;
}

// The return code only repeats an error of the last step, which Step has already thrown.
void Statement::Reset() { sqlite3_reset(statement_); }

std::string TimesTableSql(const std::string& schema) {
    return "CREATE TABLE " + schema + ".times (\"Id\" INTEGER NOT NULL, \"Employee\" INTEGER, \"In Date\" INTEGER, "
           "\"In Time\" INTEGER, \"Out Date\" INTEGER, \"Out Time\" INTEGER, \"Hours\" REAL, \"Note\" TEXT);";
}

std::string TimesIndexesSql(const std::string& schema) {
    // The schema goes before the index name; the table name stays bare because SQLite looks for it
    // in the index's own schema.
    return "CREATE UNIQUE INDEX " + schema + ".\"Id\" ON times (\"Id\");"
           "CREATE INDEX " + schema + ".\"Date\" ON times (\"In Date\");";
}

void BindTimeRecord(Statement& insert, const TimeRecord& r) {
    sqlite3_stmt* s = insert.get();
    sqlite3_bind_int(s, 1, r.id);
    sqlite3_bind_int(s, 2, r.employee);
    sqlite3_bind_int(s, 3, r.inDate);
    sqlite3_bind_int(s, 4, r.inTimeMs);
    sqlite3_bind_int(s, 5, r.outDate);
    sqlite3_bind_int(s, 6, r.outTimeMs);
    sqlite3_bind_double(s, 7, r.hours);
    sqlite3_bind_text(s, 8, r.note.data(), static_cast<int>(r.note.size()), SQLITE_STATIC);
}

}  // namespace vantrel::bench
