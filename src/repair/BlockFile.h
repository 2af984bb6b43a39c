// The open table file as the block objects see it: copies of blocks read through the table
// engine's block cache, a look at a block without copying it, and updates that write changed
// blocks back in one transaction of the cache when the outermost update ends. Blocks read in
// order of their numbers come from runs read with one read each and kept out of the cache: a
// check of every block reads the file once, in few system calls. Owned by the file interface
// while a file is open; single-threaded.
#pragma once

#include "storage/Pager.h"
#include "storage/StorageError.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::repair {

using storage::BlockNumber;
using storage::kNoBlock;
using storage::RefNum;

class BlockFile {
public:
    // Opens the table file for reading and writing, or for reading only when `readOnly`. A block
    // 0 whose block size is damaged is read with the size its Log2BlockSize names, or 4096.
    BlockFile(const std::filesystem::path& path, bool readOnly);

    const std::filesystem::path& path() const { return pager_->path(); }
    bool readOnly() const { return pager_->readOnly(); }
    std::uint32_t blockSize() const { return pager_->blockSize(); }
    std::uint32_t log2BlockSize() const { return log2BlockSize_; }
    // The number of whole blocks in the file: the limit of every block reference.
    std::uint32_t blockCount() const { return pager_->blockCount(); }
    // The engine's block cache of the file, for the engine's own readers (BLOBs in a pack).
    storage::Pager& pager() { return *pager_; }

    // A copy of the block; raises storage::StorageError when it cannot be read.
    std::vector<std::uint8_t> Read(BlockNumber block);

    // Calls `look` with the block's bytes (blockSize() of them) and returns true, or returns
    // false when the block cannot be read. The bytes are valid during the call only.
    template <typename Look>
    bool View(BlockNumber block, Look&& look) {
        if (block >= blockCount()) return false;
        if (const std::uint8_t* bytes = InRun(block)) {
            look(bytes);
            return true;
        }
        try {
            const storage::Page page = pager_->Read(block);
            Remember(block, page.data());
            look(page.data());
            return true;
        } catch (const storage::StorageError&) {
            return false;
        }
    }

    // The signature (first four bytes) of a block, remembered from the last time the block was
    // read or written, so that the many checks of what a reference points at read no block
    // again; an unknown one is learnt with those of the run that starts at the block. nullopt
    // when the block cannot be read.
    std::optional<std::uint32_t> Signature(BlockNumber block) {
        if (block < signatures_.size() && signatures_[block]) return signatures_[block];
        return SignatureRead(block);
    }

    // Updates nest: the first BeginUpdate starts a transaction of the cache, the last EndUpdate
    // commits it. Write puts a block's new bytes into the running transaction.
    void BeginUpdate();
    void Write(BlockNumber block, const std::vector<std::uint8_t>& bytes);
    void EndUpdate();
    // After a failed update: drops every change of the transaction.
    void AbandonUpdate();

private:
    void Remember(BlockNumber block, const std::uint8_t* bytes);
    std::optional<std::uint32_t> SignatureRead(BlockNumber block);
    // The block's bytes in the current run, or nullptr.
    std::uint8_t* InRun(BlockNumber block) {
        if (block < runFirst_ || block - runFirst_ >= runCount_) return nullptr;
        return run_.data() + static_cast<std::size_t>(block - runFirst_) * blockSize();
    }
    // Reads the run that starts at `first`; nullptr when some block of it cannot be read, which
    // is then read, or found unreadable, on its own.
    const std::uint8_t* ReadRun(BlockNumber first);
    // Copies the run that starts at `first` into `into` and remembers its signatures; returns
    // its number of blocks, 0 when some block of it cannot be read (the system's errors too: the
    // failure belongs to the block that has it, which is then read on its own).
    std::uint32_t CopyRun(BlockNumber first, std::vector<std::uint8_t>& into);

    std::unique_ptr<storage::Pager> pager_;
    // Per block: its signature, once known.
    std::vector<std::optional<std::uint32_t>> signatures_;
    std::vector<std::uint8_t> run_;
    std::vector<std::uint8_t> lookup_;  // the last run read for its signatures only
    BlockNumber runFirst_ = 0;
    std::uint32_t runCount_ = 0;
    BlockNumber lastRead_ = kNoBlock;
    std::uint32_t log2BlockSize_ = 12;
    int updateDepth_ = 0;
};

}  // namespace vantrel::repair
