// Sorts fixed-size entries by their bytes (memcmp order) within a memory budget: entries beyond
// the budget are sorted in runs written to a scratch file and merged at the end.
#pragma once

#include "platform/RandomAccessFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel::storage {

class KeySorter {
public:
    KeySorter(std::size_t entrySize, std::size_t memoryBudget, std::filesystem::path scratch);
    ~KeySorter();
    KeySorter(const KeySorter&) = delete;
    KeySorter& operator=(const KeySorter&) = delete;

    void Add(const std::uint8_t* entry);
    // Hands every entry to `visit` in ascending order.
    void Finish(const std::function<void(const std::uint8_t*)>& visit);

private:
    struct Run {
        std::uint64_t offset;
        std::uint64_t count;
    };
    std::vector<std::uint32_t> SortedOrder() const;
    void WriteRun();
    void Merge(const std::function<void(const std::uint8_t*)>& visit);

    std::size_t entrySize_;
    std::size_t budgetEntries_;
    std::filesystem::path scratchPath_;
    std::unique_ptr<platform::RandomAccessFile> scratch_;
    std::vector<std::uint8_t> buffer_;
    std::vector<Run> runs_;
    std::uint64_t scratchEnd_ = 0;
    std::vector<std::uint8_t> last_;  // the entry added last
    bool hasLast_ = false;
    bool inOrder_ = true;  // every entry so far came after the one before it
};

}  // namespace vantrel::storage
