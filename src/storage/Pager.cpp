/*
 * Keeps the blocks of one table file in a cache and lets them be changed in transactions that
 * either reach the file whole or are undone. Read, Write and Append hand out a Page, which pins
 * its cache entry until it is released. Write saves a block's original bytes in the journal before
 * the caller can change them, and changed blocks gather in dirty_ until Commit, or an earlier
 * spill, writes them. Whichever path writes to the table, the journal is synced first. The cache
 * limit is soft: pinned blocks stay in memory even when it is exceeded.
 */
#include "Pager.h"

#include "Endian.h"
#include "StorageError.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

namespace vantrel::storage {

// One cached block, held through a unique_ptr in entries_ so that its address stays the same when
// that vector grows; a Page keeps raw pointers to the entry and its bytes. The dirty flag is set
// when a block is handed out for writing and cleared once WriteBlocks has stored it. The recent
// iterator gives both the place in recentlyUsed_ and, when dereferenced, the block number.
struct Page::Entry {
    std::vector<std::uint8_t> bytes;
    int pins = 0;
    bool dirty = false;
    std::list<BlockNumber>::iterator recent;
};

// ---- Page -------------------------------------------------------------------------------

Page::Page(Page&& other) noexcept
    : pager_(std::exchange(other.pager_, nullptr)), entry_(std::exchange(other.entry_, nullptr)),
      number_(other.number_), bytes_(std::exchange(other.bytes_, nullptr)) {}

Page& Page::operator=(Page&& other) noexcept {
    // Releasing on self-assignment would drop the very pin that is to be kept.
    if (this != &other) {
        Release();
        pager_ = std::exchange(other.pager_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
        number_ = other.number_;
        bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
}

Page::~Page() { Release(); }

void Page::Release() {
    // Unpin may evict the entry, so neither it nor its bytes may be touched afterwards. A null
    // pager marks a page that was moved from or already released, which makes a second Release
    // harmless. The pager must outlive its pages.
    if (pager_ != nullptr) pager_->Unpin(*entry_);
    pager_ = nullptr;
    entry_ = nullptr;
    bytes_ = nullptr;
}

// ---- Pager ------------------------------------------------------------------------------

namespace {

// Finds the block size before a Pager exists, from the smallest piece that a table file must
// contain. A valid size in the header wins; the caller's value is used only when the stored one is
// invalid, and if that is invalid too the open fails.
std::uint32_t ReadBlockSize(platform::RandomAccessFile& file, std::uint32_t blockSizeWhenInvalid) {
    std::uint8_t first[kMinBlockSize];
    if (file.ReadAt(0, first) < kMinBlockSize)
        throw CorruptTableError(Quoted(file.path()) + " is not a table file: it is shorter than 4096 bytes.");
    if (KindOfBlock(first) != BlockKind::FileHeader)
        throw CorruptTableError(Quoted(file.path()) + " is not a table file: block 0 is not a file header.");
    const std::int32_t blockSize = LoadI32(first + header::kBlockSize);
    if (IsValidBlockSize(blockSize)) return static_cast<std::uint32_t>(blockSize);
    if (IsValidBlockSize(blockSizeWhenInvalid)) return blockSizeWhenInvalid;
    throw CorruptTableError(Quoted(file.path()) + " has an invalid block size: " + std::to_string(blockSize) + ".");
}

// A table's name that is a symbolic link is refused with words a person can act on.
std::unique_ptr<platform::RandomAccessFile> OpenTableFile(const std::filesystem::path& path, platform::FileAccess access,
                                                          platform::FileCreation creation, bool lockExclusive) {
    std::error_code ignored;
    // symlink_status examines the link itself instead of its target, so a dangling link is refused
    // as well.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored)))
        throw StorageError(Quoted(path) + " is a symbolic link; table files are never opened through links.");
    return platform::RandomAccessFile::Open(path, access, creation, lockExclusive);
}

}  // namespace

Pager::Pager(std::unique_ptr<platform::RandomAccessFile> file, std::uint32_t blockSize, const PagerOptions& options)
    : file_(std::move(file)), blockSize_(blockSize), options_(options) {
    // A partial block at the end of the file is not counted: 10000 bytes in blocks of 4096 give 2
    // blocks. The cap keeps every valid block number below kNoBlock.
    blockCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(file_->Size() / blockSize_, kNoBlock - 1));
}

std::unique_ptr<Pager> Pager::Open(const std::filesystem::path& path, const PagerOptions& options) {
    const auto access = options.readOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite;
    auto file = OpenTableFile(path, access, platform::FileCreation::OpenExisting, !options.readOnly);
    // Recovery has to come before the block size and block count are read, since it may rewrite
    // block 0 and change the length of the file. It writes to the table, so a read-only open
    // cannot do it.
    if (Journal::Exists(Journal::PathFor(path))) {
        if (options.readOnly)
            throw StorageError(Quoted(path) + " has an unfinished change; open it for writing to roll the change back.");
        Journal::Recover(*file);
    }
    const std::uint32_t blockSize = ReadBlockSize(*file, options.blockSizeWhenInvalid);
    return std::unique_ptr<Pager>(new Pager(std::move(file), blockSize, options));
}

std::unique_ptr<Pager> Pager::Create(const std::filesystem::path& path, std::uint32_t blockSize, std::uint32_t tableId,
                                     const PagerOptions& options) {
    // Checked before the file is created, so that a bad size leaves no empty file behind.
    if (!IsValidBlockSize(blockSize)) throw StorageError("Invalid block size " + std::to_string(blockSize) + ".");
    auto file = OpenTableFile(path, platform::FileAccess::ReadWrite, platform::FileCreation::CreateNew, true);
    PagerOptions writable = options;
    writable.readOnly = false;
    auto pager = std::unique_ptr<Pager>(new Pager(std::move(file), blockSize, writable));
    // The new file has no block 0 to read an identity from, so Begin takes this one for the
    // journal.
    pager->newTableId_ = tableId;
    return pager;
}

Pager::~Pager() {
    try {
        if (inTransaction_) Rollback();
    } catch (...) {
        // The journal stays and the next open rolls the change back.
    }
}

// Returns the cached entry, reading the block on a miss, and makes it the most recently used. The
// entry is not pinned yet: callers must pin it before anything can call Shrink.
Page::Entry& Pager::Load(BlockNumber block) {
    if (block >= blockCount_)
        throw CorruptTableError("Block " + std::to_string(block) + " lies beyond the end of " + Quoted(path()) + ".");
    if (block >= entries_.size()) entries_.resize(blockCount_);
    if (entries_[block]) {
        Entry& entry = *entries_[block];
        // splice relinks the node without invalidating iterators, so entry.recent stays correct.
        recentlyUsed_.splice(recentlyUsed_.begin(), recentlyUsed_, entry.recent);
        return entry;
    }
    auto entry = std::make_unique<Entry>();
    entry->bytes.resize(blockSize_);
    const auto read = file_->ReadAt(static_cast<std::uint64_t>(block) * blockSize_, entry->bytes);
    // The entry joins the cache only after a full read, so a failed read leaves no trace there.
    if (read != blockSize_)
        throw CorruptTableError("Block " + std::to_string(block) + " of " + Quoted(path()) + " cannot be read.");
    ++blockReads_;
    recentlyUsed_.push_front(block);
    entry->recent = recentlyUsed_.begin();
    cachedBytes_ += blockSize_;
    Entry& result = *entry;
    entries_[block] = std::move(entry);
    return result;
}

Page Pager::Pin(Entry& entry) {
    ++entry.pins;
    return Page(this, &entry, *entry.recent, entry.bytes.data());
}

void Pager::Unpin(Entry& entry) {
    --entry.pins;
    // The entry just unpinned may itself be evicted here, or spilled first if it is dirty.
    if (cachedBytes_ > options_.cacheLimitBytes) Shrink();
}

Page Pager::Read(BlockNumber block) {
    // Pinned before shrinking, or the block just loaded could be evicted before the caller sees
    // it.
    Page page = Pin(Load(block));
    if (cachedBytes_ > options_.cacheLimitBytes) Shrink();
    return page;
}

void Pager::CopyBlock(BlockNumber block, std::uint8_t* out) {
    // A cached block is copied without pinning it or changing its place in the eviction order; an
    // uncached one is read without entering the cache.
    if (block < blockCount_ && block < entries_.size() && entries_[block]) {
        std::memcpy(out, entries_[block]->bytes.data(), blockSize_);
        return;
    }
    CopyBlocks(block, 1, out);
}

void Pager::CopyBlocks(BlockNumber first, std::uint32_t count, std::uint8_t* out) {
    if (count == 0) return;
    // Written as a subtraction because first + count could wrap around. With 10 blocks, first 8
    // and count 4, 4 exceeds 10 - 8, and the message names block 10, the first one missing.
    if (first >= blockCount_ || count > blockCount_ - first)
        throw CorruptTableError("Block " + std::to_string(std::max(first, blockCount_)) + " lies beyond the end of " +
                                Quoted(path()) + ".");
    const std::size_t bytes = static_cast<std::size_t>(count) * blockSize_;
    if (file_->ReadAt(static_cast<std::uint64_t>(first) * blockSize_, {out, bytes}) != bytes)
        throw CorruptTableError((count == 1 ? "Block " + std::to_string(first)
                                            : "Blocks " + std::to_string(first) + " to " + std::to_string(first + count - 1)) +
                                " of " + Quoted(path()) + " cannot be read.");
    blockReads_ += count;
    // Cached copies may hold changes that the file does not have yet, so they replace what was
    // read. entries_ grows on demand and can be shorter than the table, hence the bound.
    const BlockNumber end = std::min<BlockNumber>(first + count, static_cast<BlockNumber>(entries_.size()));
    for (BlockNumber block = first; block < end; ++block)
        if (entries_[block])
            std::memcpy(out + static_cast<std::size_t>(block - first) * blockSize_, entries_[block]->bytes.data(), blockSize_);
}

Page Pager::Write(BlockNumber block) {
    if (!inTransaction_) throw std::logic_error("Pager::Write outside a transaction");
    Entry& entry = Load(block);
    Page page = Pin(entry);
    if (!entry.dirty) {
        // The original must be recorded before the caller gets the page. The flag is set
        // afterwards, so an entry whose journaling failed stays clean, and it keeps each block in
        // dirty_ only once.
        JournalOriginal(entry);
        entry.dirty = true;
        dirty_.push_back(block);
    }
    if (cachedBytes_ > options_.cacheLimitBytes) Shrink();
    return page;
}

Page Pager::Append() {
    if (!inTransaction_) throw std::logic_error("Pager::Append outside a transaction");
    if (blockCount_ >= kNoBlock - 1) throw StorageError(Quoted(path()) + " cannot grow any further.");
    const BlockNumber block = blockCount_++;
    auto entry = std::make_unique<Entry>();
    entry->bytes.assign(blockSize_, 0);
    // Dirty from the start, because the file has no such block yet. Nothing is journaled: a
    // rollback removes appended blocks by cutting the file to its old length.
    entry->dirty = true;
    recentlyUsed_.push_front(block);
    entry->recent = recentlyUsed_.begin();
    cachedBytes_ += blockSize_;
    Entry& result = *entry;
    if (block >= entries_.size()) entries_.resize(blockCount_);
    entries_[block] = std::move(entry);
    dirty_.push_back(block);
    Page page = Pin(result);
    if (cachedBytes_ > options_.cacheLimitBytes) Shrink();
    return page;
}

void Pager::JournalOriginal(Entry& entry) {
    const BlockNumber block = *entry.recent;
    // Only the first change in a transaction is recorded. A block that was spilled and then
    // written again is clean but already altered; a second record would be replayed after the
    // first and bring back the altered bytes.
    if (block >= blockCountAtBegin_ || journaled_[block]) return;
    EnsureJournal().Record(block, entry.bytes.data());
    journaled_[block] = true;
}

Journal& Pager::EnsureJournal() {
    // Created on first need, so a transaction that changes nothing leaves no journal file. The
    // count and size are those from Begin, which a replay restores.
    if (!journal_) journal_ = std::make_unique<Journal>(path(), tableIdAtBegin_, blockSize_, blockCountAtBegin_, fileSizeAtBegin_);
    return *journal_;
}

// Blocks that follow each other in the file go out in one write of up to this many bytes: a bulk
// load or a pack changes long runs of neighbouring blocks, which would otherwise cost one call each.
// The gathering buffer counts against the memory a large transaction may take, so it stays small.
constexpr std::size_t kMaxWriteRun = 64 * 1024;

// `blocks` in rising order.
void Pager::WriteBlocks(const std::vector<BlockNumber>& blocks) {
    // With 4096-byte blocks a run holds up to 16. Blocks 5, 6, 7 and 9 then take two writes: 12288
    // bytes at offset 20480, and block 9 alone.
    const std::size_t maxRun = std::max<std::size_t>(kMaxWriteRun / blockSize_, 1);
    std::vector<std::uint8_t> gathered;
    for (std::size_t first = 0; first < blocks.size();) {
        std::size_t end = first + 1;
        while (end < blocks.size() && end - first < maxRun && blocks[end] == blocks[end - 1] + 1) ++end;
        const std::uint64_t offset = static_cast<std::uint64_t>(blocks[first]) * blockSize_;
        if (end - first == 1) {
            file_->WriteAt(offset, entries_[blocks[first]]->bytes);
        } else {
            gathered.clear();
            for (std::size_t i = first; i < end; ++i)
                gathered.insert(gathered.end(), entries_[blocks[i]]->bytes.begin(), entries_[blocks[i]]->bytes.end());
            file_->WriteAt(offset, gathered);
        }
        for (std::size_t i = first; i < end; ++i) entries_[blocks[i]]->dirty = false;
        first = end;
    }
}

void Pager::Shrink() {
    // The first pass drops clean, unpinned blocks, the least recently used first. If that is not
    // enough, dirty blocks are spilled, which makes them clean, and the second pass can drop those
    // too.
    for (int pass = 0; pass < 2 && cachedBytes_ > options_.cacheLimitBytes; ++pass) {
        for (auto it = recentlyUsed_.end(); it != recentlyUsed_.begin() && cachedBytes_ > options_.cacheLimitBytes;) {
            --it;
            auto& slot = entries_[*it];
            if (slot->pins > 0 || slot->dirty) continue;
            slot.reset();
            it = recentlyUsed_.erase(it);
            cachedBytes_ -= blockSize_;
        }
        if (cachedBytes_ > options_.cacheLimitBytes && pass == 0) SpillDirtyBlocks();
    }
}

// Writes the transaction's unpinned changed blocks to the file early, once their originals are
// safely in the journal, so that a large transaction fits in the cache limit.
void Pager::SpillDirtyBlocks() {
    if (!inTransaction_ || dirty_.empty()) return;
    // Once a changed block overwrites the table, the journal holds the only copy of its old bytes,
    // so it must be on disk first.
    EnsureJournal().Sync();
    std::sort(dirty_.begin(), dirty_.end());
    std::vector<BlockNumber> stillDirty;
    std::vector<BlockNumber> spilled;
    // A pinned block stays dirty because its holder may still change the bytes without calling
    // Write again.
    for (BlockNumber block : dirty_) (entries_[block]->pins > 0 ? stillDirty : spilled).push_back(block);
    WriteBlocks(spilled);
    dirty_ = std::move(stillDirty);
    spilled_ = true;
}

void Pager::Begin() {
    if (options_.readOnly) throw StorageError(Quoted(path()) + " is open for reading only.");
    if (inTransaction_) throw std::logic_error("Pager::Begin inside a transaction");
    inTransaction_ = true;
    blockCountAtBegin_ = blockCount_;
    fileSizeAtBegin_ = file_->Size();
    // Stays zero unless the file supplies the bytes; a table without block 0 uses the identity
    // given to Create.
    std::uint8_t first[block::kHeaderSize] = {};
    tableIdAtBegin_ = file_->ReadAt(0, first) == sizeof first ? LoadU32(first + block::kLsn) : newTableId_;
    journaled_.assign(blockCount_, false);
    spilled_ = false;
    // Last, because GiveIdentity calls Write, which needs the open transaction and the journaled_
    // flags set up above.
    if (tableIdAtBegin_ == 0 && blockCount_ > 0) GiveIdentity();
}

// A table file made by another program may hold no identity (LSN 0 in block 0). It gets one in
// its first transaction, so that the journal can name it; a rollback takes it away again.
void Pager::GiveIdentity() {
    std::random_device device;
    do {
        // Zero means no identity, and the journal refuses it. The number is chosen before
        // Write(0), since that call creates the journal that records it.
        tableIdAtBegin_ = device();
    } while (tableIdAtBegin_ == 0);
    Page header = Write(0);
    StoreU32(header.mutableData() + block::kLsn, tableIdAtBegin_);
}

void Pager::Commit() {
    if (!inTransaction_) throw std::logic_error("Pager::Commit outside a transaction");
    // dirty_ alone is not enough: every changed block may already have been spilled.
    const bool changed = !dirty_.empty() || spilled_ || blockCount_ != blockCountAtBegin_;
    if (changed) {
        // The order is what makes the commit atomic: journal on disk, blocks written, table on
        // disk, journal deleted. Until the deletion, a crash leaves a journal from which the next
        // open can restore the old state.
        EnsureJournal().Sync();
        std::sort(dirty_.begin(), dirty_.end());
        WriteBlocks(dirty_);
        file_->Sync();
        if (journal_) journal_->Discard();
    } else if (journal_) {
        journal_->Discard();
    }
    journal_.reset();
    dirty_.clear();
    journaled_.clear();
    inTransaction_ = false;
    if (cachedBytes_ > options_.cacheLimitBytes) Shrink();
}

void Pager::Rollback() {
    if (!inTransaction_) return;
    inTransaction_ = false;
    // Cached blocks may hold changes of this transaction (spilled ones look clean): start afresh.
    for (const auto& entry : entries_)
        if (entry && entry->pins > 0) throw std::logic_error("Pager::Rollback with pinned blocks");
    // Allowed only because no block is pinned; a live Page would be left pointing into freed
    // memory.
    entries_.clear();
    recentlyUsed_.clear();
    cachedBytes_ = 0;
    dirty_.clear();
    journaled_.clear();
    // The journal puts back the old blocks and the old length. Without one no block was written,
    // as both Commit and a spill create the journal first, so only the length is compared.
    if (journal_) journal_->RollBack(*file_);
    else if (file_->Size() != fileSizeAtBegin_) file_->Truncate(fileSizeAtBegin_);
    journal_.reset();
    blockCount_ = blockCountAtBegin_;
}

}  // namespace vantrel::storage
