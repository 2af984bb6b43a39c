// Operations on whole tables: copying records between tables, deleting a range, creating a
// table from another's dictionary, and packing a table into a fresh file.
#pragma once

#include "Cursor.h"
#include "Table.h"

#include <filesystem>
#include <functional>

namespace vantrel::storage {

// Called with (position, total); total is 100 for a pack.
using ProgressHandler = std::function<void(std::uint64_t position, std::uint64_t total)>;

// Copies every record of `source` within its range into `target` (same fields in the same
// order), BLOBs included, in one transaction of the target. Returns the number copied.
std::uint64_t CopyRecords(Cursor& source, Table& target, const ProgressHandler& progress = {});

// Deletes every record within the cursor's range, in one transaction. Returns the number deleted.
std::uint64_t DeleteRange(Cursor& range, const ProgressHandler& progress = {});

// Creates an empty table at `path` with the dictionary of `source`, replacing a table there.
std::unique_ptr<Table> CreateTableLike(Table& source, const std::filesystem::path& path, const TableOptions& options = {});

struct PackOptions {
    std::uint32_t outputVersion = kDefaultOutputVersion;
    std::size_t cacheLimitBytes = 20u << 20;
    ProgressHandler progress;
};

// Rebuilds the table at `path` into a new file with every active record and BLOB and freshly
// built indexes, then puts the new file in place of the old one in one step. The table must
// not be open elsewhere. Raises StorageError for an output version outside 21000..21500.
void PackTable(const std::filesystem::path& path, const PackOptions& options = {});

}  // namespace vantrel::storage
