/*
 * Runs the benchmark's operations on two engine tables, one of punches and one of pictures, which
 * the constructor creates in the store's folder. Writes fill a RecordBuffer laid out by the
 * table's dictionary and run in one transaction per call; reads walk a Cursor and feed a digest.
 * The field numbers, the dictionaries and the conversions between records and buffers have to
 * agree with one another. Packing closes and reopens the punch table, so a pointer or cursor to it
 * must not be kept across that call.
 */
#include "EngineStore.h"

#include "storage/Cursor.h"
#include "storage/TableOps.h"

#include <cmath>

namespace vantrel::bench {

using namespace vantrel::storage;

namespace {

// Milliseconds in a day, as a double so that dividing a whole number of milliseconds keeps the
// fraction.
constexpr double kDayMs = 86'400'000.0;

// These values are used as field numbers, so their order must be that of the fields in
// TimesDictionary. A plain enum converts to std::size_t without a cast.
enum TimesField : std::size_t { kId, kEmployee, kInDate, kInTime, kOutDate, kOutTime, kHours, kNote };

// InsertPictures and ReadPictures address these fields by number, 0 for the Id and 1 for the
// picture, so the order must stay.
Dictionary PicturesDictionary(std::uint32_t blockSize) {
    std::vector<FieldDef> fields = {
        {"Id", FieldType::Int32, 0, true},
        {"Picture", FieldType::Graphic, 0, false},
    };
    std::vector<IndexDef> indexes = {{"Id", {{0, false, false}}, true}};
    return Dictionary(std::move(fields), std::move(indexes), blockSize);
}

// std::get throws std::bad_variant_access when the field holds another type, so a wrong field
// number does not pass as a number.
std::int64_t Integer(const RecordBuffer& record, std::size_t field) { return std::get<std::int64_t>(record.Get(field)); }

double Number(const RecordBuffer& record, std::size_t field) { return std::get<double>(record.Get(field)); }

}  // namespace

Dictionary TimesDictionary(std::uint32_t blockSize) {
    std::vector<FieldDef> fields = {
        {"Id", FieldType::Int32, 0, true},      {"Employee", FieldType::Int32, 0, false},
        {"In Date", FieldType::Date, 0, false}, {"In Time", FieldType::Time, 0, false},
        {"Out Date", FieldType::Date, 0, false}, {"Out Time", FieldType::Time, 0, false},
        {"Hours", FieldType::Double, 0, false}, {"Note", FieldType::Text, 40, false},
    };
    std::vector<IndexDef> indexes = {
        {"Id", {{kId, false, false}}, true},
        {"Date", {{kInDate, false, false}}, false},
    };
    return Dictionary(std::move(fields), std::move(indexes), blockSize);
}

// Sets all eight fields, so a buffer reused for the next record carries nothing over from the last
// one.
void FillTimesRecord(RecordBuffer& buffer, const TimeRecord& r) {
    buffer.Set(kId, std::int64_t{r.id});
    buffer.Set(kEmployee, std::int64_t{r.employee});
    buffer.Set(kInDate, static_cast<double>(r.inDate));
    buffer.Set(kInTime, r.inTimeMs / kDayMs);  // the engine takes times as a fraction of a day
    buffer.Set(kOutDate, static_cast<double>(r.outDate));
    buffer.Set(kOutTime, r.outTimeMs / kDayMs);
    buffer.Set(kHours, r.hours);
    buffer.Set(kNote, r.note);
}

// Undoes the conversions of FillTimesRecord. 08:00 is 28,800,000 ms and is stored as a third of a
// day; multiplying back may miss by a tiny fraction, which llround removes. Of the note, just the
// length enters the digest.
void AddToDigest(ScanDigest& digest, const RecordBuffer& record) {
    const FieldValue note = record.Get(kNote);
    digest.Add(Integer(record, kId), Integer(record, kEmployee), std::llround(Number(record, kInDate)),
               std::llround(Number(record, kInTime) * kDayMs), std::llround(Number(record, kOutDate)),
               std::llround(Number(record, kOutTime) * kDayMs), Number(record, kHours), std::get<std::string>(note).size());
}

// settings_ is set before the body runs, which TableOptions() needs for the cache limit.
EngineStore::EngineStore(const StoreSettings& settings) : settings_(settings) {
    std::filesystem::create_directories(settings_.folder);
    times_ = Table::Create(TableFilePath(settings_.folder, "Times"), TimesDictionary(settings_.blockSize),
                           settings_.blockSize, kDefaultOutputVersion, TableOptions());
    pictures_ = Table::Create(TableFilePath(settings_.folder, "Pictures"), PicturesDictionary(settings_.blockSize),
                              settings_.blockSize, kDefaultOutputVersion, TableOptions());
}

// Inside the class the bare name TableOptions means this method, so the engine's type has to be
// written with storage::.
storage::TableOptions EngineStore::TableOptions() const {
    storage::TableOptions options;
    options.cacheLimitBytes = settings_.cacheBytes;
    return options;
}

// Commit is reached only after the last insert; an exception before it leaves the transaction
// uncommitted.
void EngineStore::InsertTimes(const std::vector<TimeRecord>& records) {
    times_->BeginTransaction();
    RecordBuffer buffer(times_->dictionary());
    for (const auto& record : records) {
        FillTimesRecord(buffer, record);
        times_->Insert(buffer);
    }
    times_->Commit();
}

ScanDigest EngineStore::ScanTimes(const std::optional<DayRange>& range) {
    Cursor cursor(*times_, "Date");
    // The bounds hold one value because the "Date" index has one key field, and are doubles
    // because FillTimesRecord stores dates so. Without a range the cursor walks the whole index.
    if (range)
        cursor.SetRange(std::vector<FieldValue>{static_cast<double>(range->first)},
                        std::vector<FieldValue>{static_cast<double>(range->last)});
    ScanDigest digest;
    for (bool found = cursor.First(); found; found = cursor.Next()) AddToDigest(digest, cursor.Record());
    return digest;
}

std::uint64_t EngineStore::CopyTimes() {
    auto copy = CreateTableLike(*times_, TableFilePath(settings_.folder, "Times Copy"), TableOptions());
    Cursor source(*times_, 0);
    return CopyRecords(source, *copy);
}

std::uint64_t EngineStore::DeleteTimes(DayRange range) {
    Cursor cursor(*times_, "Date");
    // DeleteRange gets nothing but the cursor, so the days must be set on it first.
    cursor.SetRange(std::vector<FieldValue>{static_cast<double>(range.first)},
                    std::vector<FieldValue>{static_cast<double>(range.last)});
    return DeleteRange(cursor);
}

void EngineStore::PackTimes() {
    // The path is copied before reset() destroys the table it is read from. times_ is then null
    // until Open below, so that PackTable works on a file this store no longer holds.
    const auto path = times_->path();
    times_.reset();
    PackOptions options;
    options.cacheLimitBytes = settings_.cacheBytes;
    PackTable(path, options);
    times_ = Table::Open(path, TableOptions());
}

std::uint64_t EngineStore::TimesCount() { return times_->recordCount(); }

std::uint64_t EngineStore::TimesFileBytes() { return FileBytes(times_->path()); }

void EngineStore::InsertPictures(const BlobSet& blobs) {
    pictures_->BeginTransaction();
    RecordBuffer buffer(pictures_->dictionary());
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        // Ids start at 1: the blob at position 0 gets Id 1.
        buffer.Set(0, static_cast<std::int64_t>(i + 1));
        const auto contents = blobs.item(i);
        // The picture goes in beside the buffer, as a field number with its bytes.
        pictures_->Insert(buffer, {{1, std::vector<std::uint8_t>(contents.begin(), contents.end())}});
    }
    pictures_->Commit();
}

BlobDigest EngineStore::ReadPictures() {
    Cursor cursor(*pictures_, "Id");
    BlobDigest digest;
    for (bool found = cursor.First(); found; found = cursor.Next()) {
        const RecordBuffer record = cursor.Record();
        // The blob is fetched through the cursor's current position, so this must come before
        // Next().
        digest.Add(Integer(record, 0), pictures_->ReadBlob(cursor.ref(), 1));
    }
    return digest;
}

std::uint64_t EngineStore::PicturesFileBytes() { return FileBytes(pictures_->path()); }

}  // namespace vantrel::bench
