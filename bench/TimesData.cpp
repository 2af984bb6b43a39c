/*
 * Makes repeatable test data and the digests that show whether a store read it back correctly.
 * Records are derived from their index and BLOBs from a fixed seed, so the same settings give the
 * same data. The Add methods reduce each row to a hash and sum the hashes, and the ExpectedDigest
 * functions do the same from memory for comparison with a store's scan.
 */
#include "TimesData.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vantrel::bench {
namespace {

// Spreads a small change of input over all 64 bits, so neighbouring indexes give unrelated values.
// The unsigned arithmetic wraps around by design.
std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Draws from a stream seeded by one punch number.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : state_(SplitMix(seed)) {}
    // Gives 0 to limit - 1; the limit must not be 0. Each call moves the stream on, so adding or
    // reordering draws changes the fields drawn afterwards.
    std::uint32_t Below(std::uint32_t limit) {
        state_ = SplitMix(state_);
        return static_cast<std::uint32_t>(state_ % limit);
    }

private:
    std::uint64_t state_;
};

constexpr std::int32_t kDayMs = 86'400'000;
constexpr const char kNoteWords[] =
    "forgot to punch out; shift swap with a colleague; late bus; doctor visit; training day on site; "
    "overtime approved by manager; inventory count; power cut at the clock; ";

std::string MakeNote(Draws& draws) {
    // About three notes in four are empty. The others are 5 to 40 characters long.
    if (draws.Below(4) != 0) return {};
    const std::size_t length = 5 + draws.Below(36);
    // sizeof counts the closing zero, hence the - 1. The start stays below text length minus note
    // length, so the slice ends inside the text.
    const std::size_t start = draws.Below(static_cast<std::uint32_t>(sizeof kNoteWords - 1 - length));
    return std::string(kNoteWords + start, length);
}

}  // namespace

DayRange YearOfSpan(int n) {
    // Both ends are included: n = 2 covers days 730 to 1094 after the first day.
    const std::int32_t first = kFirstDay + 365 * n;
    return {first, first + 364};
}

TimeRecord MakeTimeRecord(std::size_t i, std::size_t count) {
    Draws draws(i);
    TimeRecord record;
    record.id = static_cast<std::int32_t>(i + 1);
    record.employee = static_cast<std::int32_t>(1 + draws.Below(500));
    // Multiplying before dividing spreads the records evenly over the days, and the date never
    // falls as the index grows.
    record.inDate = kFirstDay + static_cast<std::int32_t>(i * static_cast<std::size_t>(kDays) / count);
    record.inTimeMs = static_cast<std::int32_t>((6 * 3600 + draws.Below(12 * 3600)) * 1000);
    const std::int32_t minutes = static_cast<std::int32_t>(30 + draws.Below(10 * 60));
    record.hours = minutes / 60.0;
    const std::int32_t out = record.inTimeMs + minutes * 60'000;
    // A shift may pass midnight. In at 17:59:59 for 629 minutes gives 64799000 + 37740000 =
    // 102539000 ms, which is one day later at 04:28:59.
    record.outDate = record.inDate + out / kDayMs;
    record.outTimeMs = out % kDayMs;
    record.note = MakeNote(draws);
    return record;
}

std::vector<TimeRecord> MakeTimeRecords(std::size_t count, InsertOrder order) {
    std::vector<TimeRecord> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) records.push_back(MakeTimeRecord(i, count));
    // The fixed seed gives the same shuffled order each time. Ids were assigned before, so they
    // still follow the dates.
    if (order == InsertOrder::Random) std::shuffle(records.begin(), records.end(), std::mt19937_64(42));
    return records;
}

// Fields are chained, so swapping two values changes the hash, while the sum over rows does not
// depend on row order. Order is tracked apart, and equal dates count as ordered. Hours are rounded
// to thousandths, and of the note only the length counts.
void ScanDigest::Add(std::int64_t id, std::int64_t employee, std::int64_t inDate, std::int64_t inTimeMs,
                     std::int64_t outDate, std::int64_t outTimeMs, double hours, std::size_t noteBytes) {
    const auto milliHours = static_cast<std::int64_t>(std::llround(hours * 1000));
    std::uint64_t h = 0;
    for (const std::int64_t value :
         {id, employee, inDate, inTimeMs, outDate, outTimeMs, milliHours, static_cast<std::int64_t>(noteBytes)})
        h = SplitMix(h ^ static_cast<std::uint64_t>(value));
    hash += h;
    ++count;
    if (inDate < lastDate) ordered = false;
    lastDate = inDate;
}

void ScanDigest::Add(const TimeRecord& r) {
    Add(r.id, r.employee, r.inDate, r.inTimeMs, r.outDate, r.outTimeMs, r.hours, r.note.size());
}

ScanDigest ExpectedDigest(const std::vector<TimeRecord>& records, const DayRange* range) {
    ScanDigest digest;
    for (const auto& record : records)
        if (range == nullptr || (record.inDate >= range->first && record.inDate <= range->last)) digest.Add(record);
    digest.ordered = true;  // the stores give index order; the list itself may be shuffled
    return digest;
}

std::uint64_t CountWithin(const std::vector<TimeRecord>& records, DayRange range) {
    return static_cast<std::uint64_t>(std::count_if(records.begin(), records.end(), [&](const TimeRecord& r) {
        return r.inDate >= range.first && r.inDate <= range.last;
    }));
}

// BLOBs are overlapping slices of one random pool, which keeps memory small. With a maximum of
// 1000 bytes the pool has 4000 and offsets reach 3000, so the longest slice still fits. The
// minimum must not exceed the maximum.
BlobSet::BlobSet(std::size_t count, std::uint32_t minBytes, std::uint32_t maxBytes) {
    std::mt19937_64 random(7);
    pool_.resize(std::size_t{maxBytes} * 4);
    for (auto& byte : pool_) byte = static_cast<std::uint8_t>(random());
    std::uniform_int_distribution<std::uint32_t> sizes(minBytes, maxBytes);
    std::uniform_int_distribution<std::size_t> offsets(0, pool_.size() - maxBytes);
    slices_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        slices_.push_back({offsets(random), sizes(random)});
        totalBytes_ += slices_.back().size;
    }
}

void BlobDigest::Add(std::int64_t id, std::span<const std::uint8_t> contents) {
    std::uint64_t h = SplitMix(static_cast<std::uint64_t>(id) ^ (contents.size() << 32));
    // Samples the first, middle and last byte; the length is already in the hash. An empty BLOB is
    // skipped because its size - 1 would wrap around.
    if (!contents.empty())
        for (const std::size_t at : {std::size_t{0}, contents.size() / 2, contents.size() - 1})
            h = SplitMix(h ^ contents[at]);
    hash += h;
    bytes += contents.size();
    ++count;
}

BlobDigest ExpectedDigest(const BlobSet& blobs) {
    BlobDigest digest;
    for (std::size_t i = 0; i < blobs.size(); ++i) digest.Add(static_cast<std::int64_t>(i + 1), blobs.item(i));
    return digest;
}

}  // namespace vantrel::bench
