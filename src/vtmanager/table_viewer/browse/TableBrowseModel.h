// The rows of the table viewer. It opens the table read only on a session of the caller, one
// column per field in field order, and works in one of two modes:
//  - grid mode (the start): only pages of rows around the ones asked for are fetched, a few at
//    a time, so that a table of any size opens at once and the memory used does not grow with
//    the table. A filter runs on the server; jumps far into the table let the server pass over
//    the records in between. The model's rows are a window of at most `windowRows()` records
//    starting at `windowStart()`, because a view keeps a few bytes for every row it is given;
//    the window moves as the grid scrolls (RecordScrollBar).
//  - all loaded: every record is read once (with progress and a chance to cancel) and kept
//    packed; sorting by any column, grouping by a column and the filter then work here.
// Nothing in it changes a record: the model is read only, and so is the table on the server.
#pragma once

#include "ColumnFilter.h"
#include "FieldDisplay.h"
#include "PackedRows.h"

#include "dbclient/Table.h"

#include <QAbstractTableModel>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vantrel::monitor {

class TableBrowseModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageRows = 100;
    static constexpr std::size_t kMaxCachedPages = 12;
    static constexpr std::uint32_t kLoadBatchRows = 1000;
    static constexpr std::uint32_t kMemoBytes = 64u << 10;
    static constexpr std::uint32_t kPictureBytes = 1u << 20;
    static constexpr int kWindowRows = 10000;

    enum Role {
        PictureRole = Qt::UserRole + 1,  // the picture's bytes (QByteArray) of a picture column
        GroupRowRole,                    // true on the header row of a group
        RefRole,                         // the record's reference
    };

    // Told how far a long read has come; returning false cancels it.
    using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

    TableBrowseModel(db::TffSession& session, const QString& databaseName, const QString& tableName,
                     QObject* parent = nullptr);
    ~TableBrowseModel() override;

    // Opens the table read only and counts its records. Raises EngineError.
    void Open();
    const QString& tableName() const { return tableName_; }
    const std::vector<BrowseColumn>& columns() const { return columns_; }

    // The filter: one typed text per column, applied at once (the window waits for the pause).
    void SetFilterTexts(const ColumnTexts& texts);
    const ColumnTexts& filterTexts() const { return filterTexts_; }
    QString FilterText() const { return FilterDescription(columns_, filterTexts_); }

    // Reads every record; false (and still in grid mode) when cancelled.
    bool LoadAll(const Progress& progress = {});
    void ReturnToGridMode();
    bool allLoaded() const { return loaded_; }

    // With every record loaded: sorting by a column and grouping by one (-1: the table's order,
    // no groups). Masked columns take neither.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void GroupBy(int column);
    int groupColumn() const { return groupColumn_; }
    bool IsGroupRow(int row) const;
    // Collapses an expanded group and expands a collapsed one; groups keep their state across
    // a new filter or sort.
    void ToggleGroup(int row);

    // Records that the filter shows.
    std::uint64_t recordCount() const;

    // A column's drop-down: the texts its cells show among the records the filter shows, each
    // once, in the column's order, at most `limit`. Over every record once all are loaded, else
    // over the records read so far (those around the rows looked at).
    QStringList ColumnValues(int column, int limit) const;

    // The rows of everything shown (records, and groups' rows when grouped), of which the model
    // holds the window of rowCount() rows from windowStart(). Only grid mode has a window that
    // does not start at 0: loaded records are in memory anyway.
    std::uint64_t allRows() const;
    std::uint64_t windowStart() const { return windowStart_; }
    int windowRows() const { return windowRows_; }
    // Moves the window to start at `first` (kept within the rows); the row count stays.
    void MoveWindow(std::uint64_t first);
    // Smaller windows let tests move them over a small table.
    void SetWindowRows(int rows);

    // The record on a row of the window; null on a group's row, past the end, or when it
    // cannot be read.
    const BrowseRecord* RecordAt(int row) const;
    // The row of the window that shows the record number `index` (0-based, in the order
    // shown), or -1 when the window does not hold it.
    int RowOfRecord(std::uint64_t index) const;
    // Every record the filter shows, in the order shown; stops when `visit` returns false.
    // Returns false when cancelled.
    bool ForEachShownRecord(const std::function<bool(const BrowseRecord&)>& visit, const Progress& progress = {});

    // What the model holds in memory: records of cached pages, or all loaded bytes.
    std::size_t cachedRecords() const;
    // The last error of a fetch that data() could not report; empty when none.
    const QString& lastError() const { return lastError_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }
    bool insertRows(int, int, const QModelIndex&) override { return false; }
    bool removeRows(int, int, const QModelIndex&) override { return false; }

private:
    struct Page {
        std::vector<BrowseRecord> records;
        std::uint64_t lastUse = 0;
    };
    struct Group {
        QString title;
        QString key;
        std::vector<std::size_t> records;  // into the loaded records, in the order shown
    };
    struct Entry {
        int group = -1;        // a group's header row
        std::size_t record = 0;  // else this loaded record
    };

    db::BatchRequest BlobRequest() const;
    BrowseRecord MakeRecord(storage::RefNum ref, db::Row row, std::vector<std::vector<std::uint8_t>>* blobs) const;
    std::vector<BrowseRecord> ReadRecords(db::BatchRequest request) const;
    const BrowseRecord* GridRecord(std::uint64_t index) const;
    Page& FetchPage(int page) const;
    db::BatchRequest NearestStart(int page, std::uint64_t first, std::uint64_t count) const;
    const BrowseRecord& LoadedRecord(std::size_t index) const;
    bool LoadedPasses(std::size_t index, const db::RowFilter& filter) const;
    void RebuildShown();
    void RebuildEntries();
    void Reset(const std::function<void()>& change);

    db::TffSession& session_;
    QString databaseName_;
    QString tableName_;
    std::unique_ptr<db::TffTable> table_;
    std::vector<BrowseColumn> columns_;
    ColumnTexts filterTexts_;
    std::uint64_t total_ = 0;  // records the filter shows, in grid mode
    std::uint64_t windowStart_ = 0;
    int windowRows_ = kWindowRows;

    mutable std::map<int, Page> pages_;
    mutable std::uint64_t useCounter_ = 0;
    mutable QString lastError_;

    bool loaded_ = false;
    std::vector<storage::RefNum> loadedRefs_;
    PackedRows loadedRows_;
    std::vector<std::vector<QByteArray>> loadedContents_;  // only for tables with memos or pictures
    std::vector<std::size_t> shown_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int groupColumn_ = -1;
    std::vector<Group> groups_;
    std::vector<Entry> entries_;
    std::set<QString> collapsed_;
    mutable std::size_t decodedIndex_ = SIZE_MAX;
    mutable BrowseRecord decoded_;
};

}  // namespace vantrel::monitor
