#include "Journal.h"

#include "Checksum.h"
#include "Endian.h"
#include "StorageError.h"
#include "platform/SystemError.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace vantrel::storage {
namespace {

constexpr std::uint8_t kMagic[8] = {'V', 'T', 'J', 'R', 'N', 'L', '0', '1'};
constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kRecordHeaderSize = 8;
constexpr std::size_t kWriteBatch = 1u << 20;

struct JournalHeader {
    std::uint32_t blockSize = 0;
    std::uint32_t blockCount = 0;
    std::uint64_t fileSize = 0;
    std::uint32_t nonce = 0;
    std::uint32_t tableId = 0;
};

std::uint32_t RecordChecksum(std::uint32_t nonce, BlockNumber block, const std::uint8_t* data, std::size_t size) {
    std::uint8_t prefix[8];
    StoreU32(prefix, nonce);
    StoreU32(prefix + 4, block);
    return Crc32(data, size, Crc32(prefix, sizeof prefix));
}

std::optional<JournalHeader> ReadHeader(platform::RandomAccessFile& journal) {
    std::uint8_t bytes[kHeaderSize];
    if (journal.ReadAt(0, bytes) != kHeaderSize) return std::nullopt;
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return std::nullopt;
    if (LoadU32(bytes + 32) != Crc32(bytes, 32)) return std::nullopt;
    JournalHeader header{LoadU32(bytes + 8), LoadU32(bytes + 12), LoadU64(bytes + 16), LoadU32(bytes + 24), LoadU32(bytes + 28)};
    if (!IsValidBlockSize(header.blockSize)) return std::nullopt;
    return header;
}

// Writes every intact record back; a torn last record was never followed by a table write.
void Replay(platform::RandomAccessFile& journal, const JournalHeader& header, platform::RandomAccessFile& table) {
    std::vector<std::uint8_t> record(kRecordHeaderSize + header.blockSize);
    for (std::uint64_t offset = kHeaderSize;; offset += record.size()) {
        if (journal.ReadAt(offset, record) != record.size()) break;
        const BlockNumber block = LoadU32(record.data());
        const std::uint8_t* data = record.data() + kRecordHeaderSize;
        if (LoadU32(record.data() + 4) != RecordChecksum(header.nonce, block, data, header.blockSize)) break;
        if (block >= header.blockCount) break;
        table.WriteAt(static_cast<std::uint64_t>(block) * header.blockSize, {data, header.blockSize});
    }
    table.Truncate(header.fileSize);
    table.Sync();
}

// A journal is played only onto the table whose identity it records (the LSN of block 0, never
// 0; a table being created records the identity it is about to get), whatever its recorded size:
// a journal beside a table file that has since been replaced (a restored backup, an adopted
// folder), or one that somebody put there, must never change that file. A table file that is
// still empty has nothing a replay could change.
bool BelongsTo(const JournalHeader& header, platform::RandomAccessFile& table) {
    if (header.fileSize == 0 && table.Size() == 0) return true;
    std::uint8_t first[block::kHeaderSize];
    return header.tableId != 0 && table.ReadAt(0, first) == sizeof first && KindOfBlock(first) == BlockKind::FileHeader &&
           LoadU32(first + block::kLsn) == header.tableId;
}

// Created exclusively: an existing file or link in the journal's place is never written through.
std::unique_ptr<platform::RandomAccessFile> CreateJournalFile(const std::filesystem::path& path) {
    try {
        return platform::RandomAccessFile::Open(path, platform::FileAccess::ReadWrite, platform::FileCreation::CreateNew, false);
    } catch (const platform::SystemError& error) {
        std::error_code ignored;
        if (std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found)
            throw StorageError("The change was refused: " + Quoted(path) +
                               " already exists, and a journal is never written through another file or link.");
        throw;
    }
}

std::uint32_t FreshNonce() {
    // Unsigned arithmetic: the product wraps, where a signed one would overflow.
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<std::uint32_t>(ticks * 2654435761u);
}

}  // namespace

std::filesystem::path Journal::PathFor(const std::filesystem::path& table) {
    auto path = table;
    path += ".journal";
    return path;
}

Journal::Journal(const std::filesystem::path& table, std::uint32_t tableId, std::uint32_t blockSize,
                 std::uint32_t blockCount, std::uint64_t fileSize)
    : path_(PathFor(table)), blockSize_(blockSize), nonce_(FreshNonce()), end_(kHeaderSize) {
    if (tableId == 0) throw std::logic_error("Journal without the identity of its table");
    file_ = CreateJournalFile(path_);
    std::uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    StoreU32(header + 8, blockSize);
    StoreU32(header + 12, blockCount);
    StoreU64(header + 16, fileSize);
    StoreU32(header + 24, nonce_);
    StoreU32(header + 28, tableId);
    StoreU32(header + 32, Crc32(header, 32));
    file_->WriteAt(0, header);
    synced_ = false;
}

// Records gather in memory and go to the file a megabyte at a time (and before every flush).
void Journal::Record(BlockNumber block, const std::uint8_t* original) {
    const std::size_t at = pending_.size();
    pending_.resize(at + kRecordHeaderSize + blockSize_);
    std::uint8_t* record = pending_.data() + at;
    StoreU32(record, block);
    StoreU32(record + 4, RecordChecksum(nonce_, block, original, blockSize_));
    std::memcpy(record + kRecordHeaderSize, original, blockSize_);
    synced_ = false;
    if (pending_.size() >= kWriteBatch) WritePending();
}

void Journal::WritePending() {
    if (pending_.empty()) return;
    file_->WriteAt(end_, pending_);
    end_ += pending_.size();
    pending_.clear();
}

void Journal::Sync() {
    if (synced_) return;
    WritePending();
    file_->Sync();
    platform::SyncFolder(path_.parent_path());
    synced_ = true;
}

void Journal::Discard() {
    pending_.clear();
    file_.reset();
    std::error_code error;
    std::filesystem::remove(path_, error);
    if (error) throw StorageError("Unable to finish the change of " + path_.string() + ": " + error.message());
    platform::SyncFolder(path_.parent_path());
}

void Journal::RollBack(platform::RandomAccessFile& table) {
    WritePending();
    if (auto header = ReadHeader(*file_)) Replay(*file_, *header, table);
    Discard();
}

bool Journal::Recover(platform::RandomAccessFile& table) {
    const auto path = PathFor(table.path());
    if (!Exists(path)) return false;
    {
        auto journal = platform::RandomAccessFile::Open(path, platform::FileAccess::ReadOnly,
                                                        platform::FileCreation::OpenExisting, false);
        const auto header = ReadHeader(*journal);
        if (header && !BelongsTo(*header, table))
            throw StorageError(Quoted(path) + " does not belong to " + Quoted(table.path()) +
                               " (it records another table); it was left as it is. Move it away to open the table.");
        if (header) Replay(*journal, *header, table);
    }
    std::filesystem::remove(path);
    platform::SyncFolder(path.parent_path());
    return true;
}

bool Journal::Exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

}  // namespace vantrel::storage
