// Bulk loading of an empty table: records go in without index maintenance; each index is then
// built bottom up from its keys, sorted within the cache budget.
#include "IndexBuilder.h"
#include "StorageError.h"
#include "Table.h"

#include <cstring>

namespace vantrel::storage {
// Sets up one sorter per index, each with its own scratch path. Sorters left over from a load that
// failed midway are dropped here first.
void Table::BeginBulkLoad() {
    if (!inTransaction() || recordCount() != 0) throw std::logic_error("BeginBulkLoad needs an empty table in a transaction");
    bulkKeys_.clear();
    // A quarter of the cache limit is split evenly: the default 20 MiB gives 5 MiB in all, so 1
    // MiB each for five indexes.
    const std::size_t budget = options_.cacheLimitBytes / 4 / dictionary_.indexCount();
    for (std::size_t i = 0; i < dictionary_.indexCount(); ++i) {
        auto scratch = path();
        scratch += ".sort" + std::to_string(i);
        bulkKeys_.push_back(std::make_unique<KeySorter>(trees_[i].shape().storedKeyLength() + 8, budget, scratch));
    }
    bulkLoading_ = true;
}

void Table::FinishBulkLoad() {
    if (!bulkLoading_) return;
    // Cleared before building, so the table is out of bulk mode even if a build raises a key
    // violation.
    bulkLoading_ = false;
    for (std::size_t i = 0; i < dictionary_.indexCount(); ++i) BuildIndex(i, *bulkKeys_[i]);
    bulkKeys_.clear();
}

// Each index's entry is its key bytes and then the reference big-endian: their byte order is
// the index's order. Valid until the next call.
const std::uint8_t* Table::SortEntry(std::size_t i, const RecordBuffer& record, RefNum ref) {
    std::vector<std::uint8_t>& entry = sortEntry_;
    const std::size_t keyLength = trees_[i].shape().storedKeyLength();
    entry.resize(std::max<std::size_t>(dictionary_.KeyLength(i), 1) + 8);
    EncodeKey(dictionary_, i, record.bytes().data(), entry.data());
    // The highest byte goes first: reference 4128 (0x1020) becomes six zero bytes, then 0x10,
    // 0x20.
    for (std::size_t b = 0; b < 8; ++b) entry[keyLength + b] = static_cast<std::uint8_t>(ref >> (56 - 8 * b));
    return entry.data();
}

RefNum Table::SortEntryRef(const std::uint8_t* bytes) {
    RefNum ref = 0;
    for (std::size_t b = 0; b < 8; ++b) ref = (ref << 8) | bytes[b];
    return ref;
}

void Table::SortKeys(const RecordBuffer& record, RefNum ref) {
    // Every entry is built in the same scratch buffer, so a sorter must have taken the bytes
    // before the next pass overwrites them.
    for (std::size_t i = 0; i < dictionary_.indexCount(); ++i) bulkKeys_[i]->Add(SortEntry(i, record, ref));
}

void Table::BuildIndex(std::size_t i, KeySorter& sorter) {
    const IndexShape& shape = trees_[i].shape();
    const std::size_t keyLength = shape.storedKeyLength();
    BlockAllocator& allocator = *this;
    IndexBuilder builder(*pager_, allocator, shape);
    std::vector<std::uint8_t> previous;
    sorter.Finish([&](const std::uint8_t* sorted) {
        // Sorting puts equal keys next to each other, so comparing with the previous key alone
        // finds any duplicate. The reference is left out of the comparison, since it would make
        // the two entries differ.
        if (!shape.allowsDuplicates && !shape.keysAreRefs && !previous.empty() &&
            std::memcmp(previous.data(), sorted, keyLength) == 0)
            throw KeyViolationError("Key violation: index \"" + dictionary_.IndexName(i) + "\" of " + Quoted(path()) +
                                    " would hold a key twice.");
        previous.assign(sorted, sorted + keyLength);
        builder.Add(sorted, SortEntryRef(sorted + keyLength));
    });
    const auto built = builder.Finish();
    SetIndexRow(i, built.root, built.keyCount, built.pageCount);
}

void Table::SetIndexRow(std::size_t i, BlockNumber root, std::uint32_t keyCount, std::uint32_t pageCount) {
    Page rows = pager_->Write(HeaderU32(header::kIndexHeaderBlockNum));
    std::uint8_t* p = rows.mutableData();
    // The block holds one array per property, not one row per index: the root of index 2 lies 8
    // bytes past kRowRootPage.
    StoreU32(p + index::kRowRootPage + 4 * i, root);
    StoreI32(p + index::kRowKeyCount + 4 * i, static_cast<std::int32_t>(keyCount));
    StoreI32(p + index::kRowPageCount + 4 * i, static_cast<std::int32_t>(pageCount));
    // Lets cursors notice that the tree was replaced.
    ++changes_[i];
}

}  // namespace vantrel::storage
