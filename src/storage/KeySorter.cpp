#include "KeySorter.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace vantrel::storage {
namespace {

constexpr std::size_t kMaxReadAhead = 64 * 1024;

// Streams one sorted run back from the scratch file.
class RunReader {
public:
    RunReader(platform::RandomAccessFile& file, std::uint64_t offset, std::uint64_t count, std::size_t entrySize,
              std::size_t entriesPerRead)
        : file_(file), offset_(offset), remaining_(count), entrySize_(entrySize), entriesPerRead_(entriesPerRead) {}

    const std::uint8_t* current() const { return buffer_.data() + position_; }
    bool Advance() {
        if (remaining_ == 0) return false;
        position_ += entrySize_;
        if (position_ >= buffer_.size()) Refill();
        --remaining_;
        return true;
    }
    bool Start() {
        position_ = 0;
        Refill();
        if (remaining_ == 0) return false;
        --remaining_;
        return true;
    }

private:
    void Refill() {
        const std::uint64_t entries = std::min<std::uint64_t>(remaining_, entriesPerRead_);
        buffer_.resize(static_cast<std::size_t>(entries) * entrySize_);
        file_.ReadAt(offset_, buffer_);
        offset_ += buffer_.size();
        position_ = 0;
    }

    platform::RandomAccessFile& file_;
    std::uint64_t offset_;
    std::uint64_t remaining_;
    std::size_t entrySize_;
    std::size_t entriesPerRead_;
    std::vector<std::uint8_t> buffer_;
    std::size_t position_ = 0;
};

}  // namespace

// Per entry the budget holds its bytes and, while a run is sorted, its prefix item (16 bytes) and
// its place in the order (4).
KeySorter::KeySorter(std::size_t entrySize, std::size_t memoryBudget, std::filesystem::path scratch)
    : entrySize_(entrySize), budgetEntries_(std::max<std::size_t>(memoryBudget / (entrySize + 20), 1024)),
      scratchPath_(std::move(scratch)), last_(entrySize) {}

KeySorter::~KeySorter() {
    scratch_.reset();
    std::error_code ignored;
    if (!runs_.empty()) std::filesystem::remove(scratchPath_, ignored);
}

// Keys usually arrive in order (a copy or pack of a table whose records were added in key
// order); noticing that as they come spares the sort and the merge.
void KeySorter::Add(const std::uint8_t* entry) {
    if (inOrder_ && hasLast_ && std::memcmp(last_.data(), entry, entrySize_) > 0) inOrder_ = false;
    std::memcpy(last_.data(), entry, entrySize_);
    hasLast_ = true;
    buffer_.insert(buffer_.end(), entry, entry + entrySize_);
    if (buffer_.size() / entrySize_ >= budgetEntries_) WriteRun();
}

namespace {

// The first eight bytes of an entry as a number whose order is their memcmp order.
std::uint64_t OrderPrefix(const std::uint8_t* entry, std::size_t size) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < size ? entry[i] : 0);
    return prefix;
}

}  // namespace

// Sorted by a number made of each entry's first bytes, so that most comparisons are one integer
// comparison; only entries whose first eight bytes are equal are compared further.
std::vector<std::uint32_t> KeySorter::SortedOrder() const {
    const std::size_t count = buffer_.size() / entrySize_;
    std::vector<std::uint32_t> order(count);
    if (inOrder_) {
        for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
        return order;
    }
    struct Item {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Item> items(count);
    for (std::uint32_t i = 0; i < count; ++i) items[i] = {OrderPrefix(buffer_.data() + std::size_t{i} * entrySize_, entrySize_), i};
    const std::size_t rest = entrySize_ > 8 ? entrySize_ - 8 : 0;
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return rest != 0 && std::memcmp(buffer_.data() + std::size_t{a.index} * entrySize_ + 8,
                                        buffer_.data() + std::size_t{b.index} * entrySize_ + 8, rest) < 0;
    });
    for (std::size_t i = 0; i < count; ++i) order[i] = items[i].index;
    return order;
}

void KeySorter::WriteRun() {
    if (!scratch_) {
        // A file or link left with the scratch file's name goes (unlinking never follows a link);
        // the new file is created exclusively, so nothing else is ever written through the name.
        std::error_code ignored;
        std::filesystem::remove(scratchPath_, ignored);
        scratch_ = platform::RandomAccessFile::Open(scratchPath_, platform::FileAccess::ReadWrite,
                                                    platform::FileCreation::CreateNew, false);
    }
    // Written through a small buffer, so that a run costs no second copy of the entries.
    const std::uint64_t start = scratchEnd_;
    std::vector<std::uint8_t> chunk;
    chunk.reserve(kMaxReadAhead);
    for (std::uint32_t i : SortedOrder()) {
        const std::uint8_t* entry = buffer_.data() + std::size_t{i} * entrySize_;
        chunk.insert(chunk.end(), entry, entry + entrySize_);
        if (chunk.size() + entrySize_ > kMaxReadAhead) {
            scratch_->WriteAt(scratchEnd_, chunk);
            scratchEnd_ += chunk.size();
            chunk.clear();
        }
    }
    scratch_->WriteAt(scratchEnd_, chunk);
    scratchEnd_ += chunk.size();
    runs_.push_back({start, buffer_.size() / entrySize_});
    buffer_.clear();
}

void KeySorter::Finish(const std::function<void(const std::uint8_t*)>& visit) {
    if (runs_.empty()) {
        for (std::uint32_t i : SortedOrder()) visit(buffer_.data() + std::size_t{i} * entrySize_);
        buffer_.clear();
        return;
    }
    if (!buffer_.empty()) WriteRun();
    Merge(visit);
}

void KeySorter::Merge(const std::function<void(const std::uint8_t*)>& visit) {
    // The runs share the memory budget for their read-ahead.
    const std::size_t readAhead = std::clamp<std::size_t>(budgetEntries_ * entrySize_ / runs_.size(), entrySize_, kMaxReadAhead);
    if (inOrder_) {
        // Every run follows the one before it: they are read back one after the other.
        for (const Run& run : runs_) {
            RunReader reader(*scratch_, run.offset, run.count, entrySize_, readAhead / entrySize_);
            for (bool more = reader.Start(); more; more = reader.Advance()) visit(reader.current());
        }
        return;
    }
    std::vector<RunReader> readers;
    readers.reserve(runs_.size());
    for (const Run& run : runs_) readers.emplace_back(*scratch_, run.offset, run.count, entrySize_, readAhead / entrySize_);
    auto later = [&](std::size_t a, std::size_t b) {
        return std::memcmp(readers[a].current(), readers[b].current(), entrySize_) > 0;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> next(later);
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i].Start()) next.push(i);
    while (!next.empty()) {
        const std::size_t i = next.top();
        next.pop();
        visit(readers[i].current());
        if (readers[i].Advance()) next.push(i);
    }
}

}  // namespace vantrel::storage
