// The table engine as a benchmark store: one table file per table, the engine's own operations
// for copy (CreateTableLike + CopyRecords), range delete (DeleteRange) and pack (PackTable).
#pragma once

#include "Store.h"

#include "storage/Table.h"

#include <memory>

namespace vantrel::bench {

class EngineStore final : public Store {
public:
    explicit EngineStore(const StoreSettings& settings);

    void InsertTimes(const std::vector<TimeRecord>& records) override;
    ScanDigest ScanTimes(const std::optional<DayRange>& range) override;
    std::uint64_t CopyTimes() override;
    std::uint64_t DeleteTimes(DayRange range) override;
    void PackTimes() override;
    std::uint64_t TimesCount() override;
    std::uint64_t TimesFileBytes() override;

    void InsertPictures(const BlobSet& blobs) override;
    BlobDigest ReadPictures() override;
    std::uint64_t PicturesFileBytes() override;

private:
    storage::TableOptions TableOptions() const;

    StoreSettings settings_;
    std::unique_ptr<storage::Table> times_;
    std::unique_ptr<storage::Table> pictures_;
};

// The product's "times" table: Id (unique index "Id"), Employee, In/Out Date and Time, Hours,
// Note; index "Date" on "In Date" with duplicates.
storage::Dictionary TimesDictionary(std::uint32_t blockSize);

// Writes `record` into `buffer` (laid out by TimesDictionary).
void FillTimesRecord(storage::RecordBuffer& buffer, const TimeRecord& record);
// Reads every field of a "times" record into the digest.
void AddToDigest(ScanDigest& digest, const storage::RecordBuffer& record);

}  // namespace vantrel::bench
