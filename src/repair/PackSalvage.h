// What a pack does with records it reads but cannot store as they are: a damaged BLOB is
// emptied and a required field that is null gets the empty value of its type, and the record
// is kept; a record the table still refuses (a key that a unique index already holds) is set
// aside. Either way one line per record goes to the side file beside the table, so nothing
// leaves the table silently. Used by one pack on one thread.
#pragma once

#include "storage/Dictionary.h"
#include "storage/Record.h"
#include "storage/Table.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::repair {

struct PackSalvage {
    std::uint64_t completed = 0;  // kept with a value completed or a BLOB emptied
    std::uint64_t setAside = 0;   // written to the side file only
    std::filesystem::path sideFile;
};

// "<table>.salvage.txt" beside the table file.
std::filesystem::path SalvageFilePath(const std::filesystem::path& table);

class SalvageLog {
public:
    explicit SalvageLog(const std::filesystem::path& table);

    // Notes "Kept, <what>: <record>" or "Set aside, <why>: <record>".
    void Kept(const std::string& what, const storage::RecordBuffer& record, const storage::BlobValues& blobs);
    void SetAside(const std::string& why, const storage::RecordBuffer& record, const storage::BlobValues& blobs);
    // Appends the lines noted to the side file (none: nothing is written). Raises
    // storage::StorageError when it cannot.
    void Save();
    const PackSalvage& totals() const { return totals_; }

private:
    PackSalvage totals_;
    std::vector<std::string> lines_;
};

// Gives every required field that is null the empty value of its type (0, empty text, false,
// an empty BLOB); the names of the fields it completed, "" when none.
std::string CompleteRequiredFields(storage::RecordBuffer& record, storage::BlobValues& blobs);

}  // namespace vantrel::repair
