// The pack of a format-2 table: every active record of every data block, with its BLOBs, goes
// into a new file of the output version, written by the table engine with freshly built
// indexes; the new file then takes the old one's place in one step. The records are taken from
// the data blocks, not from an index: a pack is what repairs damaged indexes.
#include "ffv2file.h"

#include "platform/RandomAccessFile.h"
#include "storage/BlobStore.h"
#include "storage/Journal.h"
#include "storage/StorageError.h"
#include "storage/Table.h"

namespace vantrel::repair {
namespace {

// Reading BLOBs never takes a block; a pack's source is never changed.
class NoAllocation : public storage::BlockAllocator {
public:
    storage::Page Allocate() override { throw std::logic_error("The table being packed is not changed."); }
    void Free(BlockNumber) override { throw std::logic_error("The table being packed is not changed."); }
};

constexpr std::size_t kTargetCacheBytes = 10u << 20;

}  // namespace

void Tffv2FileInterface::RebuildInto(const std::filesystem::path& packed) {
    const storage::Dictionary& dictionary = *dictionary_;
    storage::TableOptions options;
    options.cacheLimitBytes = kTargetCacheBytes;
    auto target = storage::Table::Create(packed, dictionary, file_->blockSize(), static_cast<std::uint32_t>(outputVersion_), options);
    NoAllocation noAllocation;
    storage::BlobStore blobs(file_->pager(), noAllocation);
    const std::uint32_t slotSize = dictionary.slotSize();
    const auto slotsPerBlock = static_cast<std::uint32_t>((file_->blockSize() - storage::data::kSlots) / slotSize);
    const std::uint32_t blocks = file_->blockCount();
    std::uint64_t lastPercent = 0;
    if (onPackProgress_) onPackProgress_(0, 100);
    target->BeginTransaction();
    target->BeginBulkLoad();
    for (BlockNumber block = 1; block < blocks; ++block) {
        const std::vector<std::uint8_t> bytes = file_->Read(block);
        if (storage::KindOfBlock(bytes.data()) != TffBlockType::Data) continue;
        for (std::uint32_t i = 0; i < slotsPerBlock; ++i) {
            const std::uint8_t* slot = bytes.data() + storage::data::kSlots + std::size_t{i} * slotSize;
            if (*slot == storage::data::kDeletedSlot) continue;
            storage::RecordBuffer record(target->dictionary(), slot + 1);
            storage::BlobValues blobValues;
            for (std::size_t field = 0; field < dictionary.fieldCount(); ++field)
                if (storage::IsBlobType(dictionary.field(field).type) && !record.IsNull(field))
                    blobValues[field] = blobs.Read(record.GetBlobRef(field));
            target->Insert(record, blobValues, storage::UniqueKeys::Trusted);
        }
        const std::uint64_t percent = std::uint64_t{block} * 100 / blocks;
        if (onPackProgress_ && percent != lastPercent) onPackProgress_(lastPercent = percent, 100);
    }
    target->FinishBulkLoad();
    target->SetLastAutoIncValue(static_cast<std::int32_t>(fileHeader_->LastAutoincValue()));
    target->Commit();
}

void Tffv2FileInterface::Pack() {
    if (!file_) throw std::logic_error("No table file is open.");
    const std::filesystem::path path = file_->path();
    std::filesystem::path packed = path;
    packed += ".pack";
    std::error_code ignored;
    try {
        std::filesystem::remove(packed, ignored);
        RebuildInto(packed);
        Close();
        platform::ReplaceFile(packed, path);
        platform::SyncFolder(path.parent_path());
        if (onPackProgress_) onPackProgress_(100, 100);
    } catch (const std::exception& error) {
        std::filesystem::remove(packed, ignored);
        std::filesystem::remove(storage::Journal::PathFor(packed), ignored);
        ReportPackFailure(error.what());
    }
    try {
        Open(path);
    } catch (const std::exception& error) {
        ReportPackFailure(error.what());
    }
}

void Tffv2FileInterface::ReportPackFailure(const std::string& message) {
    if (onReportError_) onReportError_(nullptr, err::PackFailed, ErrorText(err::PackFailed, {message}));
}

}  // namespace vantrel::repair
