// One table: a table file opened for reading or for changes. Every change runs in a
// transaction: an explicit one (BeginTransaction ... Commit), or one of its own that commits
// when the call returns. A failed call leaves the table as it was before the call (its own
// transaction rolls back; inside an explicit transaction the caller rolls back).
#pragma once

#include "BTree.h"
#include "BlobStore.h"
#include "BlockAllocator.h"
#include "Dictionary.h"
#include "KeySorter.h"
#include "Pager.h"
#include "Record.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::storage {

struct TableOptions {
    std::size_t cacheLimitBytes = 20u << 20;
    bool readOnly = false;
};

// New contents of BLOB fields by field number; nullopt sets the field to null.
using BlobValues = std::map<std::size_t, std::optional<std::vector<std::uint8_t>>>;

// Whether an insert checks unique keys before it changes anything, or trusts its caller (a pack
// copying a sound table) and leaves the check to the index itself.
enum class UniqueKeys { Checked, Trusted };

class CopyPlaces;  // where CopyAllFrom put each record

class Table : private BlockAllocator {
public:
    static constexpr const char* kExtension = ".ff2";

    // Raises StorageError when the file exists or cannot be made.
    static std::unique_ptr<Table> Create(const std::filesystem::path& path, const Dictionary& dictionary,
                                         std::uint32_t blockSize = 4096,
                                         std::uint32_t version = kDefaultOutputVersion,
                                         const TableOptions& options = {});
    // Raises CorruptTableError when the file is not a sound table file.
    static std::unique_ptr<Table> Open(const std::filesystem::path& path, const TableOptions& options = {});
    ~Table() override;

    const Dictionary& dictionary() const { return dictionary_; }
    const std::filesystem::path& path() const { return pager_->path(); }
    std::uint32_t blockSize() const { return pager_->blockSize(); }
    std::uint32_t version();
    std::uint32_t recordCount();
    // The last number an AutoInc field was given; the next record gets the one after it.
    std::int64_t lastAutoIncValue();
    void SetLastAutoIncValue(std::int64_t value);
    Pager& pager() { return *pager_; }

    void BeginTransaction();
    void Commit();
    void Rollback();
    bool inTransaction() const { return pager_->inTransaction(); }

    // Adds a record. BLOB fields take their contents from `blobs` (fields not named there are
    // stored as null); a null AutoInc field is numbered. Returns the new record's reference.
    RefNum Insert(RecordBuffer& record, const BlobValues& blobs = {}, UniqueKeys unique = UniqueKeys::Checked);
    // Replaces the record's fields; its BLOBs stay unless `blobs` gives new contents.
    void Update(RefNum ref, RecordBuffer& record, const BlobValues& blobs = {});
    void Delete(RefNum ref);
    // Deletes every record named (each at most once), as one change.
    void DeleteMany(std::vector<RefNum> refs);
    RecordBuffer Read(RefNum ref);
    // The same into a buffer of this table's record length, which a loop can use again.
    void Read(RefNum ref, RecordBuffer& record);
    bool IsActiveRecord(RefNum ref);

    // Loading an empty table inside a transaction: records go in without touching the indexes,
    // which FinishBulkLoad then builds bottom up from their sorted keys (full pages, sequential
    // writes). A key that a unique index holds twice raises KeyViolationError there.
    void BeginBulkLoad();
    void FinishBulkLoad();

    // True when CopyAllFrom can fill this table from `source`: another table with the same
    // dictionary, and this one new (in a transaction, with no data block and no free block yet).
    bool CanCopyAllFrom(Table& source);
    // Copies every record of `source` with its BLOBs, as a pack or a copy of a whole table does.
    // The records go over block by block in the source's file order; each index is then built
    // by walking the source's same index, which lists them in the order the new one needs, so
    // nothing is sorted. An index of the source that does not match its records is rebuilt from
    // the records instead. Calls `progress` with the number copied so far. Returns the number.
    std::uint64_t CopyAllFrom(Table& source, const std::function<void(std::uint64_t copied)>& progress = {});

    std::vector<std::uint8_t> ReadBlob(RefNum ref, std::size_t field);
    // Up to `length` bytes from `offset` of a BLOB field, reading only the segments that hold them.
    std::vector<std::uint8_t> ReadBlob(RefNum ref, std::size_t field, std::uint64_t offset, std::uint64_t length);
    std::uint64_t BlobLength(RefNum ref, std::size_t field);
    void WriteBlob(RefNum ref, std::size_t field, const std::optional<std::vector<std::uint8_t>>& contents);

    // The B-tree of index i, and the count of its changes (cursors compare it).
    BTree& tree(std::size_t index) { return trees_.at(index); }
    const std::uint64_t& changesOf(std::size_t index) const { return changes_.at(index); }
    BlobStore& blobs() { return blobStore_; }

private:
    Table(std::unique_ptr<Pager> pager, Dictionary dictionary, const TableOptions& options);

    // BlockAllocator
    Page Allocate() override;
    void Free(BlockNumber block) override;

    std::uint8_t* WritableHeader();
    void ReleaseHeader();
    std::uint32_t HeaderU32(std::size_t offset);
    void SetHeaderU32(std::size_t offset, std::uint32_t value);
    std::uint64_t HeaderU64(std::size_t offset);
    void SetHeaderU64(std::size_t offset, std::uint64_t value);
    void AddToHeader(std::size_t offset, std::int32_t delta);

    template <typename Change>
    auto Changing(Change change);
    void BuildTrees();
    std::uint8_t* SlotFor(Page& page, RefNum ref);
    Page ReadRecordBlock(RefNum ref);
    void CheckRecordRef(RefNum ref);
    RefNum TakeFreeSlot();
    Page NewDataBlock();
    void CheckRequiredFields(const RecordBuffer& record);
    void NumberAutoIncFields(RecordBuffer& record);
    void CheckUniqueKeys(const RecordBuffer& record, const RecordBuffer* old);
    void StoreBlobs(RecordBuffer& record, const BlobValues& blobs, const RecordBuffer* old);
    template <typename Change>
    void ForEachIndexKey(const RecordBuffer& record, Change change);
    void IndexRecord(const RecordBuffer& record, RefNum ref);
    void UnindexRecord(const RecordBuffer& record, RefNum ref);
    void FreeRecordSlot(const RecordBuffer& old, RefNum ref);
    const std::uint8_t* SortEntry(std::size_t index, const RecordBuffer& record, RefNum ref);
    static RefNum SortEntryRef(const std::uint8_t* bytes);
    void SortKeys(const RecordBuffer& record, RefNum ref);
    void BuildIndex(std::size_t index, KeySorter& sorter);
    void SetIndexRow(std::size_t index, BlockNumber root, std::uint32_t keyCount, std::uint32_t pageCount);
    Page NewFullDataBlock();
    void FreeRestOfDataBlock(Page& page, std::uint32_t used);
    void CopyBlobsFrom(Table& source, RecordBuffer& record);
    bool CopyRecordBlocks(Table& source, CopyPlaces& places, std::vector<std::uint64_t>& keySums,
                          const std::function<void(std::uint64_t)>& progress);
    void BuildIndexFromPlaces(const CopyPlaces& places);
    bool BuildIndexFromSource(Table& source, std::size_t index, const CopyPlaces& places, std::uint64_t keySum);
    void RebuildIndexFromRecords(std::size_t index);

    std::unique_ptr<Pager> pager_;
    Dictionary dictionary_;
    BlobStore blobStore_;
    std::vector<BTree> trees_;
    std::vector<std::uint64_t> changes_;
    TableOptions options_;
    bool bulkLoading_ = false;
    std::vector<std::unique_ptr<KeySorter>> bulkKeys_;  // per index, while bulk loading
    std::vector<std::uint8_t> sortEntry_;               // scratch of SortKeys
    Page header_;  // block 0 while a transaction that changed it runs (after pager_: released first)
};

// The file of table `name` in `folder`. Raises StorageError for a name that is empty or would
// reach outside the folder (separators, "..", drive letters, device names).
std::filesystem::path TableFilePath(const std::filesystem::path& folder, const std::string& name);

}  // namespace vantrel::storage
