// The pieces of SQLite's C API that the benchmarks share: errors as exceptions, statements that
// finalize themselves, and the "times" table in the same shape as the engine's.
#pragma once

#include "TimesData.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel::bench {

// Raises std::runtime_error with SQLite's message unless `code` is OK, ROW or DONE.
void Check(sqlite3* db, int code, const char* what);
void Exec(sqlite3* db, const std::string& sql);

// A prepared statement, finalized when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    // True while there is a row.
    bool Step();
    void Reset();

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// CREATE TABLE times in `schema` ("main" or an attached database), and its "Id" and "Date"
// indexes (made after a bulk insert when that is cheaper).
std::string TimesTableSql(const std::string& schema);
std::string TimesIndexesSql(const std::string& schema);

inline constexpr char kInsertTimesSql[] = "INSERT INTO times VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// Binds a record to kInsertTimesSql; the record must live until the statement has stepped.
void BindTimeRecord(Statement& insert, const TimeRecord& record);

}  // namespace vantrel::bench
