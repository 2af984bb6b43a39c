// The block cache of one table file, with transactions. Blocks are read through pinned Page
// handles; a transaction's changed blocks stay in memory (or are spilled to the file after their
// originals reached the journal) until Commit writes them all. The cache holds at most about
// `cacheLimitBytes` of unpinned blocks; pinned blocks and blocks changed in the running
// transaction are never dropped.
#pragma once

#include "Format.h"
#include "Journal.h"
#include "platform/RandomAccessFile.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <vector>

namespace vantrel::storage {

class Pager;

// A pinned block. Valid until the handle is destroyed; the bytes are writable only for handles
// obtained through Pager::Write or Pager::Append.
class Page {
public:
    Page() = default;
    Page(Page&& other) noexcept;
    Page& operator=(Page&& other) noexcept;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page();

    BlockNumber number() const { return number_; }
    const std::uint8_t* data() const { return bytes_; }
    std::uint8_t* mutableData() { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }

private:
    friend class Pager;
    struct Entry;
    Page(Pager* pager, Entry* entry, BlockNumber number, std::uint8_t* bytes)
        : pager_(pager), entry_(entry), number_(number), bytes_(bytes) {}
    void Release();

    Pager* pager_ = nullptr;
    Entry* entry_ = nullptr;
    BlockNumber number_ = kNoBlock;
    std::uint8_t* bytes_ = nullptr;
};

struct PagerOptions {
    std::size_t cacheLimitBytes = 20u << 20;
    bool readOnly = false;
    // For a checker of damaged files: the block size to read with when block 0 names no valid
    // one (0: such a file is refused, as the engine's own opens want).
    std::uint32_t blockSizeWhenInvalid = 0;
};

class Pager {
public:
    // Opens an existing table file, finishing the rollback of an interrupted commit first.
    // Raises CorruptTableError when the file is not a table file.
    static std::unique_ptr<Pager> Open(const std::filesystem::path& path, const PagerOptions& options);
    // Creates a new, empty file (no blocks) with the given block size; fails when it exists.
    // `tableId` is the identity the caller writes into block 0; the first transaction's journal
    // records it, since the file does not hold it yet.
    static std::unique_ptr<Pager> Create(const std::filesystem::path& path, std::uint32_t blockSize, std::uint32_t tableId,
                                         const PagerOptions& options);
    ~Pager();

    std::uint32_t blockSize() const { return blockSize_; }
    std::uint32_t blockCount() const { return blockCount_; }
    const std::filesystem::path& path() const { return file_->path(); }
    bool readOnly() const { return options_.readOnly; }
    bool inTransaction() const { return inTransaction_; }

    // Raises CorruptTableError for a block beyond the end of the file.
    Page Read(BlockNumber block);
    // Copies the block into `out` (blockSize() bytes) without keeping it in the cache, for data
    // read once (BLOB contents) that should not push other blocks out.
    void CopyBlock(BlockNumber block, std::uint8_t* out);
    // The same for `count` blocks from `first` on, read from the file with one read: a walk over
    // every block costs one system call per run, not per block. Blocks the cache holds are copied
    // from it, since a running transaction may have changed them.
    void CopyBlocks(BlockNumber first, std::uint32_t count, std::uint8_t* out);
    // Inside a transaction: the block, made part of it.
    Page Write(BlockNumber block);
    // Inside a transaction: a new zeroed block at the end of the file.
    Page Append();

    void Begin();
    void Commit();
    void Rollback();

    // Physical reads from the file so far, for tests and benchmarks.
    std::uint64_t blockReads() const { return blockReads_; }

private:
    friend class Page;
    using Entry = Page::Entry;

    Pager(std::unique_ptr<platform::RandomAccessFile> file, std::uint32_t blockSize, const PagerOptions& options);

    Entry& Load(BlockNumber block);
    Page Pin(Entry& entry);
    void Unpin(Entry& entry);
    void JournalOriginal(Entry& entry);
    Journal& EnsureJournal();
    void GiveIdentity();
    void WriteBlocks(const std::vector<BlockNumber>& blocks);
    void Shrink();
    void SpillDirtyBlocks();

    std::unique_ptr<platform::RandomAccessFile> file_;
    std::uint32_t blockSize_;
    PagerOptions options_;
    std::uint32_t blockCount_ = 0;
    std::vector<std::unique_ptr<Entry>> entries_;  // by block number; empty where not cached
    std::list<BlockNumber> recentlyUsed_;  // front: most recent
    std::size_t cachedBytes_ = 0;

    bool inTransaction_ = false;
    std::uint32_t blockCountAtBegin_ = 0;
    std::uint64_t fileSizeAtBegin_ = 0;
    std::uint32_t tableIdAtBegin_ = 0;
    std::uint32_t newTableId_ = 0;  // of a file made by Create, until block 0 holds it
    std::unique_ptr<Journal> journal_;
    std::vector<bool> journaled_;   // blocks of the running transaction whose original is saved
    std::vector<BlockNumber> dirty_;
    bool spilled_ = false;
    std::uint64_t blockReads_ = 0;
};

}  // namespace vantrel::storage
