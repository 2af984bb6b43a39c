#include "BlockFile.h"

#include "storage/Endian.h"
#include "storage/Format.h"

#include <cstring>
#include <fstream>

namespace vantrel::repair {
namespace {

constexpr std::size_t kCacheLimitBytes = 20u << 20;

// The size to read a file with whose header names no valid block size: the one its
// Log2BlockSize names when that is valid, else the smallest.
std::uint32_t BlockSizeWhenInvalid(const std::filesystem::path& path) {
    std::uint8_t head[storage::header::kEnd] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const std::uint32_t log2 = storage::LoadU32(head + storage::header::kLog2BlockSize);
    if (log2 >= 12 && log2 <= 16) return 1u << log2;
    return storage::kMinBlockSize;
}

}  // namespace

BlockFile::BlockFile(const std::filesystem::path& path, bool readOnly) {
    storage::PagerOptions options;
    options.cacheLimitBytes = kCacheLimitBytes;
    options.readOnly = readOnly;
    options.blockSizeWhenInvalid = BlockSizeWhenInvalid(path);
    pager_ = storage::Pager::Open(path, options);
    log2BlockSize_ = storage::Log2OfBlockSize(pager_->blockSize());
}

std::vector<std::uint8_t> BlockFile::Read(BlockNumber block) {
    const storage::Page page = pager_->Read(block);
    Remember(block, page.data());
    return std::vector<std::uint8_t>(page.data(), page.data() + blockSize());
}

void BlockFile::Remember(BlockNumber block, const std::uint8_t* bytes) {
    if (signatures_.size() != blockCount()) signatures_.assign(blockCount(), 0);
    if (block < signatures_.size()) std::memcpy(&signatures_[block], bytes, 4);
}

std::optional<std::uint32_t> BlockFile::Signature(BlockNumber block) {
    if (block < signatures_.size() && signatures_[block] != 0) return signatures_[block];
    std::uint32_t signature = 0;
    if (!View(block, [&](const std::uint8_t* bytes) { std::memcpy(&signature, bytes, 4); })) return std::nullopt;
    return signature;
}

void BlockFile::BeginUpdate() {
    if (updateDepth_ == 0) pager_->Begin();
    ++updateDepth_;
}

void BlockFile::Write(BlockNumber block, const std::vector<std::uint8_t>& bytes) {
    storage::Page page = pager_->Write(block);
    std::memcpy(page.mutableData(), bytes.data(), blockSize());
    Remember(block, page.data());
}

void BlockFile::EndUpdate() {
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) pager_->Commit();
}

void BlockFile::AbandonUpdate() {
    updateDepth_ = 0;
    signatures_.clear();  // the blocks are as they were before the update
    pager_->Rollback();
}

}  // namespace vantrel::repair
