// table_dump TABLE...: prints every record of each table, in the order of the data blocks, as
// the bytes of the record and of each of its BLOBs in hexadecimal, under the table's file name
// and record count. Built for Linux and for Windows, so a test compares what the two systems
// read from one file.
#include "platform/Utf8Paths.h"
#include "storage/Cursor.h"
#include "storage/Table.h"

#include <cstdio>
#include <exception>
#include <string>

using namespace vantrel;

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

void Dump(const std::filesystem::path& path) {
    storage::TableOptions options;
    options.readOnly = true;
    auto table = storage::Table::Open(path, options);
    const storage::Dictionary& dictionary = table->dictionary();
    std::printf("table %s: %u records\n", platform::Utf8FromPath(path.filename()).c_str(), table->recordCount());
    storage::Cursor all(*table, 0);
    for (bool found = all.First(); found; found = all.Next()) {
        const storage::RecordBuffer record = all.Record();
        std::string line = Hex(record.bytes());
        for (std::size_t field = 0; field < dictionary.fieldCount(); ++field)
            if (storage::IsBlobType(dictionary.field(field).type) && !record.IsNull(field))
                line += " " + dictionary.field(field).name + "=" + Hex(table->ReadBlob(all.ref(), field));
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> tables = platform::ProgramArguments(argc, argv);
    if (tables.empty()) {
        std::fprintf(stderr, "usage: table_dump TABLE...\n");
        return 2;
    }
    try {
        for (const std::string& table : tables) Dump(platform::PathFromUtf8(table));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "table_dump: %s\n", error.what());
        return 1;
    }
    return 0;
}
