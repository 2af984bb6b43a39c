// The pack of a format-2 table: every active record of every data block, with its BLOBs, goes
// into a new file of the output version, written by the table engine with freshly built
// indexes; the new file then takes the old one's place in one step. The records are taken from
// the data blocks, not from an index: a pack is what repairs damaged indexes.
#include "ffv2file.h"

#include "PackSalvage.h"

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

// The record's BLOBs; one that cannot be read is left out, so its field becomes null, and named
// in the text returned ("" when every BLOB read).
std::string ReadBlobs(storage::BlobStore& store, const storage::RecordBuffer& record, storage::BlobValues& values) {
    const storage::Dictionary& dictionary = record.dictionary();
    std::string damaged;
    for (std::size_t field = 0; field < dictionary.fieldCount(); ++field) {
        if (!storage::IsBlobType(dictionary.field(field).type) || record.IsNull(field)) continue;
        try {
            values[field] = store.Read(record.GetBlobRef(field));
        } catch (const storage::StorageError& error) {
            damaged += (damaged.empty() ? "" : "; ") + ("the BLOB of " + dictionary.field(field).name + " could not be read (" +
                                                        error.what() + ") and is empty");
        }
    }
    return damaged;
}

void RemovePackedFile(const std::filesystem::path& packed) {
    std::error_code ignored;
    std::filesystem::remove(packed, ignored);
    std::filesystem::remove(storage::Journal::PathFor(packed), ignored);
}

}  // namespace

void Tffv2FileInterface::RebuildInto(const std::filesystem::path& packed, PackMode mode, SalvageLog& salvage) {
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
    if (mode == PackMode::Trusting) target->BeginBulkLoad();
    for (BlockNumber block = 1; block < blocks; ++block) {
        const std::vector<std::uint8_t> bytes = file_->Read(block);
        if (storage::KindOfBlock(bytes.data()) != TffBlockType::Data) continue;
        for (std::uint32_t i = 0; i < slotsPerBlock; ++i) {
            const std::uint8_t* slot = bytes.data() + storage::data::kSlots + std::size_t{i} * slotSize;
            if (*slot == storage::data::kDeletedSlot) continue;
            storage::RecordBuffer record(target->dictionary(), slot + 1);
            storage::BlobValues blobValues;
            std::string changes = ReadBlobs(blobs, record, blobValues);
            if (const std::string completed = CompleteRequiredFields(record, blobValues); !completed.empty())
                changes += (changes.empty() ? "" : "; ") + ("no value in " + completed + ", the empty value given");
            if (mode == PackMode::Trusting) {
                target->Insert(record, blobValues, storage::UniqueKeys::Trusted);
            } else {
                try {
                    target->Insert(record, blobValues, storage::UniqueKeys::Checked);
                } catch (const storage::KeyViolationError& clash) {
                    salvage.SetAside(std::string(clash.what()) + (changes.empty() ? "" : "; " + changes), record, blobValues);
                    continue;
                }
            }
            if (!changes.empty()) salvage.Kept(changes, record, blobValues);
        }
        const std::uint64_t percent = std::uint64_t{block} * 100 / blocks;
        if (onPackProgress_ && percent != lastPercent) onPackProgress_(lastPercent = percent, 100);
    }
    target->FinishBulkLoad();
    target->SetLastAutoIncValue(static_cast<std::int32_t>(fileHeader_->LastAutoincValue()));
    target->Commit();
}

// The bulk load trusts the records to hold no key twice; when one does, the pack starts again
// with every key checked, so that only the records that clash are set aside.
PackSalvage Tffv2FileInterface::Rebuild(const std::filesystem::path& packed) {
    SalvageLog trusting(file_->path());
    try {
        RebuildInto(packed, PackMode::Trusting, trusting);
        trusting.Save();
        return trusting.totals();
    } catch (const storage::KeyViolationError&) {
        RemovePackedFile(packed);
    }
    SalvageLog checking(file_->path());
    RebuildInto(packed, PackMode::Checking, checking);
    checking.Save();
    return checking.totals();
}

void Tffv2FileInterface::Pack() {
    if (!file_) throw std::logic_error("No table file is open.");
    const std::filesystem::path path = file_->path();
    std::filesystem::path packed = path;
    packed += ".pack";
    lastSalvage_ = {};
    try {
        RemovePackedFile(packed);
        // The side file is written before the table is replaced: a record set aside is never
        // only in memory.
        const PackSalvage salvage = Rebuild(packed);
        Close();
        platform::ReplaceFile(packed, path);
        platform::SyncFolder(path.parent_path());
        lastSalvage_ = salvage;
        if (onPackProgress_) onPackProgress_(100, 100);
    } catch (const std::exception& error) {
        RemovePackedFile(packed);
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
