// crash_writer TABLE: changes TABLE in a loop of transactions until it is killed. Transaction k
// inserts the records k*10 .. k*10+9 (every other one with a BLOB), deletes those of
// transaction k-3, and sets the counter record (id -1) to k, so the committed state follows from
// the counter alone. A tiny cache makes transactions spill blocks before they commit.
#include "StorageFixtures.h"
#include "storage/Cursor.h"
#include "storage/StorageError.h"
#include "storage/Table.h"
#include "platform/Utf8Paths.h"

#include <filesystem>
#include <iostream>

using namespace vantrel::storage;

namespace {

constexpr std::int64_t kCounterId = -1;

std::unique_ptr<Table> OpenOrCreate(const std::filesystem::path& path) {
    TableOptions options;
    options.cacheLimitBytes = 64 * 1024;
    if (std::filesystem::exists(path)) return Table::Open(path, options);
    auto table = Table::Create(path, vantrel::testing::PeopleDictionary(), 4096, kDefaultOutputVersion, options);
    RecordBuffer counter = vantrel::testing::Person(table->dictionary(), kCounterId, "0");
    table->Insert(counter);
    return table;
}

void RunTransaction(Table& table, std::int64_t k) {
    table.BeginTransaction();
    for (std::int64_t id = k * 10; id < k * 10 + 10; ++id) {
        RecordBuffer record = vantrel::testing::Person(table.dictionary(), id, "Person " + std::to_string(id));
        BlobValues blobs;
        if (id % 2 == 0) blobs[5] = std::vector<std::uint8_t>(static_cast<std::size_t>(100 + id % 7000), static_cast<std::uint8_t>(id));
        table.Insert(record, blobs);
    }
    Cursor byId(table, "ById");
    for (std::int64_t id = (k - 3) * 10; k >= 3 && id < (k - 3) * 10 + 10; ++id)
        if (byId.Seek({id}) && std::get<std::int64_t>(byId.Record().Get(0)) == id) table.Delete(byId.ref());
    if (!byId.Seek({kCounterId})) throw StorageError("counter record missing");
    RecordBuffer counter = byId.Record();
    counter.Set(1, std::to_string(k));
    table.Update(byId.ref(), counter);
    table.Commit();
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments = vantrel::platform::ProgramArguments(argc, argv);
    if (arguments.size() != 1) {
        std::cerr << "usage: crash_writer TABLE\n";
        return 2;
    }
    try {
        auto table = OpenOrCreate(vantrel::platform::PathFromUtf8(arguments.front()));
        Cursor byId(*table, "ById");
        if (!byId.Seek({kCounterId})) throw StorageError("counter record missing");
        std::int64_t k = std::stoll(byId.Record().GetText(1));
        std::cout << "ready" << std::endl;
        for (;;) RunTransaction(*table, ++k);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
