// TffTable: a cursor on one table of a database, in the order of an index, optionally within a
// range. It keeps the current record's values, so reading fields costs no request. Moving past
// either end sets Eof or Bof and keeps the last record current, as callers of such tables expect.
#pragma once

#include "Database.h"

#include <memory>

namespace vantrel::db {

class TffTable;

// One field of the current record, with the conversions every caller relies on: a null value
// is the empty text, 0, or false, never an error.
class TffField {
public:
    TffField(TffTable& table, std::size_t number, const storage::FieldDef& definition, FieldValue value);

    const std::string& name() const { return definition_.name; }
    storage::FieldType type() const { return definition_.type; }
    bool IsNull() const { return storage::IsNull(value_); }
    const FieldValue& value() const { return value_; }

    QString AsString() const;   // a BLOB field gives its contents as UTF-8 text
    double AsFloat() const;     // raises EngineError for text that is not a number
    double AsDateTime() const { return AsFloat(); }
    std::int64_t AsInteger() const;
    bool AsBoolean() const;

private:
    TffTable& table_;
    std::size_t number_;
    storage::FieldDef definition_;
    FieldValue value_;
};

class TffTable {
public:
    TffTable() = default;
    ~TffTable();
    TffTable(const TffTable&) = delete;
    TffTable& operator=(const TffTable&) = delete;

    // The table works in a database object, or else in a database of its own that it opens on
    // `databaseName` (an alias or a folder path) in `session`.
    TffDatabase* database() const { return database_; }
    void setDatabase(TffDatabase* database) { database_ = database; }
    void setSession(TffSession* session) { session_ = session; }
    const QString& databaseName() const { return databaseName_; }
    void setDatabaseName(const QString& name) { databaseName_ = name; }
    const QString& tableName() const { return tableName_; }
    void setTableName(const QString& name) { tableName_ = name; }
    // Empty: the order in which records were stored.
    const QString& indexName() const { return indexName_; }
    void setIndexName(const QString& name) { indexName_ = name; }

    // A read-only table refuses on the server every change made through it. Set before Open.
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // Opens the database too when needed, and stands on the first record.
    void Open();
    void Close();
    bool active() const;

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return !position_.valid; }

    // Inclusive bounds on the leading fields of the current index; stands on the first record
    // within them.
    void SetRange(const Row& low, const Row& high);
    void CancelRange();
    // Records within the range (all records without one).
    std::uint64_t RecordCount();
    // Stands on the first record whose field equals the value; without one, stays put.
    bool Locate(const QString& field, const FieldValue& value);

    const TableDefinition& definition() const;
    std::size_t fieldCount() const { return definition().dictionary.fieldCount(); }
    // Raises EngineError (NotFound) for a field the table does not have.
    TffField FieldByName(const QString& name);
    TffField Field(std::size_t number);
    // The current record's reference (a bookmark for ReadBatch); 0 off the records.
    RefNum recordRef() const { return position_.valid ? position_.ref : 0; }

    // Has the server copy every record of the source's range, BLOBs included, into this table.
    std::uint64_t CopyRecords(TffTable& source);
    // Has the server delete every record of the current range; stands on the first record left.
    std::uint64_t DeleteRecords();
    // Up to `count` records after `from` (from the first or last without it).
    RecordBatch ReadBatch(std::optional<RefNum> from, bool forward, std::uint32_t count);
    // The same with records to pass over and BLOB contents beside the rows (BatchRequest).
    RecordBatch ReadBatch(const BatchRequest& request);
    // Record counts and batch reads see only the records that meet the filter from now on.
    void SetFilter(const RowFilter& filter);
    // The whole contents of a BLOB field of the current record.
    std::vector<std::uint8_t> ReadBlob(std::size_t field);

private:
    template <typename Work>
    decltype(auto) Call(Work work);
    void Stand(const Position& position);
    void RequireActive() const;
    TffDatabase& DatabaseToOpenIn();

    TffDatabase* database_ = nullptr;
    TffSession* session_ = nullptr;
    QString databaseName_;
    std::unique_ptr<TffDatabase> ownDatabase_;
    QString tableName_;
    QString indexName_;
    bool readOnly_ = false;
    CursorId cursor_ = 0;
    std::uint64_t clientGeneration_ = 0;
    TableDefinition definition_;
    Position position_;
    bool eof_ = true;
    bool bof_ = true;
};

}  // namespace vantrel::db
