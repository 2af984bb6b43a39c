/*
 * Serves a table to Qt views in two modes. In grid mode total_ counts the filtered records, the
 * rows are a window starting at windowStart_, and GridRecord fetches pages on demand into a
 * bounded cache. LoadAll switches to loaded mode: every record is packed in memory, shown_ lists
 * the numbers of those that pass the filter in sort order, and entries_ adds group headings.
 * RecordAt hides the difference from data(). Changes to the rows run inside Reset, except for
 * MoveWindow, which keeps their number.
 */
#include "TableBrowseModel.h"


#include <algorithm>
#include <climits>

namespace vantrel::monitor {
namespace {

// Columns of these kinds have bytes fetched beside the row's values.
bool CarriesContents(ColumnKind kind) { return kind == ColumnKind::Memo || kind == ColumnKind::Picture; }

// Qt counts rows in int, so larger counts stop at INT_MAX.
int Clamped(std::uint64_t count) { return static_cast<int>(std::min<std::uint64_t>(count, INT_MAX)); }

}  // namespace

TableBrowseModel::TableBrowseModel(db::TffSession& session, const QString& databaseName, const QString& tableName,
                                   QObject* parent)
    : QAbstractTableModel(parent), session_(session), databaseName_(databaseName), tableName_(tableName) {}

TableBrowseModel::~TableBrowseModel() = default;

void TableBrowseModel::Open() {
    // Opened through a local pointer first: if Open raises, the model still has the table and
    // columns it had.
    auto table = std::make_unique<db::TffTable>();
    table->setSession(&session_);
    table->setDatabaseName(databaseName_);
    table->setTableName(tableName_);
    table->setReadOnly(true);
    table->Open();
    beginResetModel();
    columns_ = ColumnsOf(tableName_, table->definition().dictionary);
    total_ = table->RecordCount();
    table_ = std::move(table);
    endResetModel();
}

// ---- reading records ------------------------------------------------------------------------

db::BatchRequest TableBrowseModel::BlobRequest() const {
    db::BatchRequest request;
    for (const BrowseColumn& column : columns_) {
        // Masked columns are left out, so the contents of a secret are never asked for.
        if (column.masked || !CarriesContents(column.kind)) continue;
        request.blobFields.push_back(static_cast<std::uint32_t>(column.field));
        // One limit serves all the fields of a request, so it is at least the largest that any of
        // them needs.
        request.blobLimit = std::max(request.blobLimit, column.kind == ColumnKind::Picture ? kPictureBytes : kMemoBytes);
    }
    return request;
}

// Masks secrets as the record is built, so pages, packed rows and exports never hold them; null
// stays null. `blobs` must be the answer to a request with the fields of BlobRequest, in that
// order.
BrowseRecord TableBrowseModel::MakeRecord(storage::RefNum ref, db::Row row,
                                          std::vector<std::vector<std::uint8_t>>* blobs) const {
    BrowseRecord record{ref, std::move(row), {}};
    for (const BrowseColumn& column : columns_)
        if (column.masked && column.field < record.values.size() && !storage::IsNull(record.values[column.field]))
            record.values[column.field] = kMaskedText.toStdString();
    if (blobs != nullptr) {
        record.contents.resize(columns_.size());
        const db::BatchRequest request = BlobRequest();
        for (std::size_t i = 0; i < request.blobFields.size() && i < blobs->size(); ++i) {
            const auto& bytes = (*blobs)[i];
            // The answer is numbered by requested field, the record by column: with blobFields {2,
            // 5}, the second blob goes to contents[5].
            record.contents[request.blobFields[i]] =
                QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        }
    }
    return record;
}

// Reads `request.count` records (fewer at the end), in the order of the request's direction,
// in as many batches as the size limit of one answer takes.
std::vector<BrowseRecord> TableBrowseModel::ReadRecords(db::BatchRequest request) const {
    const db::BatchRequest contents = BlobRequest();
    request.blobFields = contents.blobFields;
    request.blobLimit = contents.blobLimit;
    const std::uint32_t wanted = request.count;
    std::vector<BrowseRecord> records;
    while (records.size() < wanted) {
        // An answer may hold fewer rows than asked for: with 100 wanted and 60 received, the next
        // request asks for 40 after the 60th.
        request.count = wanted - static_cast<std::uint32_t>(records.size());
        db::RecordBatch batch = table_->ReadBatch(request);
        for (std::size_t i = 0; i < batch.rows.size(); ++i)
            records.push_back(MakeRecord(batch.refs[i], std::move(batch.rows[i]), batch.blobs.empty() ? nullptr : &batch.blobs[i]));
        // An answer without rows must end the loop too, as it gives no record to go on from.
        if (batch.reachedEnd || batch.rows.empty()) break;
        request.from = batch.refs.back();
        // The skip was used up by the first batch; repeating it would leave a gap in the records.
        request.skip = 0;
    }
    return records;
}

// The cheapest way to the page's first record: from either end of the table, or on from the
// nearest full page already fetched, letting the server pass over the records between.
db::BatchRequest TableBrowseModel::NearestStart(int page, std::uint64_t first, std::uint64_t count) const {
    db::BatchRequest best;
    best.forward = true;
    best.skip = first;
    const auto consider = [&](std::optional<storage::RefNum> from, bool forward, std::uint64_t skip) {
        if (skip < best.skip) best = db::BatchRequest{from, forward, 0, skip, {}, 0};
    };
    // Backwards from the end, past the records behind the page. With pages of 100 rows and 1000
    // records, page 8 starts at 800: 800 records to pass over from the start, but 100 from the
    // end.
    consider(std::nullopt, false, total_ - std::min(total_, first + count));
    for (const auto& [number, cached] : pages_) {
        // A short page no longer matches its computed position, so its first and last records
        // cannot serve as landmarks.
        if (cached.records.size() != static_cast<std::size_t>(kPageRows)) continue;
        const std::uint64_t start = static_cast<std::uint64_t>(number) * kPageRows;
        // Reading goes on after the given record, so the page right behind a cached one has
        // nothing to pass over.
        if (number < page) consider(cached.records.back().ref, true, first - (start + kPageRows));
        else if (number > page) consider(cached.records.front().ref, false, start - (first + count));
    }
    best.count = static_cast<std::uint32_t>(count);
    return best;
}

// Reads a page and puts it into the cache. The caller must set lastUse, or the new page would
// count as the oldest at the next fetch.
TableBrowseModel::Page& TableBrowseModel::FetchPage(int page) const {
    const std::uint64_t first = static_cast<std::uint64_t>(page) * kPageRows;
    const std::uint64_t count = std::min<std::uint64_t>(kPageRows, total_ - std::min(total_, first));
    db::BatchRequest request = NearestStart(page, first, count);
    std::vector<BrowseRecord> records;
    try {
        records = ReadRecords(request);
    } catch (const db::EngineError& error) {
        // A record we would have read on from was deleted meanwhile: count from the start.
        if (error.code() != db::ErrorCode::NotFound) throw;
        records = ReadRecords(db::BatchRequest{std::nullopt, true, static_cast<std::uint32_t>(count), first, {}, 0});
        // The repeated read ran forwards, whatever the first attempt did, so the records must not
        // be reversed below.
        request.forward = true;
    }
    // A backward read delivers the page's last record first; the cache holds pages in table order.
    if (!request.forward) std::reverse(records.begin(), records.end());
    // Room is made after the read has succeeded, so a failed read costs no cached page. The page
    // used longest ago goes first.
    while (pages_.size() >= kMaxCachedPages) {
        const auto oldest = std::min_element(pages_.begin(), pages_.end(),
                                             [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
        pages_.erase(oldest);
    }
    Page& cached = pages_[page];
    cached.records = std::move(records);
    return cached;
}

// The record at a position of the filtered table, or null past its end or when reading fails. The
// pointer goes into the page cache, so a later call that fetches a page can invalidate it.
const BrowseRecord* TableBrowseModel::GridRecord(std::uint64_t index) const {
    if (!table_ || index >= total_) return nullptr;
    const int page = static_cast<int>(index / kPageRows);
    auto found = pages_.find(page);
    try {
        Page& cached = found != pages_.end() ? found->second : FetchPage(page);
        cached.lastUse = ++useCounter_;
        // With pages of 100 rows, index 250 is record 50 of page 2. A page can come back shorter
        // than counted, hence the check below.
        const std::size_t offset = static_cast<std::size_t>(index % kPageRows);
        return offset < cached.records.size() ? &cached.records[offset] : nullptr;
    } catch (const std::exception& error) {
        // Views ask for data while painting, so the error is kept as text instead of being thrown
        // through Qt.
        lastError_ = QString::fromStdString(error.what());
        return nullptr;
    }
}

// ---- loading every record -------------------------------------------------------------------

bool TableBrowseModel::LoadAll(const Progress& progress) {
    if (loaded_ || !table_) return true;
    const bool withContents = !BlobRequest().blobFields.empty();
    // The filter is lifted so that all records arrive; in loaded mode filtering happens in memory
    // and needs no further read. Leaving without the records has to put the filter back.
    table_->SetFilter({});
    const std::uint64_t all = table_->RecordCount();
    std::vector<storage::RefNum> refs;
    PackedRows rows;
    std::vector<std::vector<QByteArray>> contents;
    refs.reserve(all);
    db::BatchRequest request{std::nullopt, true, kLoadBatchRows, 0, {}, 0};
    bool cancelled = false;
    try {
        for (;;) {
            std::vector<BrowseRecord> records = ReadRecords(request);
            for (BrowseRecord& record : records) {
                refs.push_back(record.ref);
                rows.Append(record.values);
                // The same number finds a record in refs, rows and contents, so the three grow
                // together. Without memo or picture columns, contents stays empty.
                if (withContents) contents.push_back(std::move(record.contents));
            }
            if (progress && !progress(refs.size(), all)) {
                cancelled = true;
                break;
            }
            // A batch that is not full is the last. When the count is an exact multiple of the
            // batch size, one more read returns nothing and ends the loop.
            if (records.size() < kLoadBatchRows) break;
            request.from = refs.back();
        }
    } catch (...) {
        table_->SetFilter(FilterFor(columns_, filterTexts_));
        throw;
    }
    if (cancelled) {
        table_->SetFilter(FilterFor(columns_, filterTexts_));
        return false;
    }
    Reset([&] {
        pages_.clear();
        windowStart_ = 0;
        loaded_ = true;
        loadedRefs_ = std::move(refs);
        loadedRows_ = std::move(rows);
        loadedContents_ = std::move(contents);
        // SIZE_MAX stands for no unpacked record; a kept number would pass off an old record as
        // one of the new ones.
        decodedIndex_ = SIZE_MAX;
        RebuildShown();
    });
    return true;
}

// Drops the loaded records together with sorting and grouping, which exist in loaded mode alone,
// and counts the table again under the current filter. pages_ needs no clearing: LoadAll emptied
// it and loaded mode does not fill it.
void TableBrowseModel::ReturnToGridMode() {
    if (!loaded_) return;
    Reset([&] {
        loaded_ = false;
        // Swapped with an empty vector to free the memory, which clear() would keep.
        std::vector<storage::RefNum>().swap(loadedRefs_);
        loadedRows_.Clear();
        std::vector<std::vector<QByteArray>>().swap(loadedContents_);
        std::vector<std::size_t>().swap(shown_);
        groups_.clear();
        entries_.clear();
        sortColumn_ = -1;
        groupColumn_ = -1;
        decodedIndex_ = SIZE_MAX;
        table_->SetFilter(FilterFor(columns_, filterTexts_));
        total_ = table_->RecordCount();
        windowStart_ = 0;
    });
}

// Unpacks a record and remembers the last one, so that a view asking for several columns of one
// row unpacks it once. The reference holds until another record is asked for; copy what must
// outlive that.
const BrowseRecord& TableBrowseModel::LoadedRecord(std::size_t index) const {
    if (decodedIndex_ != index) {
        decoded_ = BrowseRecord{loadedRefs_[index], loadedRows_.Get(index),
                                loadedContents_.empty() ? std::vector<QByteArray>{} : loadedContents_[index]};
        decodedIndex_ = index;
    }
    return decoded_;
}

bool TableBrowseModel::LoadedPasses(std::size_t index, const db::RowFilter& filter) const {
    if (filter.empty()) return true;
    const BrowseRecord& record = LoadedRecord(index);
    for (const db::FieldCondition& condition : filter) {
        storage::FieldValue value = record.values.at(condition.field);
        // A memo's text lies in the contents and not in the row's value, so it is put in place
        // before the comparison.
        if (columns_[condition.field].kind == ColumnKind::Memo && !storage::IsNull(value))
            value = MemoText(record, condition.field).toStdString();
        if (!db::Meets(condition, value)) return false;
    }
    return true;
}

// The loaded records that pass the filter, in the order of the sort column.
void TableBrowseModel::RebuildShown() {
    const db::RowFilter filter = FilterFor(columns_, filterTexts_);
    shown_.clear();
    for (std::size_t i = 0; i < loadedRefs_.size(); ++i)
        if (LoadedPasses(i, filter)) shown_.push_back(i);
    if (sortColumn_ >= 0) {
        const BrowseColumn& column = columns_[static_cast<std::size_t>(sortColumn_)];
        // Sized for all loaded records though filled for the shown ones, so that a record's number
        // is its index. Computing the keys beforehand spares the comparison from unpacking
        // records.
        std::vector<QVariant> keys(loadedRefs_.size());
        for (std::size_t i : shown_) keys[i] = SortKey(column, LoadedRecord(i));
        const bool ascending = sortOrder_ == Qt::AscendingOrder;
        std::stable_sort(shown_.begin(), shown_.end(), [&](std::size_t a, std::size_t b) {
            const auto order = QVariant::compare(keys[a], keys[b]);
            if (order == QPartialOrdering::Equivalent || order == QPartialOrdering::Unordered) return false;
            // Descending turns the test round instead of reversing the result, so records with
            // equal keys keep their loaded order both ways.
            return ascending == (order == QPartialOrdering::Less);
        });
    }
    RebuildEntries();
}

// Groups in the order of their values, each with its records in the order shown.
void TableBrowseModel::RebuildEntries() {
    groups_.clear();
    entries_.clear();
    if (groupColumn_ < 0) return;
    const BrowseColumn& column = columns_[static_cast<std::size_t>(groupColumn_)];
    std::vector<std::pair<QVariant, std::size_t>> keyed;
    std::map<QString, std::size_t> byKey;
    // Records are taken in shown order, so each group keeps the current sort.
    for (std::size_t i : shown_) {
        const BrowseRecord& record = LoadedRecord(i);
        const QVariant key = SortKey(column, record);
        // Text keys are folded, so "Late" and "late" share a group, titled by whichever record
        // comes first. Null and an empty text have the same key.
        const QString keyText = key.isNull() ? QString() : key.toString();
        auto found = byKey.find(keyText);
        if (found == byKey.end()) {
            const QString value = column.kind == ColumnKind::Check
                                      ? (key.toDouble() != 0 ? QStringLiteral("True") : QStringLiteral("False"))
                                      : DisplayText(column, record);
            found = byKey.emplace(keyText, groups_.size()).first;
            groups_.push_back({QString::fromStdString(column.definition.name) + QStringLiteral(": ") + value, keyText, {}});
            keyed.emplace_back(key, found->second);
        }
        groups_[found->second].records.push_back(i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return QVariant::compare(a.first, b.first) == QPartialOrdering::Less;
    });
    for (const auto& [key, g] : keyed) {
        Group& group = groups_[g];
        // The count can be added now that the groups are full: "Employee: 1003 (2 records)".
        group.title += QStringLiteral(" (%1 %2)").arg(group.records.size()).arg(group.records.size() == 1 ? QStringLiteral("record") : QStringLiteral("records"));
        // An entry with a group number is a heading; -1 marks a record. A collapsed group keeps
        // its heading and leaves out its records.
        entries_.push_back({static_cast<int>(g), 0});
        if (collapsed_.count(group.key) != 0) continue;
        for (std::size_t record : group.records) entries_.push_back({-1, record});
    }
}

// Runs a change of the rows between the two reset signals, so that views drop their indexes. The
// Rebuild methods do not call it themselves, since resets must not be nested.
void TableBrowseModel::Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
}

// ---- filter, sort, group --------------------------------------------------------------------

void TableBrowseModel::SetFilterTexts(const ColumnTexts& texts) {
    ColumnTexts kept;
    for (const auto& [column, text] : texts)
        if (!text.trimmed().isEmpty()) kept[column] = text;
    Reset([&] {
        filterTexts_ = kept;
        decodedIndex_ = SIZE_MAX;
        if (loaded_) {
            RebuildShown();
        } else if (table_) {
            table_->SetFilter(FilterFor(columns_, filterTexts_));
            // Pages are numbered within the filtered records, so those of the old filter would
            // show wrong rows.
            pages_.clear();
            total_ = table_->RecordCount();
            windowStart_ = 0;
        }
    });
}

// Works in loaded mode alone; -1 returns to the loaded order. Masked columns are refused.
void TableBrowseModel::sort(int column, Qt::SortOrder order) {
    if (!loaded_ || column < -1 || column >= static_cast<int>(columns_.size())) return;
    if (column >= 0 && columns_[static_cast<std::size_t>(column)].masked) return;
    Reset([&] {
        sortColumn_ = column;
        sortOrder_ = order;
        RebuildShown();
    });
}

void TableBrowseModel::GroupBy(int column) {
    if (!loaded_) return;
    if (column >= static_cast<int>(columns_.size()) || (column >= 0 && columns_[static_cast<std::size_t>(column)].masked)) return;
    Reset([&] {
        groupColumn_ = column;
        // Grouping changes neither which records pass nor their order, so shown_ stays. A negative
        // column ends the grouping.
        RebuildEntries();
    });
}

bool TableBrowseModel::IsGroupRow(int row) const {
    return groupColumn_ >= 0 && row >= 0 && static_cast<std::size_t>(row) < entries_.size() && entries_[static_cast<std::size_t>(row)].group >= 0;
}

void TableBrowseModel::ToggleGroup(int row) {
    if (!IsGroupRow(row)) return;
    // A copy of the key, because the rebuild clears the groups. Collapsed groups are remembered by
    // key, as their numbers change with each rebuild.
    const QString key = groups_[static_cast<std::size_t>(entries_[static_cast<std::size_t>(row)].group)].key;
    Reset([&] {
        // erase gives 0 when the group was open, and then it is marked collapsed.
        if (!collapsed_.erase(key)) collapsed_.insert(key);
        RebuildEntries();
    });
}

// Up to `limit` distinct texts of a column, in the order of their values. In grid mode they come
// from the pages already cached, so the call reads nothing from the server and may miss values.
QStringList TableBrowseModel::ColumnValues(int column, int limit) const {
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return {};
    const BrowseColumn& shownColumn = columns_[static_cast<std::size_t>(column)];
    if (!Filterable(shownColumn)) return {};
    std::map<QString, QVariant> keys;  // text -> what it sorts by
    const auto take = [&](const BrowseRecord& record) {
        // The limit takes the first values met and not the smallest; sorting comes afterwards.
        if (keys.size() >= static_cast<std::size_t>(limit)) return;
        if (storage::IsNull(record.values.at(shownColumn.field))) return;
        QString text = shownColumn.kind == ColumnKind::Check
                           ? (std::get<bool>(record.values[shownColumn.field]) ? QStringLiteral("True") : QStringLiteral("False"))
                           : DisplayText(shownColumn, record);
        if (!text.trimmed().isEmpty() && keys.count(text) == 0) keys.emplace(std::move(text), SortKey(shownColumn, record));
    };
    if (loaded_) {
        for (std::size_t index : shown_) take(LoadedRecord(index));
    } else {
        for (const auto& [number, page] : pages_)
            for (const BrowseRecord& record : page.records) take(record);
    }
    std::vector<std::pair<QVariant, QString>> sorted;
    for (auto& [text, key] : keys) sorted.emplace_back(std::move(key), text);
    // Sorted by key, so that 9 comes before 10, which as texts would be the other way round.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return QVariant::compare(a.first, b.first) == QPartialOrdering::Less;
    });
    QStringList values;
    for (const auto& [key, text] : sorted) values << text;
    return values;
}

// ---- rows -----------------------------------------------------------------------------------

std::uint64_t TableBrowseModel::recordCount() const { return loaded_ ? shown_.size() : total_; }

// Rows across all windows. With grouping this counts headings and leaves out the records of
// collapsed groups, unlike recordCount.
std::uint64_t TableBrowseModel::allRows() const {
    if (!loaded_) return total_;
    return groupColumn_ >= 0 ? entries_.size() : shown_.size();
}

void TableBrowseModel::MoveWindow(std::uint64_t first) {
    const std::uint64_t rows = static_cast<std::uint64_t>(rowCount());
    // Holds the window inside the table so that it stays full: with 1000 records and a window of
    // 100, a start of 950 becomes 900.
    first = std::min(first, allRows() - std::min(allRows(), rows));
    if (loaded_ || first == windowStart_) return;
    windowStart_ = first;
    // The same number of rows with other records on them: the view repaints and keeps its
    // per-row state, which a reset would throw away.
    if (rows > 0) emit dataChanged(index(0, 0), index(static_cast<int>(rows) - 1, columnCount() - 1));
}

void TableBrowseModel::SetWindowRows(int rows) {
    Reset([&] {
        // At least one row, so that a filled table never shows as empty. The number of rows can
        // change here, which calls for a reset.
        windowRows_ = std::max(1, rows);
        windowStart_ = 0;
    });
}

// Finds a row's record in either mode; null for a heading, a row out of range or a failed read.
// The pointer is good until the next record is asked for, as it refers to a cached page or the one
// unpacked record.
const BrowseRecord* TableBrowseModel::RecordAt(int row) const {
    if (row < 0) return nullptr;
    if (!loaded_) return GridRecord(windowStart_ + static_cast<std::uint64_t>(row));
    const auto at = static_cast<std::size_t>(row);
    if (groupColumn_ >= 0) {
        if (at >= entries_.size() || entries_[at].group >= 0) return nullptr;
        return &LoadedRecord(entries_[at].record);
    }
    return at < shown_.size() ? &LoadedRecord(shown_[at]) : nullptr;
}

// The reverse of RecordAt: the row of the record at `index` in shown order, or -1 when the window
// does not hold it or its group is collapsed. With the window at 500, record 520 is on row 20.
int TableBrowseModel::RowOfRecord(std::uint64_t index) const {
    if (index >= recordCount()) return -1;
    if (!loaded_) {
        if (index < windowStart_ || index - windowStart_ >= static_cast<std::uint64_t>(rowCount())) return -1;
        return static_cast<int>(index - windowStart_);
    }
    if (groupColumn_ < 0) return static_cast<int>(index);
    // With headings between them and groups reordered, records have no computable row, so the
    // entries are searched.
    const std::size_t record = shown_[index];
    for (std::size_t row = 0; row < entries_.size(); ++row)
        if (entries_[row].group < 0 && entries_[row].record == record) return static_cast<int>(row);
    return -1;
}

// Visits the shown records in sort order, including those in collapsed groups. False means that
// `progress` cancelled; a visitor that stops the walk still gives true.
bool TableBrowseModel::ForEachShownRecord(const std::function<bool(const BrowseRecord&)>& visit, const Progress& progress) {
    const std::uint64_t total = recordCount();
    std::uint64_t done = 0;
    if (loaded_) {
        for (std::size_t index : shown_) {
            if (!visit(LoadedRecord(index))) return true;
            if (++done % kLoadBatchRows == 0 && progress && !progress(done, total)) return false;
        }
    } else if (table_) {
        db::BatchRequest request{std::nullopt, true, kLoadBatchRows, 0, {}, 0};
        for (;;) {
            // Reads past the page cache, so a long export does not push out the pages on the
            // screen.
            const std::vector<BrowseRecord> records = ReadRecords(request);
            for (const BrowseRecord& record : records)
                if (!visit(record)) return true;
            done += records.size();
            if (progress && !progress(done, total)) return false;
            if (records.size() < kLoadBatchRows) break;
            request.from = records.back().ref;
        }
    }
    // The final report brings the count up to date; its answer is ignored, as the work is done.
    if (progress) progress(done, total);
    return true;
}

std::size_t TableBrowseModel::cachedRecords() const {
    if (loaded_) return loadedRefs_.size();
    std::size_t records = 0;
    for (const auto& [number, page] : pages_) records += page.records.size();
    return records;
}

// ---- the model's interface ------------------------------------------------------------------

int TableBrowseModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    if (loaded_) return Clamped(allRows());
    // The inner minimum keeps the unsigned difference from wrapping when the window starts beyond
    // the end.
    return Clamped(std::min<std::uint64_t>(total_ - std::min(total_, windowStart_), static_cast<std::uint64_t>(windowRows_)));
}

int TableBrowseModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TableBrowseModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.column()) >= columns_.size()) return {};
    // Headings are answered first, since RecordAt has no record for them. The title stands in
    // column 0.
    if (IsGroupRow(index.row())) {
        if (role == GroupRowRole) return true;
        if (role == Qt::DisplayRole && index.column() == 0)
            return groups_[static_cast<std::size_t>(entries_[static_cast<std::size_t>(index.row())].group)].title;
        return {};
    }
    if (role == GroupRowRole) return false;
    const BrowseColumn& column = columns_[static_cast<std::size_t>(index.column())];
    // Alignment depends on the column alone and is answered before RecordAt, which may have to
    // read from the server.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (column.kind == ColumnKind::Number ? Qt::AlignRight : Qt::AlignLeft));
    const BrowseRecord* record = RecordAt(index.row());
    if (record == nullptr) return {};
    const storage::FieldValue& value = record->values.at(column.field);
    switch (role) {
        case Qt::DisplayRole: return DisplayText(column, *record);
        case Qt::CheckStateRole:
            // Null gives no check state at all, so it does not look like False.
            if (column.kind != ColumnKind::Check || storage::IsNull(value)) return {};
            return std::get<bool>(value) ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole:
            if (column.kind == ColumnKind::Memo && !storage::IsNull(value)) return MemoText(*record, column.field);
            return {};
        case PictureRole:
            if (column.kind == ColumnKind::Picture && column.field < record->contents.size()) return record->contents[column.field];
            return {};
        case RefRole: return static_cast<qulonglong>(record->ref);
        default: return {};
    }
}

QVariant TableBrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        static_cast<std::size_t>(section) < columns_.size())
        return QString::fromStdString(columns_[static_cast<std::size_t>(section)].definition.name);
    // An empty text in place of the base class's section numbers, which would count rows of the
    // window and not of the table.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QString();
    return {};
}

Qt::ItemFlags TableBrowseModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Neither editable nor user-checkable, so check marks show the value but cannot be clicked to
    // change it.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace vantrel::monitor
