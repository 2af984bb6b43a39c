// Many rows in little memory: each row's values packed one after the other into one buffer (a
// tag byte, then 8 bytes for a number or a length and the bytes of a text), for the viewer's
// "load all records", where a million rows of variants would take hundreds of megabytes.
#pragma once

#include "dbserver/engine/EngineTypes.h"

#include <cstdint>
#include <vector>

namespace vantrel::monitor {

class PackedRows {
public:
    void Append(const db::Row& row);
    db::Row Get(std::size_t index) const;
    std::size_t size() const { return offsets_.size(); }
    std::size_t bytes() const { return buffer_.capacity() + offsets_.capacity() * sizeof(std::uint64_t); }
    void Clear();

private:
    std::vector<char> buffer_;
    std::vector<std::uint64_t> offsets_;
};

}  // namespace vantrel::monitor
