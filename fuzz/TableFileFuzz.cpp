// libFuzzer target over whole table files: each input becomes a file that is read the way the
// server reads tables (self-check, open, every index walked both ways, every record and BLOB).
// A StorageError is the right answer to a damaged file; any other exception, a crash, a hang,
// a leak or a sanitizer report is a bug of the engine.
#include "FuzzInput.h"
#include "storage/Cursor.h"
#include "storage/SelfCheck.h"
#include "storage/StorageError.h"
#include "storage/Table.h"

#include <cstdint>
#include <memory>

namespace {

using namespace vantrel::storage;

// A damaged tree may hand out its pages again and again; the walk stops long before that
// could look like a hang.
constexpr int kMaxSteps = 4000;

void ReadRecord(Table& table, const Cursor& cursor) {
    try {
        const RecordBuffer record = cursor.Record();
        const Dictionary& dictionary = table.dictionary();
        for (std::size_t field = 0; field < dictionary.fieldCount(); ++field) {
            if (!IsBlobType(dictionary.field(field).type)) {
                (void)record.GetText(field);
            } else if (!record.IsNull(field)) {
                (void)table.BlobLength(cursor.ref(), field);
                (void)table.ReadBlob(cursor.ref(), field);
            }
        }
    } catch (const StorageError&) {
        // The walk goes on: one damaged record or BLOB must not hide the others.
    }
}

void Walk(Table& table, std::size_t index, bool forward) {
    try {
        Cursor cursor(table, index);
        bool found = forward ? cursor.First() : cursor.Last();
        for (int step = 0; found && step < kMaxSteps; ++step) {
            ReadRecord(table, cursor);
            found = forward ? cursor.Next() : cursor.Prev();
        }
    } catch (const StorageError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vantrel::fuzz::InputFile input;
    const std::filesystem::path& path = input.Write(data, size);
    (void)CheckTableFile(path);
    std::unique_ptr<Table> table;
    try {
        TableOptions options;
        options.readOnly = true;
        table = Table::Open(path, options);
    } catch (const StorageError&) {
        return 0;
    }
    for (std::size_t index = 0; index < table->dictionary().indexCount(); ++index) {
        Walk(*table, index, true);
        Walk(*table, index, false);
    }
    return 0;
}
