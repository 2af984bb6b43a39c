/*
 * Checks a whole table file for consistency and gathers what is wrong as readable messages. The
 * checker first records the kind of every block, then follows the chains and index trees from the
 * file header and claims each block for the structure that reaches it. The data chain yields the
 * sets of active and deleted records against which the deleted chain, the indexes, the BLOBs and
 * the header counts are compared. Blocks claimed twice or not at all are reported. An exception
 * that escapes the checks is turned into a report as well.
 */
#include "SelfCheck.h"

#include "Endian.h"
#include "Table.h"

#include <map>
#include <set>

namespace vantrel::storage {
namespace {

class Checker {
public:
    explicit Checker(Table& table) : table_(table), pager_(table.pager()), dictionary_(table.dictionary()) {}

    // The order matters. ClassifyBlocks fills kinds_, which the later steps index by block number;
    // CheckDataChain fills active_ and deleted_, which the deleted chain, index and BLOB checks
    // compare against; the search for unclaimed blocks must follow all claims. The report is moved
    // out, so a Checker serves for one run.
    SelfCheckReport Run() {
        ClassifyBlocks();
        CheckDictionaryChain();
        CheckDataChain();
        CheckDeletedChain();
        CheckFreeChain();
        CheckIndexes();
        CheckBlobs();
        CheckHeaderCounts();
        CheckEveryBlockAccounted();
        report_.records = active_.size();
        return std::move(report_);
    }

private:
    // Keeps the first 100 messages and drops the rest, which bounds the report for a badly damaged
    // file.
    void Problem(const std::string& text) {
        if (report_.problems.size() < 100) report_.problems.push_back(text);
    }
    // The temporary Page stays pinned until the end of the full expression, so the bytes are read
    // before the block can leave the cache.
    std::uint32_t H32(std::size_t offset) { return LoadU32(pager_.Read(0).data() + offset); }
    std::uint64_t H64(std::size_t offset) { return LoadU64(pager_.Read(0).data() + offset); }
    // The first owner stays in the map; a second claim is reported and changes nothing.
    void Claim(BlockNumber block, const char* owner) {
        if (!owner_.emplace(block, owner).second)
            Problem("Block " + std::to_string(block) + " belongs to " + owner_[block] + " and to " + owner + ".");
    }

    void ClassifyBlocks() {
        kinds_.resize(pager_.blockCount());
        for (BlockNumber b = 0; b < pager_.blockCount(); ++b) {
            const Page page = pager_.Read(b);
            kinds_[b] = KindOfBlock(page.data());
            if (LoadU32(page.data() + block::kThisBlock) != b) Problem("Block " + std::to_string(b) + " gives a wrong own number.");
            if (kinds_[b] == BlockKind::Unknown) Problem("Block " + std::to_string(b) + " is of unknown kind.");
        }
        // No chain leads to block 0, so it is claimed by hand, or the last step would report it.
        Claim(0, "the file header");
    }

    void CheckDictionaryChain() {
        for (BlockNumber b = H32(header::kDataDictBlockNum); b != kNoBlock && b < kinds_.size();) {
            if (kinds_[b] != BlockKind::Stream) return Problem("The dictionary chain reaches a block that is not a stream block.");
            // Each block is claimed as it is visited, so one that already has an owner means the
            // walk came back. This test is what ends the walk on a circular chain.
            if (owner_.count(b)) return Problem("The dictionary chain loops.");
            Claim(b, "the dictionary");
            b = LoadU32(pager_.Read(b).data() + block::kNextBlock);
        }
    }

    void CheckDataChain() {
        const std::uint32_t perBlock = LoadU32(pager_.Read(0).data() + header::kRecordsPerBlock);
        const std::uint32_t slot = dictionary_.slotSize();
        BlockNumber previous = kNoBlock;
        BlockNumber b = H32(header::kFirstDataBlock);
        // The step reads the link from `previous`, which the body has just set to the current
        // block.
        for (; b != kNoBlock; b = LoadU32(pager_.Read(previous).data() + data::kNextDataBlock)) {
            // The bounds test must come before kinds_ is indexed, since the number comes from the
            // file. Returning gives up the rest of this check, as there is no link left to follow.
            if (b >= kinds_.size() || kinds_[b] != BlockKind::Data) return Problem("The data block chain reaches block " + std::to_string(b) + ", which is not a data block.");
            if (owner_.count(b)) return Problem("The data block chain loops at block " + std::to_string(b) + ".");
            Claim(b, "the data block chain");
            const Page page = pager_.Read(b);
            const std::uint8_t* p = page.data();
            // For the first block `previous` is still kNoBlock, so its back link must hold that
            // value.
            if (LoadU32(p + data::kPrevDataBlock) != previous) Problem("Data block " + std::to_string(b) + " names a wrong previous block.");
            if (LoadU32(p + data::kRecordCount) != perBlock) Problem("Data block " + std::to_string(b) + " gives a wrong slot count.");
            if (LoadU32(p + data::kRecordLength) != dictionary_.recordLength()) Problem("Data block " + std::to_string(b) + " gives a wrong record length.");
            for (std::uint32_t i = 0; i < perBlock; ++i) {
                // A reference number is the slot's byte offset in the file. With blocks of 4096
                // bytes and slots of 100, slot 2 of block 3 lies at 12288 + kSlots + 200. The
                // block number is widened first because the product may not fit 32 bits.
                const RefNum ref = static_cast<RefNum>(b) * pager_.blockSize() + data::kSlots + static_cast<RefNum>(i) * slot;
                if (p[data::kSlots + static_cast<std::size_t>(i) * slot] == data::kDeletedSlot) deleted_.insert(ref);
                else active_.insert(ref);
            }
            previous = b;
        }
        // Holds for an empty chain too: `previous` is then kNoBlock, and the header must say the
        // same.
        if (previous != H32(header::kLastDataBlock)) Problem("LastDataBlock is not the end of the data block chain.");
        for (BlockNumber i = 0; i < kinds_.size(); ++i)
            if (kinds_[i] == BlockKind::Data && !owner_.count(i)) Problem("Data block " + std::to_string(i) + " is not in the data block chain.");
    }

    // Walks the links between deleted slots and compares them with the slots the data chain showed
    // as deleted.
    void CheckDeletedChain() {
        std::set<RefNum> seen;
        for (RefNum ref = H64(header::kFirstDeletedRecord); !IsNoRef(ref);) {
            // Membership in deleted_ also proves that the address is a real slot, so the read
            // below stays inside a known data block.
            if (!deleted_.count(ref)) return Problem("The deleted record chain reaches " + RefNumText(ref) + ", which is not a deleted slot.");
            if (!seen.insert(ref).second) return Problem("The deleted record chain loops.");
            const Page page = pager_.Read(static_cast<BlockNumber>(ref / pager_.blockSize()));
            // Splits the address back into block and offset; the link to the next deleted slot
            // follows the one-byte marker.
            ref = LoadU64(page.data() + ref % pager_.blockSize() + 1);
        }
        // Everything in `seen` is also in deleted_, so equal sizes mean that the chain reaches
        // every deleted slot.
        if (seen.size() != deleted_.size()) Problem("The deleted record chain holds " + std::to_string(seen.size()) + " of " + std::to_string(deleted_.size()) + " deleted slots.");
        if (H32(header::kDeletedRecordCount) != deleted_.size()) Problem("DeletedRecordCount is wrong.");
        if (H32(header::kRecordCount) != active_.size()) Problem("RecordCount is " + std::to_string(H32(header::kRecordCount)) + " but " + std::to_string(active_.size()) + " records are active.");
    }

    void CheckFreeChain() {
        std::uint32_t count = 0;
        // The count rises after the body, so it covers just the blocks that were claimed.
        for (BlockNumber b = H32(header::kFirstFreeBlock); b != kNoBlock; ++count) {
            if (b >= kinds_.size() || kinds_[b] != BlockKind::Free) return Problem("The free block chain reaches block " + std::to_string(b) + ", which is not free.");
            if (owner_.count(b)) return Problem("The free block chain loops.");
            Claim(b, "the free block chain");
            b = LoadU32(pager_.Read(b).data() + block::kNextBlock);
        }
        if (H32(header::kAvailableBlocks) != count) Problem("AvailableBlocks is wrong.");
        for (BlockNumber i = 0; i < kinds_.size(); ++i)
            if (kinds_[i] == BlockKind::Free && !owner_.count(i)) Problem("Free block " + std::to_string(i) + " is not in the free block chain.");
    }

    void CheckIndexes() {
        const BlockNumber ih = H32(header::kIndexHeaderBlockNum);
        Claim(ih, "the index header");
        // Stays pinned during the whole loop, because `rows` points into it.
        const Page header = pager_.Read(ih);
        const std::uint8_t* rows = header.data();
        for (std::size_t i = 0; i < dictionary_.indexCount(); ++i) {
            // The header block holds one array per property, indexed by index number: one byte for
            // flags, two for key lengths, four for counts and page numbers.
            const std::uint8_t flags = rows[index::kRowFlags + i];
            const bool refsFlag = (flags & index::kFlagKeysAreRefs) != 0;
            const bool dupFlag = (flags & index::kFlagAllowsDuplicates) != 0;
            // Index 0 is the one keyed by reference numbers, so its flag must be set and that of
            // all others clear.
            if (refsFlag != (i == 0) || dupFlag != dictionary_.AllowsDuplicates(i)) Problem("Index header row " + std::to_string(i) + " has wrong flags.");
            if (LoadU32(rows + index::kRowKeyCount + 4 * i) != active_.size()) Problem("Index " + std::to_string(i) + " counts a wrong number of keys.");
            const BlockNumber root = LoadU32(rows + index::kRowRootPage + 4 * i);
            // An empty table has no root page at all, rather than an empty one.
            if ((root == kNoBlock) != active_.empty()) Problem("Index " + std::to_string(i) + " has a wrong root page.");
            CheckTree(i, root, LoadU32(rows + index::kRowPageCount + 4 * i));
        }
        for (std::size_t i = dictionary_.indexCount(); i < index::kMaxIndexes; ++i)
            if (LoadU16(rows + index::kRowKeyLength + 2 * i) != 0) Problem("The index header has more rows than the dictionary has indexes.");
        // Has to wait until every tree has claimed its pages.
        for (BlockNumber i = 0; i < kinds_.size(); ++i)
            if (kinds_[i] == BlockKind::Index && !owner_.count(i)) Problem("Index page " + std::to_string(i) + " belongs to no index.");
    }

    // Inner pages hold entries of their own, so an in-order walk must meet each active record
    // exactly once, in rising order. If the root holds 20 and 40 and its children hold 10, 30 and
    // 50, the walk gives 10, 20, 30, 40, 50.
    void CheckTree(std::size_t number, BlockNumber root, std::uint32_t pageCountRow) {
        BTree& tree = table_.tree(number);
        const auto& shape = tree.shape();
        std::set<RefNum> refs;
        std::uint32_t pages = 0;
        IndexEntry previous;
        bool havePrevious = false;
        std::vector<std::uint8_t> expected(std::max<std::size_t>(shape.keyLength, 1));
        // In-order walk with an explicit stack of (block, next entry).
        struct Frame { BlockNumber block; std::uint32_t next; int level; bool rightEdge; };
        std::vector<Frame> stack;
        // Checks a page and puts it on the stack. A page that is refused takes its whole subtree
        // out of the walk, so one bad page can also show up in the totals at the end.
        auto push = [&](BlockNumber b, int expectedLevel, bool rightEdge) -> bool {
            if (b >= kinds_.size() || kinds_[b] != BlockKind::Index) { Problem("Index " + std::to_string(number) + " reaches block " + std::to_string(b) + ", which is not an index page."); return false; }
            if (owner_.count(b)) { Problem("Index " + std::to_string(number) + " reaches block " + std::to_string(b) + " twice."); return false; }
            Claim(b, "an index");
            ++pages;
            const Page page = pager_.Read(b);
            const std::uint8_t* p = page.data();
            const bool leaf = p[index::kIsLeafPage] != 0;
            if (LoadU16(p + index::kIndexNumber) != number || LoadU32(p + index::kMaxKeyCount) != shape.MaxKeys(pager_.blockSize(), leaf) ||
                LoadU32(p + index::kKeyCount) > LoadU32(p + index::kMaxKeyCount)) { Problem("Index page " + std::to_string(b) + " has a wrong header."); return false; }
            // The root comes with -1, as there is no page above it to say what its level should
            // be.
            if (expectedLevel >= 0 && p[index::kNodeLevel] != expectedLevel) Problem("Index page " + std::to_string(b) + " sits at a wrong level.");
            if (leaf != (p[index::kNodeLevel] == 0)) Problem("Index page " + std::to_string(b) + " has a wrong leaf flag.");
            const std::uint32_t count = LoadU32(p + index::kKeyCount);
            // Pages at the right end fill up as ascending keys arrive.
            if (b != root && !rightEdge && count < (LoadU32(p + index::kMaxKeyCount) - 1) / 2) Problem("Index page " + std::to_string(b) + " is underfull.");
            if (b == root && count == 0) Problem("The root of index " + std::to_string(number) + " is empty.");
            stack.push_back({b, 0, p[index::kNodeLevel], rightEdge});
            return true;
        };
        // Down the leftmost path of a subtree; only a subtree on the right edge whose page has no
        // entries continues the edge through its first child.
        auto descend = [&](BlockNumber b, int level, bool rightEdge) {
            while (push(b, level, rightEdge)) {
                const Page page = pager_.Read(b);
                if (page.data()[index::kIsLeafPage]) return;
                // The first child lies left of all entries, so it is on the right edge only if its
                // page has none.
                rightEdge = rightEdge && LoadU32(page.data() + index::kKeyCount) == 0;
                b = LoadU32(page.data() + index::kPrevPageRef);
                // Taken from the page just pushed, not from `level`, which is -1 for the root.
                level = stack.back().level - 1;  // every child sits one level below its page
            }
        };
        if (root != kNoBlock) descend(root, -1, true);
        // Once the report is full, further messages would be dropped, so the walk stops.
        while (!stack.empty() && report_.problems.size() < 100) {
            Frame& top = stack.back();
            // Frames hold block numbers, not pins, so a page is read again for each entry and the
            // walk does not keep its whole path pinned.
            const Page page = pager_.Read(top.block);
            // The cast is needed because IndexPage takes writable bytes; this walk just reads
            // through it.
            IndexPage ip(const_cast<std::uint8_t*>(page.data()), shape);
            if (top.next >= ip.count()) { stack.pop_back(); continue; }
            const std::uint32_t i = top.next++;
            // The key is copied because it is compared with the next entry after this page's pin
            // is gone.
            IndexEntry entry{std::vector<std::uint8_t>(ip.key(i), ip.key(i) + shape.storedKeyLength()), ip.ref(i)};
            // Equal counts as out of order too, so the same key and reference twice in a row is
            // reported.
            if (havePrevious && tree.Compare(previous.key.data(), previous.ref, entry.key.data(), entry.ref) >= 0)
                Problem("Index " + std::to_string(number) + " is out of order at " + RefNumText(entry.ref) + ".");
            if (!active_.count(entry.ref)) Problem("Index " + std::to_string(number) + " points at " + RefNumText(entry.ref) + ", which is no active record.");
            else if (number > 0) {
                // Builds the key anew from the stored record; a difference means the record and
                // its index entry no longer agree. Index 0 is left out because EncodeKey writes
                // nothing for it.
                const RecordBuffer record = table_.Read(entry.ref);
                EncodeKey(dictionary_, number, record.bytes().data(), expected.data());
                if (std::memcmp(expected.data(), entry.key.data(), shape.keyLength) != 0) Problem("Index " + std::to_string(number) + " holds a stale key for " + RefNumText(entry.ref) + ".");
            }
            if (!refs.insert(entry.ref).second) Problem("Index " + std::to_string(number) + " holds " + RefNumText(entry.ref) + " twice.");
            previous = std::move(entry);
            havePrevious = true;
            // Entry i's child holds what sorts between entries i and i + 1, so it is walked before
            // the next entry. The arguments are copied before the call; pushing may move the
            // frames, so `top` must not be used afterwards.
            if (!ip.leaf()) descend(ip.child(i), top.level - 1, top.rightEdge && i + 1 == ip.count());
        }
        // When no entry was reported as inactive or repeated, equal sizes prove that every active
        // record is indexed.
        if (refs.size() != active_.size()) Problem("Index " + std::to_string(number) + " holds " + std::to_string(refs.size()) + " of " + std::to_string(active_.size()) + " records.");
        if (pages != pageCountRow) Problem("Index " + std::to_string(number) + " counts " + std::to_string(pageCountRow) + " pages but has " + std::to_string(pages) + ".");
    }

    // Counts the segments that active records really use in each block, then compares this with
    // the count each BLOB block keeps.
    void CheckBlobs() {
        std::map<BlockNumber, std::uint32_t> liveSegments;
        for (RefNum ref : active_) {
            const RecordBuffer record = table_.Read(ref);
            for (std::size_t f = 0; f < dictionary_.fieldCount(); ++f) {
                if (!IsBlobType(dictionary_.field(f).type) || record.IsNull(f)) continue;
                ++report_.blobs;
                // Caught for each BLOB, so one that cannot be followed gives a message and the
                // others are still checked. It is already counted in report_.blobs.
                try {
                    for (const auto& segment : table_.blobs().Segments(record.GetBlobRef(f)))
                        ++liveSegments[static_cast<BlockNumber>(segment.address / pager_.blockSize())];
                } catch (const std::exception& error) {
                    Problem(error.what());
                }
            }
        }
        // Integer division leaves out a remainder at the block's end that is too small for a unit.
        const std::uint32_t perBlock = static_cast<std::uint32_t>((pager_.blockSize() - blob::kFirstSegment) / blob::kUnit);
        for (BlockNumber b = 0; b < kinds_.size(); ++b) {
            if (kinds_[b] != BlockKind::Blob) continue;
            // Claimed by kind rather than by owner, since segments of several BLOBs can share a
            // block.
            Claim(b, "the BLOBs");
            const Page page = pager_.Read(b);
            // A block that no segment fell into gets 0 from the map, so it must count no live
            // segments.
            if (LoadU32(page.data() + blob::kLiveSegments) != liveSegments[b]) Problem("BLOB block " + std::to_string(b) + " counts its live segments wrongly.");
            if (LoadU32(page.data() + blob::kUnitsUsed) > perBlock) Problem("BLOB block " + std::to_string(b) + " counts more units than it has.");
        }
        if (H32(header::kBlobCount) != report_.blobs) Problem("BLOBCount is wrong.");
    }

    void CheckHeaderCounts() {
        const Page page = pager_.Read(0);
        const std::uint8_t* p = page.data();
        if (LoadU32(p + header::kUsedBlocks) != pager_.blockCount()) Problem("UsedBlocks is wrong.");
        if (LoadU32(p + header::kSequentialIndex) != 1) Problem("The sequential access index flag is not 1.");
        if (!IsNoRef(LoadU64(p + header::kDeletedBlobHead)) || !IsNoRef(LoadU64(p + header::kDeletedBlobTail))) Problem("The deleted BLOB chain is not empty.");
        if (LoadU32(p + header::kIndexCount) != dictionary_.indexCount()) Problem("IndexCount is wrong.");
        if (LoadU32(p + header::kFieldCount) != dictionary_.fieldCount()) Problem("FieldCount is wrong.");
    }

    // Also catches stream blocks outside the dictionary chain, which has no such search of its
    // own. Lost data, free and index blocks are named here a second time.
    void CheckEveryBlockAccounted() {
        for (BlockNumber b = 0; b < kinds_.size(); ++b)
            if (!owner_.count(b)) Problem("Block " + std::to_string(b) + " belongs to nothing.");
    }

    Table& table_;
    Pager& pager_;
    const Dictionary& dictionary_;
    SelfCheckReport report_;
    std::vector<BlockKind> kinds_;
    // The first claimant of each block; also serves as the visited set of the chain and tree
    // walks.
    std::map<BlockNumber, std::string> owner_;
    // Reference numbers of all slots not marked deleted, filled by CheckDataChain.
    std::set<RefNum> active_;
    std::set<RefNum> deleted_;
};

}  // namespace

// Never lets a std::exception out: if opening or checking raises one, the report holds that
// message as its single problem.
SelfCheckReport CheckTableFile(const std::filesystem::path& path) {
    try {
        TableOptions options;
        options.readOnly = true;
        auto table = Table::Open(path, options);
        return Checker(*table).Run();
    } catch (const std::exception& error) {
        SelfCheckReport report;
        report.problems.push_back(error.what());
        return report;
    }
}

}  // namespace vantrel::storage
