#include "BlockFile.h"

#include "storage/Endian.h"
#include "storage/Format.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace vantrel::repair {
namespace {

constexpr std::size_t kCacheLimitBytes = 20u << 20;
// Large enough that a walk over the file costs few system calls, small beside the cache.
constexpr std::size_t kRunBytes = 256u << 10;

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
    const std::uint8_t* bytes = InRun(block);
    if (bytes == nullptr && lastRead_ != kNoBlock && block == lastRead_ + 1) bytes = ReadRun(block);
    lastRead_ = block;
    if (bytes != nullptr) return std::vector<std::uint8_t>(bytes, bytes + blockSize());
    const storage::Page page = pager_->Read(block);
    Remember(block, page.data());
    return std::vector<std::uint8_t>(page.data(), page.data() + blockSize());
}

const std::uint8_t* BlockFile::ReadRun(BlockNumber first) {
    runCount_ = CopyRun(first, run_);
    runFirst_ = first;
    return runCount_ != 0 ? run_.data() : nullptr;
}

std::uint32_t BlockFile::CopyRun(BlockNumber first, std::vector<std::uint8_t>& into) {
    if (first >= blockCount()) return 0;
    const auto count = static_cast<std::uint32_t>(
        std::min<std::size_t>(std::max<std::size_t>(kRunBytes / blockSize(), 1), blockCount() - first));
    into.resize(static_cast<std::size_t>(count) * blockSize());
    try {
        pager_->CopyBlocks(first, count, into.data());
    } catch (const std::runtime_error&) {
        return 0;  // a block of the run is damaged or unreadable: each is read on its own
    }
    for (std::uint32_t i = 0; i < count; ++i) Remember(first + i, into.data() + static_cast<std::size_t>(i) * blockSize());
    return count;
}

void BlockFile::Remember(BlockNumber block, const std::uint8_t* bytes) {
    if (signatures_.size() != blockCount()) signatures_.assign(blockCount(), std::nullopt);
    std::uint32_t signature = 0;
    std::memcpy(&signature, bytes, 4);
    if (block < signatures_.size()) signatures_[block] = signature;
}

// The references a check follows mostly point at blocks that lie together (an index page's
// children, a leaf's data blocks), so one read learns the signatures of the run that starts at
// the block, and the blocks stay out of the cache.
std::optional<std::uint32_t> BlockFile::SignatureRead(BlockNumber block) {
    std::uint32_t signature = 0;
    if (block >= blockCount()) return std::nullopt;
    if (CopyRun(block, lookup_) != 0) {
        std::memcpy(&signature, lookup_.data(), 4);
        return signature;
    }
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
    if (std::uint8_t* inRun = InRun(block)) std::memcpy(inRun, bytes.data(), blockSize());
}

void BlockFile::EndUpdate() {
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) pager_->Commit();
}

void BlockFile::AbandonUpdate() {
    updateDepth_ = 0;
    // The blocks are as they were before the update.
    signatures_.clear();
    runCount_ = 0;
    pager_->Rollback();
}

}  // namespace vantrel::repair
