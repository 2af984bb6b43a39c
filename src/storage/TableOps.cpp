#include "TableOps.h"

#include "StorageError.h"
#include "platform/Files.h"

namespace vantrel::storage {
namespace {

void CheckSameFields(const Dictionary& source, const Dictionary& target) {
    bool same = source.fieldCount() == target.fieldCount();
    for (std::size_t i = 0; same && i < source.fieldCount(); ++i)
        same = source.field(i).type == target.field(i).type && source.field(i).size == target.field(i).size;
    if (!same) throw StorageError("The tables do not have the same fields.");
}

// The BLOB contents of a source record, for inserting it elsewhere.
BlobValues BlobsOf(Table& table, const RecordBuffer& record) {
    BlobValues blobs;
    const auto& dictionary = table.dictionary();
    for (std::size_t i = 0; i < dictionary.fieldCount(); ++i)
        if (IsBlobType(dictionary.field(i).type) && !record.IsNull(i))
            blobs[i] = table.blobs().Read(record.GetBlobRef(i));
    return blobs;
}

template <typename Work>
auto InTransaction(Table& table, Work work) {
    const bool own = !table.inTransaction();
    if (own) table.BeginTransaction();
    try {
        auto result = work();
        if (own) table.Commit();
        return result;
    } catch (...) {
        if (own) table.Rollback();
        throw;
    }
}

}  // namespace

std::uint64_t CopyRecords(Cursor& source, Table& target, const ProgressHandler& progress) {
    Table& from = source.table();
    CheckSameFields(from.dictionary(), target.dictionary());
    // Records of a sound table with the same indexes cannot clash in an empty target.
    const UniqueKeys unique = target.recordCount() == 0 && from.dictionary().Serialize() == target.dictionary().Serialize()
                                  ? UniqueKeys::Trusted
                                  : UniqueKeys::Checked;
    return InTransaction(target, [&] {
        if (unique == UniqueKeys::Trusted) target.BeginBulkLoad();
        std::uint64_t copied = 0;
        for (bool found = source.First(); found; found = source.Next()) {
            const RecordBuffer record = source.Record();
            RecordBuffer copy(target.dictionary(), record.bytes().data());
            target.Insert(copy, BlobsOf(from, record), unique);
            if (++copied % 1024 == 0 && progress) progress(copied, 0);
        }
        target.FinishBulkLoad();
        return copied;
    });
}

// Records are gathered a chunk at a time and then deleted, so that the walk through the index
// does not have to find its place again after every deletion.
std::uint64_t DeleteRange(Cursor& range, const ProgressHandler& progress) {
    constexpr std::size_t kChunk = 8192;
    return InTransaction(range.table(), [&] {
        std::uint64_t deleted = 0;
        std::vector<RefNum> chunk;
        do {
            chunk.clear();
            for (bool found = range.First(); found && chunk.size() < kChunk; found = range.Next()) chunk.push_back(range.ref());
            for (RefNum ref : chunk) range.table().Delete(ref);
            deleted += chunk.size();
            if (progress) progress(deleted, 0);
        } while (chunk.size() == kChunk);
        return deleted;
    });
}

std::unique_ptr<Table> CreateTableLike(Table& source, const std::filesystem::path& path, const TableOptions& options) {
    // Through the platform layer first, so that a table another handle has open is refused on
    // every system, as Windows refuses to delete it.
    if (platform::EraseFile(path) == platform::win_error::kSharingViolation)
        throw StorageError("Unable to replace " + Quoted(path) + ": the table is open.");
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) throw StorageError("Unable to replace \"" + path.string() + "\": " + error.message());
    std::filesystem::remove(Journal::PathFor(path), error);
    return Table::Create(path, source.dictionary(), source.blockSize(), kDefaultOutputVersion, options);
}

void PackTable(const std::filesystem::path& path, const PackOptions& options) {
    if (options.outputVersion < kMinOutputVersion || options.outputVersion > kMaxOutputVersion)
        throw StorageError("The output version must be >= " + std::to_string(kMinOutputVersion) + " and <= " +
                           std::to_string(kMaxOutputVersion));
    auto packed = path;
    packed += ".pack";
    std::error_code ignored;
    std::filesystem::remove(packed, ignored);
    TableOptions tableOptions;
    tableOptions.cacheLimitBytes = options.cacheLimitBytes / 2;
    auto source = Table::Open(path, tableOptions);
    try {
        auto target = Table::Create(packed, source->dictionary(), source->blockSize(), options.outputVersion, tableOptions);
        const std::uint64_t total = std::max<std::uint64_t>(source->recordCount(), 1);
        std::uint64_t done = 0;
        std::uint64_t lastPercent = 0;
        if (options.progress) options.progress(0, 100);
        Cursor records(*source, 0);
        target->BeginTransaction();
        target->BeginBulkLoad();
        for (bool found = records.First(); found; found = records.Next()) {
            const RecordBuffer record = records.Record();
            RecordBuffer copy(target->dictionary(), record.bytes().data());
            target->Insert(copy, BlobsOf(*source, record), UniqueKeys::Trusted);  // a sound table has none twice
            const std::uint64_t percent = ++done * 100 / total;
            if (options.progress && percent != lastPercent && percent < 100) options.progress(lastPercent = percent, 100);
        }
        target->FinishBulkLoad();
        target->SetLastAutoIncValue(source->lastAutoIncValue());  // deleted numbers stay used
        target->Commit();
        target.reset();
        source.reset();
        platform::ReplaceFile(packed, path);
        platform::SyncFolder(path.parent_path());
        if (options.progress) options.progress(100, 100);
    } catch (...) {
        source.reset();
        std::filesystem::remove(packed, ignored);
        std::filesystem::remove(Journal::PathFor(packed), ignored);
        throw;
    }
}

}  // namespace vantrel::storage
