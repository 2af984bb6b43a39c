// The rollback journal of a table file, "<table>.journal" beside it. Before a transaction
// changes a block that existed when it began, the block's original bytes go to the journal;
// the journal reaches the disk before any changed block reaches the table; deleting the journal
// after the table is flushed is the commit point. A journal found when a table is opened means
// a commit did not finish: its blocks are written back and the table is cut to its old size,
// which restores the table as it was before that commit. The journal names the table by the
// identity stored in block 0, so that it is never played onto another file that has taken the
// table's place; it is created exclusively, never through an existing file or link.
// docs/table-format.md has the layout.
#pragma once

#include "Format.h"
#include "platform/RandomAccessFile.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace vantrel::storage {

class Journal {
public:
    static std::filesystem::path PathFor(const std::filesystem::path& table);

    // Starts a journal for a transaction on the table `tableId` (not 0) of `blockCount` blocks
    // (`fileSize` bytes). Raises StorageError when something already has the journal's name.
    Journal(const std::filesystem::path& table, std::uint32_t tableId, std::uint32_t blockSize, std::uint32_t blockCount,
            std::uint64_t fileSize);

    void Record(BlockNumber block, const std::uint8_t* original);
    void Sync();        // before any table block is written; cheap when nothing was added since
    void Discard();     // deletes the journal: the commit point, or the end of a rollback

    // Writes the journaled blocks back into `table` and cuts it to its old size.
    void RollBack(platform::RandomAccessFile& table);

    // Restores a table from a journal left by an unfinished commit; false when there is none.
    // A journal whose header never reached the disk is deleted without touching the table. One
    // that records another table's identity is left as it is, and StorageError says so.
    static bool Recover(platform::RandomAccessFile& table);
    // Whether anything (a file, a link, even a dangling one) has the journal's name.
    static bool Exists(const std::filesystem::path& journal);

private:
    void WritePending();

    std::filesystem::path path_;
    std::unique_ptr<platform::RandomAccessFile> file_;
    std::uint32_t blockSize_;
    std::uint32_t nonce_;
    std::uint64_t end_;
    std::vector<std::uint8_t> pending_;  // records not yet written to the file
    bool synced_ = true;
};

}  // namespace vantrel::storage
