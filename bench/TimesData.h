// Synthetic work for the table benchmark: punches of the product's "times" table and picture
// BLOBs, made the same way for every store, with digests that let a run check that each store
// read back exactly what was written.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace vantrel::bench {

struct TimeRecord {
    std::int32_t id = 0;
    std::int32_t employee = 0;
    std::int32_t inDate = 0;  // day number
    std::int32_t inTimeMs = 0;
    std::int32_t outDate = 0;
    std::int32_t outTimeMs = 0;
    double hours = 0;
    std::string note;
};

// The punches span five years of day numbers from kFirstDay.
inline constexpr std::int32_t kFirstDay = 738000;
inline constexpr std::int32_t kYears = 5;
inline constexpr std::int32_t kDays = kYears * 365 + 1;

struct DayRange {
    std::int32_t first;
    std::int32_t last;  // inclusive
};
// Year `n` (0 .. kYears-1) of the span.
DayRange YearOfSpan(int n);

enum class InsertOrder { Time, Random };

// Punch `i` of `count`: ids 1..count, dates spread evenly over the span in id order. The same
// (i, count) always gives the same punch, so a child process can stream them.
TimeRecord MakeTimeRecord(std::size_t i, std::size_t count);
std::vector<TimeRecord> MakeTimeRecords(std::size_t count, InsertOrder order);

// What a scan read: the count, an order-independent sum of per-record hashes, and whether the
// "In Date" values came in index order.
struct ScanDigest {
    std::uint64_t count = 0;
    std::uint64_t hash = 0;
    bool ordered = true;
    std::int64_t lastDate = std::numeric_limits<std::int64_t>::min();

    void Add(std::int64_t id, std::int64_t employee, std::int64_t inDate, std::int64_t inTimeMs, std::int64_t outDate,
             std::int64_t outTimeMs, double hours, std::size_t noteBytes);
    void Add(const TimeRecord& record);
    bool Matches(const ScanDigest& other) const { return count == other.count && hash == other.hash && ordered && other.ordered; }
};

// Digest of the punches of `records` within `range` (all of them without one).
ScanDigest ExpectedDigest(const std::vector<TimeRecord>& records, const DayRange* range);
std::uint64_t CountWithin(const std::vector<TimeRecord>& records, DayRange range);

// Picture BLOBs: item i has id i+1 and a size in [minBytes, maxBytes]; its bytes are a slice of
// one random pool, so that no store pays for making them.
class BlobSet {
public:
    BlobSet(std::size_t count, std::uint32_t minBytes, std::uint32_t maxBytes);
    std::size_t size() const { return slices_.size(); }
    std::span<const std::uint8_t> item(std::size_t i) const { return {pool_.data() + slices_[i].offset, slices_[i].size}; }
    std::uint64_t totalBytes() const { return totalBytes_; }

private:
    struct Slice {
        std::size_t offset;
        std::uint32_t size;
    };
    std::vector<std::uint8_t> pool_;
    std::vector<Slice> slices_;
    std::uint64_t totalBytes_ = 0;
};

struct BlobDigest {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t hash = 0;

    void Add(std::int64_t id, std::span<const std::uint8_t> contents);
    bool operator==(const BlobDigest&) const = default;
};

BlobDigest ExpectedDigest(const BlobSet& blobs);

}  // namespace vantrel::bench
