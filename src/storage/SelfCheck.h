// A structural check of a table file: walks every block, chain, count and reference that the
// format defines and that the engine keeps true, and lists what it finds wrong. The engine's
// own files always pass; tests run it after every kind of change.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::storage {

struct SelfCheckReport {
    std::vector<std::string> problems;
    std::uint64_t records = 0;
    std::uint64_t blobs = 0;
    bool sound() const { return problems.empty(); }
};

// Never raises: a file that cannot be read at all gives one problem saying why.
SelfCheckReport CheckTableFile(const std::filesystem::path& path);

}  // namespace vantrel::storage
