// One store under test (the table engine or SQLite): the same operations on a "times" table and
// a "pictures" table with BLOBs, each change in one transaction. The constructor makes both
// tables empty, so that the timed operations do only the work they name.
#pragma once

#include "TimesData.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::bench {

struct StoreSettings {
    std::filesystem::path folder;  // the store's own files go here
    std::uint32_t blockSize = 4096;
    std::size_t cacheBytes = 20u << 20;
};

class Store {
public:
    virtual ~Store() = default;

    virtual void InsertTimes(const std::vector<TimeRecord>& records) = 0;
    // In order of the "In Date" index, every field read; all records without a range.
    virtual ScanDigest ScanTimes(const std::optional<DayRange>& range) = 0;
    // Into a new table of the same shape; returns the number copied.
    virtual std::uint64_t CopyTimes() = 0;
    virtual std::uint64_t DeleteTimes(DayRange range) = 0;
    virtual void PackTimes() = 0;
    virtual std::uint64_t TimesCount() = 0;
    virtual std::uint64_t TimesFileBytes() = 0;

    virtual void InsertPictures(const BlobSet& blobs) = 0;
    // In order of the unique "Id" index, every BLOB read whole.
    virtual BlobDigest ReadPictures() = 0;
    virtual std::uint64_t PicturesFileBytes() = 0;
};

// Size of a file, 0 when it is absent.
inline std::uint64_t FileBytes(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace vantrel::bench
