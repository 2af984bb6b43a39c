/*
 * Creates and opens table files and reads and changes their records, on top of a pager that gives
 * access to numbered blocks. Create lays out the header, dictionary and index header blocks; Open
 * checks them against each other before a Table exists. Insert, Update, Delete and DeleteMany run
 * inside Changing, which joins a running transaction or wraps the work in one of its own, and they
 * keep record slots, BLOBs, index trees and the counts in block 0 in step. Free blocks and deleted
 * slots form chains whose heads are in block 0. That block stays pinned in header_ once changed,
 * and must be released before the pager ends the transaction.
 */
#include "Table.h"

#include "Endian.h"
#include "StorageError.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <random>
#include <set>

namespace vantrel::storage {
namespace {

// Versions are whole numbers of ten-thousandths: 21300 becomes "2.1300". The largest 32-bit value
// gives 11 characters, so the buffer has room to spare.
std::string VersionText(std::uint32_t version) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.4f", version / 10000.0);
    return text;
}

// The identity of a table file, kept in block 0 for the journal (never 0).
std::uint32_t NewTableId() {
    std::random_device device;
    const std::uint32_t id = device();
    return id == 0 ? 1 : id;
}

// Every possible row gets an empty root, but key lengths and flags are written just for the
// indexes of the dictionary. Open insists on a key length of 0 in the rows after them.
void FormatIndexHeader(std::uint8_t* p, BlockNumber self, const Dictionary& dictionary) {
    WriteSignature(p, signature::kIndex);
    StoreU32(p + block::kNextBlock, kNoBlock);
    StoreU32(p + block::kThisBlock, self);
    p[index::kIndexBlockType] = 0;
    StoreU32(p + index::kPrevPageRef, kNoBlock);
    for (std::size_t i = 0; i < index::kMaxIndexes; ++i) StoreU32(p + index::kRowRootPage + 4 * i, kNoBlock);
    for (std::size_t i = 0; i < dictionary.indexCount(); ++i) {
        StoreU16(p + index::kRowKeyLength + 2 * i, dictionary.KeyLength(i));
        std::uint8_t flags = dictionary.AllowsDuplicates(i) ? index::kFlagAllowsDuplicates : 0;
        // Index 0 is keyed by the record reference itself, not by field contents, and is marked so
        // here; BuildTrees gives its tree the same property.
        if (i == 0) flags |= index::kFlagKeysAreRefs;
        p[index::kRowFlags + i] = flags;
    }
}

// Reads the dictionary stream from `first` along NextBlock, refusing loops and foreign blocks.
std::vector<std::uint8_t> ReadDictionaryStream(Pager& pager, BlockNumber first) {
    std::vector<std::uint8_t> bytes;
    std::set<BlockNumber> seen;
    // A negative length means that no block has supplied one yet. If `first` is kNoBlock the loop
    // does not run, and the check after it refuses the dictionary as cut short.
    std::int64_t length = -1;
    for (BlockNumber block = first; block != kNoBlock;) {
        // A block seen twice ends the walk; without this a chain that returns to an earlier block
        // would add bytes without end.
        if (!seen.insert(block).second || seen.size() > pager.blockCount())
            throw CorruptTableError("The dictionary blocks of " + Quoted(pager.path()) + " loop back on themselves.");
        if (block >= pager.blockCount())
            throw CorruptTableError("Block " + std::to_string(block) + " of " + Quoted(pager.path()) +
                                    " is not a dictionary block as expected.");
        const Page page = pager.Read(block);
        const std::uint8_t* p = page.data();
        if (KindOfBlock(p) != BlockKind::Stream || std::memcmp(p + stream::kStreamType, signature::kDictStreamType, 4) != 0)
            throw CorruptTableError("Block " + std::to_string(block) + " of " + Quoted(pager.path()) +
                                    " is not a dictionary block as expected.");
        // The total length is taken from the first block, as Create writes the same total into
        // each block of the stream.
        if (length < 0) length = LoadI32(p + stream::kStreamLength);
        // The whole data area is appended, including what lies past the end of the dictionary in
        // the last block; the resize at the end cuts that off.
        bytes.insert(bytes.end(), p + stream::kData, p + pager.blockSize());
        block = LoadU32(p + block::kNextBlock);
    }
    // With two blocks of 4000 data bytes each, a stored length of 5000 cuts the 8000 bytes to
    // 5000, while 9000 is refused because the chain ended too early.
    if (length < 0 || static_cast<std::uint64_t>(length) > bytes.size())
        throw CorruptTableError("The dictionary of " + Quoted(pager.path()) + " is cut short.");
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// The header repeats sizes that also follow from the dictionary and the block size. Slot positions
// are worked out from the dictionary, so a file whose header disagrees would have its records
// looked for in the wrong places.
void CheckHeaderMatchesDictionary(const std::uint8_t* h, const Dictionary& dictionary, std::uint32_t blockSize,
                                  const std::filesystem::path& path) {
    const std::uint32_t slot = dictionary.slotSize();
    if (LoadU32(h + header::kLog2BlockSize) != Log2OfBlockSize(blockSize) ||
        LoadI32(h + header::kRecordLength) != static_cast<std::int32_t>(dictionary.recordLength()) ||
        LoadI32(h + header::kRecordLengthPlusTrailer) != static_cast<std::int32_t>(slot) ||
        LoadI32(h + header::kRecordsPerBlock) != static_cast<std::int32_t>(SlotsPerDataBlock(blockSize, slot)))
        throw CorruptTableError("The file header of " + Quoted(path) + " does not match its dictionary.");
}

}  // namespace

std::filesystem::path TableFilePath(const std::filesystem::path& folder, const std::string& name) {
    // A leading blank is legal in a file name but never meant in a table name.
    if (!platform::IsPlainFileName(name) || name.size() > 200 || name.front() == ' ')
        throw StorageError("\"" + name + "\" is not a usable table name.");
    // The extension is appended to the name, not put in place of one, so a table name with a dot
    // in it keeps all its parts.
    return folder / (name + Table::kExtension);
}

// The BLOB store and the trees refer to the Pager object, which stays where it is when its
// unique_ptr moves. BuildTrees has to wait for the body because it reads block 0 through pager_
// and the key lengths from dictionary_.
Table::Table(std::unique_ptr<Pager> pager, Dictionary dictionary, const TableOptions& options)
    : pager_(std::move(pager)), dictionary_(std::move(dictionary)), blobStore_(*pager_, *this), options_(options) {
    BuildTrees();
}

// A transaction still open at this point is undone, not committed. The pinned header page goes
// first, as in Rollback, and no exception may leave a destructor.
Table::~Table() {
    ReleaseHeader();
    try {
        if (pager_->inTransaction()) pager_->Rollback();
    } catch (...) {
        // The journal stays; the next open rolls back.
    }
}

// Makes one tree for each index of the dictionary, in the same order, so that trees_[i],
// changes_[i] and dictionary index i belong together throughout. The trees get this table as their
// block allocator, which ties them to the same free block chain as the data blocks.
void Table::BuildTrees() {
    const BlockNumber indexHeader = HeaderU32(header::kIndexHeaderBlockNum);
    BlockAllocator& allocator = *this;
    trees_.clear();
    for (std::size_t i = 0; i < dictionary_.indexCount(); ++i) {
        IndexShape shape;
        shape.number = static_cast<std::uint16_t>(i);
        shape.keyLength = dictionary_.KeyLength(i);
        shape.keysAreRefs = i == 0;
        shape.allowsDuplicates = dictionary_.AllowsDuplicates(i);
        trees_.emplace_back(*pager_, allocator, indexHeader, shape);
    }
    changes_.assign(dictionary_.indexCount(), 0);
}

// Sizes and version are checked before the file is made. The blocks are then written in one
// transaction: the header as block 0, the dictionary stream from block 1, and the index header
// right after it. If any of that fails, the new file and its journal are removed and the error is
// passed on.
std::unique_ptr<Table> Table::Create(const std::filesystem::path& path, const Dictionary& dictionary,
                                     std::uint32_t blockSize, std::uint32_t version, const TableOptions& options) {
    if (!IsValidBlockSize(blockSize)) throw StorageError("Invalid block size " + std::to_string(blockSize) + ".");
    if (version < kMinReadVersion || version > kMaxReadVersion)
        throw StorageError("Version " + VersionText(version) + " cannot be written.");
    // The dictionary is built again for this block size, as the one passed in may have been made
    // for another; everything below uses the new one.
    const Dictionary checked(dictionary.fields(), dictionary.userIndexes(), blockSize);
    // A record is not split over blocks, so at least one slot has to fit behind the data block's
    // own header.
    if (checked.slotSize() > blockSize - data::kSlots)
        throw StorageError("A record of " + std::to_string(checked.recordLength()) + " bytes does not fit a block of " +
                           std::to_string(blockSize) + " bytes.");
    PagerOptions pagerOptions;
    pagerOptions.cacheLimitBytes = options.cacheLimitBytes;
    const std::uint32_t tableId = NewTableId();
    auto pager = Pager::Create(path, blockSize, tableId, pagerOptions);
    {
        // The file is new, so whatever has its journal's name is stale; unlinking it never
        // follows a link, and the journal is then created exclusively.
        std::error_code ignored;
        std::filesystem::remove(Journal::PathFor(path), ignored);
    }
    try {
        pager->Begin();
        const auto dictionaryBytes = checked.Serialize();
        const std::size_t perBlock = blockSize - stream::kData;
        // Rounds up, with one block as the least. At 4000 data bytes per block, 9000 bytes need
        // (9000 + 3999) / 4000 = 3 blocks; the index header is then block 4 and the file has 5
        // blocks.
        const std::size_t streamBlocks = std::max<std::size_t>(1, (dictionaryBytes.size() + perBlock - 1) / perBlock);
        const BlockNumber indexHeader = static_cast<BlockNumber>(1 + streamBlocks);
        {
            // The block numbers stored below are calculated, not asked of the pager, so the pages
            // have to be appended in exactly this order: header, dictionary stream, index header.
            Page h = pager->Append();
            std::uint8_t* p = h.mutableData();
            WriteSignature(p, signature::kFileHeader);
            StoreU32(p + block::kNextBlock, kNoBlock);
            StoreU32(p + block::kThisBlock, 0);
            // The same id was handed to the pager when it made the file; the two must agree.
            StoreU32(p + block::kLsn, tableId);
            StoreI32(p + header::kBlockSize, static_cast<std::int32_t>(blockSize));
            StoreU32(p + header::kLog2BlockSize, Log2OfBlockSize(blockSize));
            // Counts the header block and the index header besides the stream blocks.
            StoreU32(p + header::kUsedBlocks, static_cast<std::uint32_t>(2 + streamBlocks));
            StoreU32(p + header::kFirstFreeBlock, kNoBlock);
            StoreU64(p + header::kFirstDeletedRecord, kNoRef);
            StoreI32(p + header::kRecordLength, static_cast<std::int32_t>(checked.recordLength()));
            StoreI32(p + header::kRecordLengthPlusTrailer, static_cast<std::int32_t>(checked.slotSize()));
            StoreI32(p + header::kRecordsPerBlock, static_cast<std::int32_t>(SlotsPerDataBlock(blockSize, checked.slotSize())));
            // A new table has no data block. The first insert finds no deleted slot to reuse, and
            // TakeFreeSlot makes a block then.
            StoreU32(p + header::kFirstDataBlock, kNoBlock);
            StoreU32(p + header::kLastDataBlock, kNoBlock);
            StoreU64(p + header::kDeletedBlobHead, kNoRef);
            StoreU64(p + header::kDeletedBlobTail, kNoRef);
            StoreI32(p + header::kIndexCount, static_cast<std::int32_t>(checked.indexCount()));
            StoreU32(p + header::kSequentialIndex, 1);
            StoreU32(p + header::kIndexHeaderBlockNum, indexHeader);
            StoreI32(p + header::kFieldCount, static_cast<std::int32_t>(checked.fieldCount()));
            StoreU32(p + header::kDataDictBlockNum, 1);
            StoreU32(p + header::kFFVersion, version);
        }
        for (std::size_t i = 0; i < streamBlocks; ++i) {
            Page s = pager->Append();
            std::uint8_t* p = s.mutableData();
            const auto number = static_cast<BlockNumber>(1 + i);
            const BlockNumber next = i + 1 < streamBlocks ? number + 1 : kNoBlock;
            WriteSignature(p, signature::kStream);
            StoreU32(p + block::kNextBlock, next);
            StoreU32(p + block::kThisBlock, number);
            StoreU32(p + stream::kNextStreamBlock, next);
            std::memcpy(p + stream::kStreamType, signature::kDictStreamType, 4);
            StoreI32(p + stream::kStreamLength, static_cast<std::int32_t>(dictionaryBytes.size()));
            StoreI32(p + stream::kOwningStream, 1);
            const std::size_t from = i * perBlock;
            // The last block takes what is left: of 9000 bytes at 4000 per block, the third starts
            // at 8000 and gets 1000. The inner min keeps the unsigned subtraction from wrapping,
            // and an empty dictionary gives a count of 0 and no copy.
            const std::size_t count = std::min(perBlock, dictionaryBytes.size() - std::min(from, dictionaryBytes.size()));
            if (count > 0) std::memcpy(p + stream::kData, dictionaryBytes.data() + from, count);
        }
        {
            Page ih = pager->Append();
            FormatIndexHeader(ih.mutableData(), indexHeader, checked);
        }
        pager->Commit();
    } catch (...) {
        // The pager goes first so that the file is no longer held open when it is removed. Errors
        // of the removal are dropped, because the caller should see the one that made the creation
        // fail.
        pager.reset();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(Journal::PathFor(path), ignored);
        throw;
    }
    return std::unique_ptr<Table>(new Table(std::move(pager), checked, options));
}

// The checks build on each other: the version, then the dictionary, then the header's sizes
// against that dictionary, then the key lengths in the index header. The Table is constructed
// after all of them have passed, so its methods can rely on the dictionary for slot and key sizes.
std::unique_ptr<Table> Table::Open(const std::filesystem::path& path, const TableOptions& options) {
    PagerOptions pagerOptions;
    pagerOptions.cacheLimitBytes = options.cacheLimitBytes;
    pagerOptions.readOnly = options.readOnly;
    auto pager = Pager::Open(path, pagerOptions);
    BlockNumber dictionaryBlock = kNoBlock;
    BlockNumber indexHeader = kNoBlock;
    {
        const Page h = pager->Read(0);
        const std::uint8_t* p = h.data();
        const std::uint32_t version = LoadU32(p + header::kFFVersion);
        // Checked before the dictionary is read, so that a file of an unsupported version is
        // reported as such and not as damaged.
        if (version < kMinReadVersion || version > kMaxReadVersion)
            throw CorruptTableError("Table " + Quoted(path) + " was created with version " + VersionText(version) +
                                    " of FlashFiler but this interface only supports versions " +
                                    VersionText(kMinReadVersion) + " through " + VersionText(kMaxReadVersion));
        dictionaryBlock = LoadU32(p + header::kDataDictBlockNum);
        indexHeader = LoadU32(p + header::kIndexHeaderBlockNum);
    }
    Dictionary dictionary;
    {
        const auto bytes = ReadDictionaryStream(*pager, dictionaryBlock);
        try {
            dictionary = Dictionary::Deserialize(bytes.data(), bytes.size(), pager->blockSize());
        } catch (const CorruptTableError& error) {
            // The dictionary knows nothing of its file; the caller needs to know which table it is.
            throw CorruptTableError("Table " + Quoted(path) + ": " + error.what());
        }
    }
    {
        const Page h = pager->Read(0);
        CheckHeaderMatchesDictionary(h.data(), dictionary, pager->blockSize(), path);
    }
    if (indexHeader >= pager->blockCount())
        throw CorruptTableError("The index header of " + Quoted(path) + " lies beyond the end of the file.");
    {
        const Page ih = pager->Read(indexHeader);
        const std::uint8_t* p = ih.data();
        if (KindOfBlock(p) != BlockKind::IndexHeader)
            throw CorruptTableError("Block " + std::to_string(indexHeader) + " of " + Quoted(path) + " is not the index header.");
        // The unused rows are compared as well: with three indexes, rows 0 to 2 must hold their
        // key lengths and every later row 0.
        for (std::size_t i = 0; i < index::kMaxIndexes; ++i) {
            const std::uint16_t expected = i < dictionary.indexCount() ? dictionary.KeyLength(i) : 0;
            if (LoadU16(p + index::kRowKeyLength + 2 * i) != expected)
                throw CorruptTableError("The index header of " + Quoted(path) + " does not match its dictionary.");
        }
    }
    return std::unique_ptr<Table>(new Table(std::move(pager), std::move(dictionary), options));
}

// ---- header fields ----------------------------------------------------------------------

// Every insert and delete changes the counts in block 0, so a transaction that changes it keeps
// it pinned until it ends instead of looking it up in the cache for every field.
std::uint8_t* Table::WritableHeader() {
    // An empty Page tests as false, so after ReleaseHeader the next change fetches block 0 from
    // the pager again.
    if (!header_) header_ = pager_->Write(0);
    return header_.mutableData();
}

// Has to run before the pager commits or rolls back, so that the pinned page does not outlast its
// transaction. Commit, Rollback and the destructor do this.
void Table::ReleaseHeader() { header_ = Page(); }

// Reads through the pinned page when there is one, and so sees the changes made earlier in the
// transaction. Otherwise the temporary page lives until the end of the full expression, long
// enough for the load.
std::uint32_t Table::HeaderU32(std::size_t offset) {
    if (header_) return LoadU32(header_.data() + offset);
    return LoadU32(pager_->Read(0).data() + offset);
}

void Table::SetHeaderU32(std::size_t offset, std::uint32_t value) { StoreU32(WritableHeader() + offset, value); }

std::uint64_t Table::HeaderU64(std::size_t offset) {
    if (header_) return LoadU64(header_.data() + offset);
    return LoadU64(pager_->Read(0).data() + offset);
}

void Table::SetHeaderU64(std::size_t offset, std::uint64_t value) { StoreU64(WritableHeader() + offset, value); }

// Reads and writes the same pinned page, so several changes to one count in a transaction add up.
// Nothing here stops a count from passing below zero; each decrement has to match something that
// was counted before.
void Table::AddToHeader(std::size_t offset, std::int32_t delta) {
    std::uint8_t* h = WritableHeader();
    StoreI32(h + offset, LoadI32(h + offset) + delta);
}

std::uint32_t Table::version() { return HeaderU32(header::kFFVersion); }

// The stored 32 bits are signed: the cast makes 0xFFFFFFFF read as -1, not as 4294967295.
std::int64_t Table::lastAutoIncValue() { return static_cast<std::int32_t>(HeaderU32(header::kLastAutoincValue)); }

std::uint32_t Table::recordCount() { return HeaderU32(header::kRecordCount); }

// ---- transactions -----------------------------------------------------------------------

void Table::BeginTransaction() { pager_->Begin(); }

void Table::Commit() {
    ReleaseHeader();
    pager_->Commit();
}

// Besides the file, the state in memory that speaks of undone changes has to go: the keys gathered
// by a bulk load and the BLOB store's memory of where it was placing data.
void Table::Rollback() {
    ReleaseHeader();
    bulkLoading_ = false;
    bulkKeys_.clear();
    pager_->Rollback();
    blobStore_.ForgetPlacement();
    // The counters go up and not back to an earlier value, since a repeated value would look as if
    // nothing had happened.
    for (auto& count : changes_) ++count;  // cursors find their place again
}

// Runs `change` as one unit. Inside a running transaction it just calls it: the commit is left to
// whoever began the transaction, and so is the rollback, because an exception passes straight
// through. Otherwise it begins a transaction, commits on success and rolls back on any exception.
// This lets changes nest: Insert can set the autoincrement counter, and WriteBlob can call Update,
// without a second commit.
template <typename Change>
auto Table::Changing(Change change) {
    if (pager_->inTransaction()) return change();
    pager_->Begin();
    try {
        // A void result cannot be kept in a variable across the commit, hence the two branches.
        // Commit stays inside the try so that its failure is rolled back too.
        if constexpr (std::is_void_v<decltype(change())>) {
            change();
            Commit();
        } else {
            auto result = change();
            Commit();
            return result;
        }
    } catch (...) {
        Rollback();
        throw;
    }
}

void Table::SetLastAutoIncValue(std::int64_t value) {
    Changing([&] { SetHeaderU32(header::kLastAutoincValue, static_cast<std::uint32_t>(static_cast<std::int32_t>(value))); });
}

// ---- blocks -----------------------------------------------------------------------------

Page Table::Allocate() {
    // Takes the head of the free block chain, or lengthens the file if the chain is empty. A
    // reused block still carries its free signature and link, so the caller has to format the page
    // before relying on its contents, as NewFullDataBlock does.
    const BlockNumber free = HeaderU32(header::kFirstFreeBlock);
    if (free == kNoBlock) {
        Page page = pager_->Append();
        // This count follows the length of the file. Free leaves it alone, so it includes the
        // blocks in the free chain.
        SetHeaderU32(header::kUsedBlocks, pager_->blockCount());
        return page;
    }
    if (free >= pager_->blockCount()) throw CorruptTableError("The free block chain of " + Quoted(path()) + " leaves the file.");
    Page page = pager_->Write(free);
    // Handing out a block that is in use would let two owners overwrite each other, so a chain
    // that reaches one is treated as damage.
    if (KindOfBlock(page.data()) != BlockKind::Free)
        throw CorruptTableError("The free block chain of " + Quoted(path()) + " reaches block " + std::to_string(free) +
                                ", which is in use.");
    // The link must be read now, while the page still holds it; the caller will overwrite it.
    SetHeaderU32(header::kFirstFreeBlock, LoadU32(page.data() + block::kNextBlock));
    AddToHeader(header::kAvailableBlocks, -1);
    return page;
}

// Puts the block at the head of the free chain, wiping its old contents. With a chain 7, 5,
// freeing block 9 gives 9, 7, 5, and the next Allocate returns 9. The caller must have unlinked
// the block from everything that points to it.
void Table::Free(BlockNumber number) {
    Page page = pager_->Write(number);
    std::uint8_t* p = page.mutableData();
    std::memset(p, 0, blockSize());
    WriteSignature(p, signature::kFree);
    StoreU32(p + block::kNextBlock, HeaderU32(header::kFirstFreeBlock));
    StoreU32(p + block::kThisBlock, number);
    SetHeaderU32(header::kFirstFreeBlock, number);
    AddToHeader(header::kAvailableBlocks, 1);
}

// ---- records ----------------------------------------------------------------------------

// The data block of a record reference, after checking that the reference names a slot of a
// data block of this file.
Page Table::ReadRecordBlock(RefNum ref) {
    // A reference is the byte position of the slot in the file: block number times block size,
    // plus the offset in the block. With 4096-byte blocks, 12378 is block 3, offset 90. Were the
    // slots to start at 40 and take 50 bytes each, that would be slot 1, while offset 100 would be
    // refused for lying inside a slot.
    const std::uint64_t bs = blockSize();
    const std::uint64_t block = ref / bs;
    const std::uint64_t offset = ref % bs;
    const std::uint32_t slot = dictionary_.slotSize();
    const std::uint64_t perBlock = SlotsPerDataBlock(blockSize(), slot);
    // The order counts: the offset is compared with kSlots before the subtraction, which would
    // wrap for a smaller one. The last test refuses the unused tail behind the last whole slot,
    // and the block is compared in 64 bits before it is narrowed for the read.
    if (IsNoRef(ref) || block == 0 || block >= pager_->blockCount() || offset < data::kSlots ||
        (offset - data::kSlots) % slot != 0 || (offset - data::kSlots) / slot >= perBlock)
        throw StorageError("Record " + RefNumText(ref) + " does not exist in " + Quoted(path()) + ".");
    Page page = pager_->Read(static_cast<BlockNumber>(block));
    if (KindOfBlock(page.data()) != BlockKind::Data)
        throw StorageError("Record " + RefNumText(ref) + " does not exist in " + Quoted(path()) + ".");
    return page;
}

// Checks the position alone, not whether the slot holds a record; TakeFreeSlot relies on that to
// check references to deleted slots.
void Table::CheckRecordRef(RefNum ref) { ReadRecordBlock(ref); }

// The page must be the block that `ref` lies in, as just the offset within the block is used.
std::uint8_t* Table::SlotFor(Page& page, RefNum ref) { return page.mutableData() + ref % blockSize(); }

// A reference that names no slot is an answer of false here, not an error, unlike in Read.
bool Table::IsActiveRecord(RefNum ref) {
    try {
        CheckRecordRef(ref);
    } catch (const StorageError&) {
        return false;
    }
    const Page page = pager_->Read(static_cast<BlockNumber>(ref / blockSize()));
    return page.data()[ref % blockSize()] != data::kDeletedSlot;
}

RecordBuffer Table::Read(RefNum ref) {
    RecordBuffer record(dictionary_);
    Read(ref, record);
    return record;
}

// Fills a buffer the caller already has, so that a loop such as the one in DeleteMany can use one
// buffer for many records. The size check guards the copy at the end.
void Table::Read(RefNum ref, RecordBuffer& record) {
    if (record.bytes().size() != dictionary_.recordLength()) throw StorageError("The record does not belong to " + Quoted(path()) + ".");
    const Page page = ReadRecordBlock(ref);
    const std::uint8_t* slot = page.data() + ref % blockSize();
    if (slot[0] == data::kDeletedSlot) throw StorageError("Record " + RefNumText(ref) + " has been deleted.");
    // The first byte of a slot is its state, so the record's own bytes start one further on.
    std::memcpy(record.bytes().data(), slot + 1, dictionary_.recordLength());
}

// A data block whose slots all join the deleted-record chain, the first one last so that it is
// the next to be taken; the block goes to the end of the used data block chain.
Page Table::NewDataBlock() {
    Page page = NewFullDataBlock();
    FreeRestOfDataBlock(page, 0);
    return page;
}

// A data block at the end of the used data block chain whose slots are in no chain yet: a copy
// fills them in order, and FreeRestOfDataBlock hands over those left over.
Page Table::NewFullDataBlock() {
    Page page = Allocate();
    const BlockNumber number = page.number();
    const BlockNumber last = HeaderU32(header::kLastDataBlock);
    std::uint8_t* p = page.mutableData();
    std::memset(p, 0, blockSize());
    WriteSignature(p, signature::kData);
    StoreU32(p + block::kNextBlock, kNoBlock);
    StoreU32(p + block::kThisBlock, number);
    // This is the number of slots the block has room for, not the number of records in it; it does
    // not change with inserts and deletes.
    StoreI32(p + data::kRecordCount, static_cast<std::int32_t>(SlotsPerDataBlock(blockSize(), dictionary_.slotSize())));
    StoreI32(p + data::kRecordLength, static_cast<std::int32_t>(dictionary_.recordLength()));
    StoreU32(p + data::kNextDataBlock, kNoBlock);
    StoreU32(p + data::kPrevDataBlock, last);
    // In an empty chain the new block is both first and last. Otherwise the old last block,
    // already noted as this block's predecessor, needs its forward link set as well.
    if (last == kNoBlock) {
        SetHeaderU32(header::kFirstDataBlock, number);
    } else {
        Page previous = pager_->Write(last);
        StoreU32(previous.mutableData() + data::kNextDataBlock, number);
    }
    SetHeaderU32(header::kLastDataBlock, number);
    return page;
}

// The slots from `used` on join the deleted-record chain in slot order, the first one first.
void Table::FreeRestOfDataBlock(Page& page, std::uint32_t used) {
    const std::uint32_t slot = dictionary_.slotSize();
    const std::uint32_t perBlock = SlotsPerDataBlock(blockSize(), slot);
    RefNum head = HeaderU64(header::kFirstDeletedRecord);
    // Pushes from the back so that the lowest slot ends up as the head. With 4 slots and `used` 1,
    // slots 3, 2 and 1 are pushed; the chain then runs 1, 2, 3 and on to the old head, and the
    // count grows by 3. If `used` equals perBlock, nothing is pushed.
    for (std::uint32_t i = perBlock; i-- > used;) {
        std::uint8_t* s = page.mutableData() + data::kSlots + static_cast<std::size_t>(i) * slot;
        s[0] = data::kDeletedSlot;
        // A deleted slot keeps the reference of the next one in the eight bytes behind its state
        // byte.
        StoreU64(s + 1, head);
        head = static_cast<RefNum>(page.number()) * blockSize() + data::kSlots + static_cast<RefNum>(i) * slot;
    }
    SetHeaderU64(header::kFirstDeletedRecord, head);
    AddToHeader(header::kDeletedRecordCount, static_cast<std::int32_t>(perBlock - used));
}

// Unlinks the head of the deleted-record chain, making a new data block first if the count says
// there is none. The slot is still marked deleted on return; the caller must fill it and mark it
// active, and count the record.
RefNum Table::TakeFreeSlot() {
    if (HeaderU32(header::kDeletedRecordCount) == 0) NewDataBlock();
    const RefNum ref = HeaderU64(header::kFirstDeletedRecord);
    try {
        CheckRecordRef(ref);
    } catch (const StorageError&) {
        // The reference came from the file and not from a caller, so a bad one means damage and is
        // raised as such.
        throw CorruptTableError("The deleted record chain of " + Quoted(path()) + " points at " + RefNumText(ref) + ".");
    }
    Page page = pager_->Write(static_cast<BlockNumber>(ref / blockSize()));
    const std::uint8_t* slot = SlotFor(page, ref);
    if (slot[0] != data::kDeletedSlot)
        throw CorruptTableError("The deleted record chain of " + Quoted(path()) + " reaches an active record.");
    // The link has to be taken before the caller clears the slot, or the rest of the chain would
    // be lost.
    SetHeaderU64(header::kFirstDeletedRecord, LoadU64(slot + 1));
    AddToHeader(header::kDeletedRecordCount, -1);
    return ref;
}

void Table::CheckRequiredFields(const RecordBuffer& record) {
    for (std::size_t i = 0; i < dictionary_.fieldCount(); ++i)
        if (dictionary_.field(i).required && record.IsNull(i))
            throw StorageError("Field \"" + dictionary_.field(i).name + "\" must have a value.");
}

// All AutoInc fields of a table share one counter, read again for each field. With the counter at
// 7, two null fields get 8 and 9; a given 20 lifts the counter to 20, and a given 5 leaves it
// alone. The numbers are set in the caller's record.
void Table::NumberAutoIncFields(RecordBuffer& record) {
    for (std::size_t i = 0; i < dictionary_.fieldCount(); ++i) {
        if (dictionary_.field(i).type != FieldType::AutoInc) continue;
        const std::int64_t last = lastAutoIncValue();
        if (record.IsNull(i)) {
            // The counter is stored in 32 signed bits, so the next number would not fit.
            if (last >= INT32_MAX) throw StorageError("Field \"" + dictionary_.field(i).name + "\" has run out of numbers.");
            record.Set(i, last + 1);
            SetLastAutoIncValue(last + 1);
        } else if (const auto given = std::get<std::int64_t>(record.Get(i)); given > last) {
            SetLastAutoIncValue(given);
        }
    }
}

// Index 0 is left out, since its keys are the references themselves. For an update, `old` is the
// record as stored.
void Table::CheckUniqueKeys(const RecordBuffer& record, const RecordBuffer* old) {
    for (std::size_t i = 1; i < dictionary_.indexCount(); ++i) {
        if (dictionary_.AllowsDuplicates(i)) continue;
        std::vector<std::uint8_t> key(dictionary_.KeyLength(i));
        EncodeKey(dictionary_, i, record.bytes().data(), key.data());
        if (old != nullptr) {
            std::vector<std::uint8_t> oldKey(key.size());
            EncodeKey(dictionary_, i, old->bytes().data(), oldKey.data());
            // An unchanged key is in the index already, as this record's own entry, and would
            // otherwise be reported as a violation.
            if (oldKey == key) continue;
        }
        if (trees_[i].ContainsKey(key.data()))
            throw KeyViolationError("Key violation: index \"" + dictionary_.index(i).name + "\" of " + Quoted(path()) +
                                    " already holds the key.");
    }
}

// Touches just the fields named in `blobs`. The old BLOB is freed and uncounted first; then a
// value is written and its reference put into the record, or the field becomes null. The test is
// for the presence of a value, so empty contents are still written as a BLOB. The record must not
// be copied into its slot before this has run.
void Table::StoreBlobs(RecordBuffer& record, const BlobValues& blobs, const RecordBuffer* old) {
    for (const auto& [field, contents] : blobs) {
        if (old != nullptr && !old->IsNull(field)) {
            blobStore_.Delete(old->GetBlobRef(field));
            AddToHeader(header::kBlobCount, -1);
        }
        if (contents) {
            record.SetBlobRef(field, blobStore_.Write(*contents));
            AddToHeader(header::kBlobCount, 1);
        } else {
            record.SetNull(field);
        }
    }
}

// Calls change(tree, key) for the record's key in every index, and counts the change.
template <typename Change>
void Table::ForEachIndexKey(const RecordBuffer& record, Change change) {
    std::vector<std::uint8_t> key;
    for (std::size_t i = 0; i < dictionary_.indexCount(); ++i) {
        // Clears what the previous index left in the buffer. At least one byte is kept, so that
        // key.data() points at real storage even for a key length of 0.
        key.assign(std::max<std::size_t>(dictionary_.KeyLength(i), 1), 0);
        EncodeKey(dictionary_, i, record.bytes().data(), key.data());
        change(trees_[i], key.data());
        ++changes_[i];
    }
}

void Table::IndexRecord(const RecordBuffer& record, RefNum ref) {
    ForEachIndexKey(record, [&](BTree& tree, const std::uint8_t* key) { tree.Insert(key, ref); });
}

// The entries are found through keys worked out from the record, so this must be the record as it
// is stored, not an edited copy.
void Table::UnindexRecord(const RecordBuffer& record, RefNum ref) {
    ForEachIndexKey(record, [&](BTree& tree, const std::uint8_t* key) { tree.Erase(key, ref); });
}

namespace {

// Fields are numbered from 0 in the map but from 1 in the message.
void CheckBlobFields(const Dictionary& dictionary, const BlobValues& blobs) {
    for (const auto& [field, contents] : blobs)
        if (field >= dictionary.fieldCount() || !IsBlobType(dictionary.field(field).type))
            throw StorageError("Field " + std::to_string(field + 1) + " is not a BLOB field.");
}

}  // namespace

// The steps before StoreBlobs complete and check the record; those after it place it in a slot and
// in the indexes. The caller's record is changed on the way: it receives the autoincrement numbers
// and BLOB references.
RefNum Table::Insert(RecordBuffer& record, const BlobValues& blobs, UniqueKeys unique) {
    // A record built on another dictionary object must at least have this table's record length,
    // which the copy into the slot depends on.
    if (&record.dictionary() != &dictionary_ && record.bytes().size() != dictionary_.recordLength())
        throw StorageError("The record does not belong to " + Quoted(path()) + ".");
    CheckBlobFields(dictionary_, blobs);
    return Changing([&] {
        for (std::size_t i = 0; i < dictionary_.fieldCount(); ++i)
            if (IsBlobType(dictionary_.field(i).type)) {
                // Whatever the caller's record holds in a BLOB field is replaced. A given BLOB
                // must already count as a value in CheckRequiredFields, although its real
                // reference exists only after StoreBlobs.
                const auto given = blobs.find(i);
                if (given == blobs.end() || !given->second) record.SetNull(i);
                else record.SetBlobRef(i, 0);  // placeholder until the BLOB is written
            }
        NumberAutoIncFields(record);
        CheckRequiredFields(record);
        // Comes before BLOBs, slot and indexes are touched. A key violation inside a transaction
        // that the caller began therefore leaves none of these behind, though the autoincrement
        // counter may have moved.
        if (unique == UniqueKeys::Checked) CheckUniqueKeys(record, nullptr);
        StoreBlobs(record, blobs, nullptr);
        const RefNum ref = TakeFreeSlot();
        Page page = pager_->Write(static_cast<BlockNumber>(ref / blockSize()));
        std::uint8_t* slot = SlotFor(page, ref);
        // Clears the whole slot, with the old chain link and any bytes behind the record, before
        // the new contents go in.
        std::memset(slot, 0, dictionary_.slotSize());
        slot[0] = data::kActiveSlot;
        std::memcpy(slot + 1, record.bytes().data(), dictionary_.recordLength());
        AddToHeader(header::kRecordCount, 1);
        // During a bulk load the keys are set aside for sorting instead of going into the trees
        // one record at a time.
        if (bulkLoading_) SortKeys(record, ref);
        else IndexRecord(record, ref);
        return ref;
    });
}

// The record keeps its slot and reference, so index 0 needs no change. BLOB fields are settled
// first, then the checks run, then BLOBs, index entries and finally the slot are written; `old`
// supplies the keys and BLOB references to be replaced.
void Table::Update(RefNum ref, RecordBuffer& record, const BlobValues& blobs) {
    CheckBlobFields(dictionary_, blobs);
    Changing([&] {
        const RecordBuffer old = Read(ref);
        for (std::size_t i = 0; i < dictionary_.fieldCount(); ++i) {
            const auto type = dictionary_.field(i).type;
            if (IsBlobType(type)) {
                const auto given = blobs.find(i);
                // A BLOB field that the caller does not name takes over the stored reference,
                // whatever the passed record holds there, so its contents need not be written
                // again.
                if (given == blobs.end()) record.SetBlobRef(i, old.GetBlobRef(i));
                else if (given->second) record.SetBlobRef(i, 0);
                else record.SetNull(i);
            } else if (type == FieldType::AutoInc && record.IsNull(i)) {
                // A null AutoInc field means "keep the number" in an update; no new one is drawn.
                record.Set(i, old.Get(i));
            }
        }
        CheckRequiredFields(record);
        CheckUniqueKeys(record, &old);
        StoreBlobs(record, blobs, &old);
        std::vector<std::uint8_t> oldKey;
        std::vector<std::uint8_t> newKey;
        for (std::size_t i = 1; i < dictionary_.indexCount(); ++i) {
            oldKey.assign(dictionary_.KeyLength(i), 0);
            newKey.assign(dictionary_.KeyLength(i), 0);
            EncodeKey(dictionary_, i, old.bytes().data(), oldKey.data());
            EncodeKey(dictionary_, i, record.bytes().data(), newKey.data());
            // An index whose key stays the same is left alone, and its change counter with it, so
            // its cursors are not disturbed.
            if (oldKey == newKey) continue;
            trees_[i].Erase(oldKey.data(), ref);
            trees_[i].Insert(newKey.data(), ref);
            ++changes_[i];
        }
        Page page = pager_->Write(static_cast<BlockNumber>(ref / blockSize()));
        // Copies behind the state byte, which stays active. The record already holds the
        // references that StoreBlobs put in.
        std::memcpy(SlotFor(page, ref) + 1, record.bytes().data(), dictionary_.recordLength());
    });
}

// The record is read first because its contents are needed to find its index entries and BLOBs,
// and FreeRecordSlot wipes them from the file.
void Table::Delete(RefNum ref) {
    Changing([&] {
        const RecordBuffer old = Read(ref);
        UnindexRecord(old, ref);
        FreeRecordSlot(old, ref);
    });
}

// The records go in the order of their references, which is the order of their blocks and of
// index 0; each other index then loses its entries in its own order (sorted like a bulk load's
// keys), so that one leaf after the other is changed instead of a random leaf for every record.
void Table::DeleteMany(std::vector<RefNum> refs) {
    if (refs.empty()) return;
    std::sort(refs.begin(), refs.end());
    // Sorting has put equal references side by side. They are refused before anything changes;
    // otherwise the second one would meet a slot that is already deleted, halfway through the
    // work.
    if (std::adjacent_find(refs.begin(), refs.end()) != refs.end()) throw StorageError("A record is named twice for deletion.");
    Changing([&] {
        std::vector<std::unique_ptr<KeySorter>> keys;  // of indexes 1..
        for (std::size_t i = 1; i < dictionary_.indexCount(); ++i) {
            // A sort entry is the stored key followed by the 8-byte reference. The size given to
            // the sorter grows with the work: 1000 records with 20-byte entries make 1000 * (20 +
            // 32) = 52000. Each index gets a scratch name of its own beside the table, ending in
            // .sort1, .sort2 and so on.
            const std::size_t entrySize = trees_[i].shape().storedKeyLength() + 8;
            auto scratch = path();
            scratch += ".sort" + std::to_string(i);
            keys.push_back(std::make_unique<KeySorter>(entrySize, refs.size() * (entrySize + 32), scratch));
        }
        RecordBuffer old(dictionary_);
        for (RefNum ref : refs) {
            Read(ref, old);
            // The keys must be gathered in this pass, because the slots are wiped here while the
            // trees are changed afterwards. Index i uses keys[i - 1], as index 0 has no sorter.
            for (std::size_t i = 1; i < dictionary_.indexCount(); ++i) keys[i - 1]->Add(SortEntry(i, old, ref));
            FreeRecordSlot(old, ref);
        }
        // The references are sorted already, so index 0 needs no sorter, and as the reference is
        // its key, no separate key is passed.
        BTree::RunEraser refsEraser(trees_[0]);
        for (RefNum ref : refs) refsEraser.Erase(nullptr, ref);
        refsEraser.Finish();
        // One step for the whole run is enough to show that the index has changed.
        ++changes_[0];
        for (std::size_t i = 1; i < dictionary_.indexCount(); ++i) {
            const std::size_t keyLength = trees_[i].shape().storedKeyLength();
            BTree::RunEraser eraser(trees_[i]);
            // The sorter hands back the entries in order; the reference sits right behind the key
            // bytes of each.
            keys[i - 1]->Finish([&](const std::uint8_t* entry) { eraser.Erase(entry, SortEntryRef(entry + keyLength)); });
            eraser.Finish();
            // Lets go of this sorter before the next index is worked on, instead of holding all of
            // them to the end.
            keys[i - 1].reset();
            ++changes_[i];
        }
    });
}

// The slot of a record whose index entries are gone or going: its BLOBs are freed and it joins
// the deleted-record chain.
void Table::FreeRecordSlot(const RecordBuffer& old, RefNum ref) {
    // The BLOB references come from `old`, the copy read earlier, so they remain at hand whatever
    // happens to the slot.
    for (std::size_t i = 0; i < dictionary_.fieldCount(); ++i)
        if (IsBlobType(dictionary_.field(i).type) && !old.IsNull(i)) {
            blobStore_.Delete(old.GetBlobRef(i));
            AddToHeader(header::kBlobCount, -1);
        }
    Page page = pager_->Write(static_cast<BlockNumber>(ref / blockSize()));
    std::uint8_t* slot = SlotFor(page, ref);
    std::memset(slot, 0, dictionary_.slotSize());  // deleted data does not linger in the file
    slot[0] = data::kDeletedSlot;
    // The old head becomes this slot's link before the slot becomes the head. It is therefore the
    // first to be reused by the next insert.
    StoreU64(slot + 1, HeaderU64(header::kFirstDeletedRecord));
    SetHeaderU64(header::kFirstDeletedRecord, ref);
    AddToHeader(header::kDeletedRecordCount, 1);
    AddToHeader(header::kRecordCount, -1);
}

// A null field gives an empty result, the same as a BLOB of length 0; BlobLength does not tell
// them apart either.
std::vector<std::uint8_t> Table::ReadBlob(RefNum ref, std::size_t field) {
    const RecordBuffer record = Read(ref);
    if (!IsBlobType(dictionary_.field(field).type)) throw StorageError("Field \"" + dictionary_.field(field).name + "\" is not a BLOB field.");
    if (record.IsNull(field)) return {};
    return blobStore_.Read(record.GetBlobRef(field));
}

std::vector<std::uint8_t> Table::ReadBlob(RefNum ref, std::size_t field, std::uint64_t offset, std::uint64_t length) {
    const RecordBuffer record = Read(ref);
    if (!IsBlobType(dictionary_.field(field).type)) throw StorageError("Field \"" + dictionary_.field(field).name + "\" is not a BLOB field.");
    if (record.IsNull(field)) return {};
    return blobStore_.ReadRange(record.GetBlobRef(field), offset, length);
}

// Unlike ReadBlob, this answers 0 for a field that is not a BLOB field instead of raising an
// error.
std::uint64_t Table::BlobLength(RefNum ref, std::size_t field) {
    const RecordBuffer record = Read(ref);
    if (!IsBlobType(dictionary_.field(field).type) || record.IsNull(field)) return 0;
    return blobStore_.Length(record.GetBlobRef(field));
}

// Goes through Update with the record as stored, so the same rules hold: for example, an empty
// `contents` makes the field null and is refused if the field is required.
void Table::WriteBlob(RefNum ref, std::size_t field, const std::optional<std::vector<std::uint8_t>>& contents) {
    RecordBuffer record = Read(ref);
    Update(ref, record, {{field, contents}});
}

}  // namespace vantrel::storage
