// Copying a whole table into a new one (a pack, a copy of a table without a range). The records
// go over block by block in the source's file order into full data blocks; each index is then
// built bottom up by walking the source's same index, whose entries already come in the order
// the new index needs once their references are translated. No key is sorted or written to a
// scratch file, and no record is read twice.
#include "IndexBuilder.h"
#include "StorageError.h"
#include "Table.h"

#include <bit>
#include <cstring>
#include <optional>

namespace vantrel::storage {

// Where each copied record went. Records are numbered in the order they are copied (their
// rank); the copy's k-th record lies in slot k mod RecordsPerBlock of its (k div RecordsPerBlock)-th
// data block. For the source the map keeps, per data block, the rank of its first copied slot
// and one bit per slot: a few bytes per block instead of an entry per record.
class CopyPlaces {
public:
    CopyPlaces(Table& source, Table& target)
        : sourceBlockSize_(source.blockSize()),
          sourceSlot_(source.dictionary().slotSize()),
          sourcePerBlock_(SlotsPerDataBlock(source.blockSize(), sourceSlot_)),
          words_((sourcePerBlock_ + 63) / 64),
          denseOf_(source.pager().blockCount(), kNoBlock),
          targetBlockSize_(target.blockSize()),
          targetSlot_(target.dictionary().slotSize()),
          targetPerBlock_(SlotsPerDataBlock(target.blockSize(), targetSlot_)) {}

    std::uint32_t sourcePerBlock() const { return sourcePerBlock_; }
    std::uint32_t targetPerBlock() const { return targetPerBlock_; }
    std::uint32_t count() const { return count_; }

    // False when the block was met before: the source's data block chain loops.
    bool StartSourceBlock(BlockNumber block) {
        if (block >= denseOf_.size() || denseOf_[block] != kNoBlock) return false;
        denseOf_[block] = static_cast<std::uint32_t>(firstRank_.size());
        firstRank_.push_back(count_);
        bits_.resize(bits_.size() + words_, 0);
        return true;
    }
    // The next record comes from `slot` of the source block started last; returns its rank.
    std::uint32_t AddRecord(std::uint32_t slot) {
        bits_[bits_.size() - words_ + slot / 64] |= std::uint64_t{1} << (slot % 64);
        return count_++;
    }
    void AddTargetBlock(BlockNumber block) { targetBlocks_.push_back(block); }

    // The rank of the record copied from `ref`, or none when no record was copied from there.
    std::optional<std::uint32_t> RankOf(RefNum ref) const {
        const std::uint64_t block = ref / sourceBlockSize_;
        const std::uint64_t offset = ref % sourceBlockSize_;
        if (block >= denseOf_.size() || denseOf_[block] == kNoBlock || offset < data::kSlots ||
            (offset - data::kSlots) % sourceSlot_ != 0)
            return std::nullopt;
        const auto slot = static_cast<std::uint32_t>((offset - data::kSlots) / sourceSlot_);
        if (slot >= sourcePerBlock_) return std::nullopt;
        const std::size_t dense = denseOf_[block];
        const std::uint64_t* words = bits_.data() + dense * words_;
        const std::uint64_t below = (std::uint64_t{1} << (slot % 64)) - 1;
        if (((words[slot / 64] >> (slot % 64)) & 1) == 0) return std::nullopt;
        std::uint32_t rank = firstRank_[dense];
        for (std::uint32_t w = 0; w < slot / 64; ++w) rank += static_cast<std::uint32_t>(std::popcount(words[w]));
        return rank + static_cast<std::uint32_t>(std::popcount(words[slot / 64] & below));
    }

    RefNum TargetRef(std::uint32_t rank) const {
        return static_cast<RefNum>(targetBlocks_[rank / targetPerBlock_]) * targetBlockSize_ + data::kSlots +
               static_cast<RefNum>(rank % targetPerBlock_) * targetSlot_;
    }

private:
    std::uint32_t sourceBlockSize_;
    std::uint32_t sourceSlot_;
    std::uint32_t sourcePerBlock_;
    std::uint32_t words_;
    std::vector<std::uint32_t> denseOf_;    // by source block number: its place among the data blocks
    std::vector<std::uint32_t> firstRank_;  // by place
    std::vector<std::uint64_t> bits_;       // by place, `words_` words: the slots copied
    std::uint32_t count_ = 0;
    std::uint32_t targetBlockSize_;
    std::uint32_t targetSlot_;
    std::uint32_t targetPerBlock_;
    std::vector<BlockNumber> targetBlocks_;  // the copy's data blocks, in the order they were filled
};

namespace {

// A sum over (key, rank) pairs that does not depend on their order: over the records copied it
// equals the sum over the entries of a sound index, and it differs (but for a chance of one in
// 2^64) when the index misses an entry, holds one twice, or holds a key its record does not give.
std::uint64_t EntryHash(const std::uint8_t* key, std::size_t length, std::uint32_t rank) {
    std::uint64_t h = 0xCBF29CE484222325ull ^ rank;
    for (std::size_t i = 0; i < length; ++i) h = (h ^ key[i]) * 0x100000001B3ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

}  // namespace

bool Table::CanCopyAllFrom(Table& source) {
    return &source != this && inTransaction() && !bulkLoading_ && recordCount() == 0 &&
           HeaderU32(header::kFirstDataBlock) == kNoBlock && HeaderU32(header::kFirstFreeBlock) == kNoBlock &&
           source.dictionary().Serialize() == dictionary_.Serialize();
}

std::uint64_t Table::CopyAllFrom(Table& source, const std::function<void(std::uint64_t)>& progress) {
    if (!CanCopyAllFrom(source))
        throw std::logic_error("CopyAllFrom needs a new table in a transaction and a source like it");
    // The index header changes last; taking it into the transaction now puts its original in the
    // journal before the first spill flushes the journal, which then needs no second flush.
    pager_->Write(HeaderU32(header::kIndexHeaderBlockNum));
    CopyPlaces places(source, *this);
    std::vector<std::uint64_t> keySums(dictionary_.indexCount(), 0);
    const bool refsKeepOrder = CopyRecordBlocks(source, places, keySums, progress);
    if (places.count() == 0) return 0;
    BuildIndexFromPlaces(places);
    for (std::size_t i = 1; i < dictionary_.indexCount(); ++i) {
        // Equal keys order by reference: the source's order holds for the copy only when the
        // copy's references rise with the source's.
        const bool orderHolds = refsKeepOrder || !dictionary_.AllowsDuplicates(i);
        if (!orderHolds || !BuildIndexFromSource(source, i, places, keySums[i])) RebuildIndexFromRecords(i);
    }
    return places.count();
}

void Table::CopyBlobsFrom(Table& source, RecordBuffer& record) {
    for (std::size_t i = 0; i < dictionary_.fieldCount(); ++i)
        if (IsBlobType(dictionary_.field(i).type) && !record.IsNull(i)) {
            record.SetBlobRef(i, blobStore_.Write(source.blobs().Read(record.GetBlobRef(i))));
            AddToHeader(header::kBlobCount, 1);
        }
}

// Walks the source's data block chain and copies each active slot into the next slot of this
// table. Adds each record's key sums. True when the source's blocks come in rising order, so that
// the copy's references rise with the source's.
bool Table::CopyRecordBlocks(Table& source, CopyPlaces& places, std::vector<std::uint64_t>& keySums,
                             const std::function<void(std::uint64_t)>& progress) {
    const std::uint32_t sourceSlot = source.dictionary().slotSize();
    const std::uint32_t slot = dictionary_.slotSize();
    const std::uint32_t length = dictionary_.recordLength();
    bool hasBlobs = false;
    bool hasAutoInc = false;
    std::vector<std::size_t> requiredFlags;  // null flag bit numbers of the required fields
    for (std::size_t i = 0; i < dictionary_.fieldCount(); ++i) {
        const FieldDef& field = dictionary_.field(i);
        hasBlobs = hasBlobs || IsBlobType(field.type);
        hasAutoInc = hasAutoInc || field.type == FieldType::AutoInc;
        if (field.required) requiredFlags.push_back(i);
    }
    const std::uint32_t nullFlags = dictionary_.nullFlagsOffset();
    auto lacksRequired = [&](const std::uint8_t* bytes) {
        for (std::size_t i : requiredFlags)
            if ((bytes[nullFlags + i / 8] >> (i % 8)) & 1) return true;
        return false;
    };
    RecordBuffer record(dictionary_);
    std::vector<std::uint8_t> key;
    Page target;
    std::uint32_t used = places.targetPerBlock();
    bool rising = true;
    BlockNumber previous = 0;
    for (BlockNumber block = source.HeaderU32(header::kFirstDataBlock); block != kNoBlock;) {
        if (block == 0 || !places.StartSourceBlock(block))
            throw CorruptTableError("The data block chain of " + Quoted(source.path()) + " is broken at block " +
                                    std::to_string(block) + ".");
        rising = rising && block > previous;
        previous = block;
        const Page page = source.pager_->Read(block);
        if (KindOfBlock(page.data()) != BlockKind::Data)
            throw CorruptTableError("Block " + std::to_string(block) + " of " + Quoted(source.path()) +
                                    " is on the data block chain but is no data block.");
        for (std::uint32_t s = 0; s < places.sourcePerBlock(); ++s) {
            const std::uint8_t* from = page.data() + data::kSlots + static_cast<std::size_t>(s) * sourceSlot;
            if (from[0] == data::kDeletedSlot) continue;
            const std::uint32_t rank = places.AddRecord(s);
            std::memcpy(record.bytes().data(), from + 1, length);
            if (hasAutoInc) NumberAutoIncFields(record);
            if (lacksRequired(record.bytes().data())) CheckRequiredFields(record);  // raises
            if (hasBlobs) CopyBlobsFrom(source, record);
            if (used == places.targetPerBlock()) {
                target = NewFullDataBlock();
                places.AddTargetBlock(target.number());
                used = 0;
            }
            std::uint8_t* to = target.mutableData() + data::kSlots + static_cast<std::size_t>(used++) * slot;
            to[0] = data::kActiveSlot;
            std::memcpy(to + 1, record.bytes().data(), length);
            for (std::size_t i = 1; i < dictionary_.indexCount(); ++i) {
                key.resize(dictionary_.KeyLength(i));
                EncodeKey(dictionary_, i, record.bytes().data(), key.data());
                keySums[i] += EntryHash(key.data(), key.size(), rank);
            }
            if (progress && places.count() % 1024 == 0) progress(places.count());
        }
        block = LoadU32(page.data() + data::kNextDataBlock);
    }
    AddToHeader(header::kRecordCount, static_cast<std::int32_t>(places.count()));
    if (target) FreeRestOfDataBlock(target, used);
    return rising;
}

// Index 0 lists the references, which rise with the ranks.
void Table::BuildIndexFromPlaces(const CopyPlaces& places) {
    BlockAllocator& allocator = *this;
    IndexBuilder builder(*pager_, allocator, trees_[0].shape());
    for (std::uint32_t rank = 0; rank < places.count(); ++rank) builder.Add(nullptr, places.TargetRef(rank));
    const auto built = builder.Finish();
    SetIndexRow(0, built.root, built.keyCount, built.pageCount);
}

// False, with nothing left of the attempt, when the source's index does not list exactly the
// records copied, each once under its own key, in strictly rising order.
bool Table::BuildIndexFromSource(Table& source, std::size_t i, const CopyPlaces& places, std::uint64_t keySum) {
    const IndexShape& shape = trees_[i].shape();
    const std::size_t keyLength = shape.storedKeyLength();
    BlockAllocator& allocator = *this;
    IndexBuilder builder(*pager_, allocator, shape);
    std::vector<std::uint8_t> previousKey(keyLength);
    RefNum previousRef = kNoRef;
    std::uint64_t sum = 0;
    std::uint64_t entries = 0;
    bool sound = true;
    try {
        source.tree(i).Walk([&](const std::uint8_t* key, RefNum sourceRef) {
            if (!sound) return;
            const auto rank = places.RankOf(sourceRef);
            if (!rank) {
                sound = false;
                return;
            }
            const RefNum ref = places.TargetRef(*rank);
            if (entries > 0 && trees_[i].Compare(previousKey.data(), previousRef, key, ref) >= 0) {
                sound = false;
                return;
            }
            std::memcpy(previousKey.data(), key, keyLength);
            previousRef = ref;
            sum += EntryHash(key, keyLength, *rank);
            ++entries;
            builder.Add(key, ref);
        });
    } catch (const CorruptTableError&) {
        sound = false;
    }
    const auto built = builder.Finish();
    if (!sound || entries != places.count() || sum != keySum) {
        for (BlockNumber page : builder.pages()) Free(page);
        return false;
    }
    SetIndexRow(i, built.root, built.keyCount, built.pageCount);
    return true;
}

// From the copied records themselves, sorted like a bulk load's keys.
void Table::RebuildIndexFromRecords(std::size_t i) {
    auto scratch = path();
    scratch += ".sort" + std::to_string(i);
    KeySorter sorter(trees_[i].shape().storedKeyLength() + 8, options_.cacheLimitBytes / 4, scratch);
    const std::uint32_t slot = dictionary_.slotSize();
    const std::uint32_t perBlock = SlotsPerDataBlock(blockSize(), slot);
    RecordBuffer record(dictionary_);
    for (BlockNumber block = HeaderU32(header::kFirstDataBlock); block != kNoBlock;) {
        const Page page = pager_->Read(block);
        for (std::uint32_t s = 0; s < perBlock; ++s) {
            const std::uint8_t* from = page.data() + data::kSlots + static_cast<std::size_t>(s) * slot;
            if (from[0] == data::kDeletedSlot) continue;
            std::memcpy(record.bytes().data(), from + 1, dictionary_.recordLength());
            sorter.Add(SortEntry(
                i, record, static_cast<RefNum>(block) * blockSize() + data::kSlots + static_cast<RefNum>(s) * slot));
        }
        block = LoadU32(page.data() + data::kNextDataBlock);
    }
    BuildIndex(i, sorter);
}

}  // namespace vantrel::storage
