// libFuzzer target over changes to damaged table files: each input becomes a file that is opened
// for writing and changed the way the server changes tables (deletes through every index, an
// insert and an update with BLOBs, a transaction rolled back). Changing a damaged table may fail
// with a StorageError; it must never write outside a block or leave the engine in a state that
// crashes, leaks or trips a sanitizer.
#include "FuzzInput.h"
#include "storage/Cursor.h"
#include "storage/StorageError.h"
#include "storage/Table.h"

#include <cstdint>
#include <memory>

namespace {

using namespace vantrel::storage;

// More than one full content segment even in 4096-byte blocks, so a BLOB needs a block of its own.
const std::vector<std::uint8_t> kBlob(5000, 0x5A);

// A record every field of which has a value when the field takes it (AutoInc fields are numbered).
RecordBuffer NewRecord(const Dictionary& dictionary, BlobValues& blobs) {
    RecordBuffer record(dictionary);
    for (std::size_t field = 0; field < dictionary.fieldCount(); ++field) {
        const FieldType type = dictionary.field(field).type;
        if (IsBlobType(type)) {
            blobs[field] = kBlob;
            continue;
        }
        try {
            if (type == FieldType::Text) record.Set(field, std::string("f"));
            else if (type != FieldType::AutoInc) record.Set(field, std::int64_t{1});
        } catch (const StorageError&) {
        }
    }
    return record;
}

template <typename Change>
void Try(Change change) {
    try {
        change();
    } catch (const StorageError&) {
        // A damaged table may refuse a change; the next one is tried all the same.
    }
}

void DeleteFirstOfEachIndex(Table& table) {
    for (std::size_t index = 0; index < table.dictionary().indexCount(); ++index)
        Try([&] {
            Cursor cursor(table, index);
            if (cursor.First()) table.Delete(cursor.ref());
        });
}

void InsertAndUpdate(Table& table) {
    Try([&] {
        BlobValues blobs;
        RecordBuffer record = NewRecord(table.dictionary(), blobs);
        table.Insert(record, blobs);
    });
    Try([&] {
        Cursor cursor(table, 0);
        if (!cursor.Last()) return;
        BlobValues blobs;
        RecordBuffer record = NewRecord(table.dictionary(), blobs);
        table.Update(cursor.ref(), record, blobs);
    });
}

void DeleteAndRollBack(Table& table) {
    Try([&] {
        table.BeginTransaction();
        try {
            Cursor cursor(table, 0);
            if (cursor.Last()) table.Delete(cursor.ref());
        } catch (const StorageError&) {
        }
        table.Rollback();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vantrel::fuzz::InputFile input;
    const std::filesystem::path& path = input.Write(data, size);
    std::unique_ptr<Table> table;
    try {
        table = Table::Open(path);
    } catch (const StorageError&) {
        return 0;
    }
    DeleteFirstOfEachIndex(*table);
    InsertAndUpdate(*table);
    DeleteAndRollBack(*table);
    return 0;
}
