#include "TableOps.h"

#include "StorageError.h"
#include "platform/Files.h"

#include <algorithm>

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
    return InTransaction(target, [&]() -> std::uint64_t {
        // Every record into a new table like the source: block by block, with no key sorted.
        if (!source.hasRange() && target.CanCopyAllFrom(from))
            return target.CopyAllFrom(from, [&](std::uint64_t copied) {
                if (progress) progress(copied, 0);
            });
        // Records of a sound table with the same indexes cannot clash in an empty target.
        const UniqueKeys unique = target.recordCount() == 0 && from.dictionary().Serialize() == target.dictionary().Serialize()
                                      ? UniqueKeys::Trusted
                                      : UniqueKeys::Checked;
        if (unique == UniqueKeys::Trusted) target.BeginBulkLoad();
        std::uint64_t copied = 0;
        // The fields are the same, so the source's record bytes are the target's.
        RecordBuffer copy(target.dictionary());
        for (bool found = source.First(); found; found = source.Next()) {
            from.Read(source.ref(), copy);
            target.Insert(copy, BlobsOf(from, copy), unique);
            if (++copied % 1024 == 0 && progress) progress(copied, 0);
        }
        target.FinishBulkLoad();
        return copied;
    });
}

// Records are gathered a chunk at a time and then deleted together, so that the walk through
// the index does not have to find its place again after every deletion, and each index loses
// the chunk's entries in its own order. A chunk's references and keys take about 2 MB.
std::uint64_t DeleteRange(Cursor& range, const ProgressHandler& progress) {
    const Dictionary& dictionary = range.table().dictionary();
    std::size_t bytesPerRecord = 2 * sizeof(RefNum);
    for (std::size_t i = 1; i < dictionary.indexCount(); ++i) bytesPerRecord += dictionary.KeyLength(i) + sizeof(RefNum) + 4;
    const std::size_t chunkSize = std::clamp<std::size_t>((2u << 20) / bytesPerRecord, 256, 65536);
    return InTransaction(range.table(), [&] {
        std::uint64_t deleted = 0;
        std::vector<RefNum> chunk;
        do {
            chunk.clear();
            for (bool found = range.First(); found && chunk.size() < chunkSize; found = range.Next()) chunk.push_back(range.ref());
            range.table().DeleteMany(chunk);
            deleted += chunk.size();
            if (progress) progress(deleted, 0);
        } while (chunk.size() == chunkSize);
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
        std::uint64_t lastPercent = 0;
        if (options.progress) options.progress(0, 100);
        target->BeginTransaction();
        target->CopyAllFrom(*source, [&](std::uint64_t copied) {
            const std::uint64_t percent = copied * 100 / total;
            if (options.progress && percent != lastPercent && percent < 100) options.progress(lastPercent = percent, 100);
        });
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
