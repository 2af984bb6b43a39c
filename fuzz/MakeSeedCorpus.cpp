// make_seed_corpus FOLDER: writes small real tables made by the engine into FOLDER, the starting
// points of the table file fuzzer. Mutations of near-valid tables reach far deeper into the
// engine than random bytes, so the seeds between them hold every structure: records and deleted
// slots, BLOBs of one segment and of several blocks, freed blocks, a B-tree of two levels.
#include "storage/Table.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace vantrel::storage;

// Inputs longer than the fuzzer's -max_len are cut, so every seed stays within it.
constexpr std::uintmax_t kMaxSeedBytes = 65536;

Dictionary EveryFieldType(std::uint32_t blockSize, std::uint16_t nameSize) {
    std::vector<FieldDef> fields = {
        {"Id", FieldType::AutoInc, 0, false},     {"Name", FieldType::Text, nameSize, true},
        {"Flag", FieldType::Boolean, 0, false},   {"Small", FieldType::Int8, 0, false},
        {"Short", FieldType::Int16, 0, false},    {"Big", FieldType::Int64, 0, false},
        {"Ratio", FieldType::Double, 0, false},   {"Wage", FieldType::Currency, 0, false},
        {"Day", FieldType::Date, 0, false},       {"Clock", FieldType::Time, 0, false},
        {"Stamp", FieldType::DateTime, 0, false}, {"Notes", FieldType::Memo, 0, false},
        {"Picture", FieldType::Graphic, 0, false},
    };
    std::vector<IndexDef> indexes = {
        {"ById", {{0, false, false}}, true},
        {"ByName", {{1, false, true}, {8, true, false}}, false},
    };
    return Dictionary(std::move(fields), std::move(indexes), blockSize);
}

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t salt) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + salt);
    return bytes;
}

// Inserts `count` records; every `blobEvery`-th one gets a memo of `blobBytes` bytes.
std::vector<RefNum> Fill(Table& table, int count, int blobEvery, std::size_t blobBytes) {
    std::vector<RefNum> refs;
    table.BeginTransaction();
    for (int i = 0; i < count; ++i) {
        RecordBuffer record(table.dictionary());
        record.Set(1, "Name " + std::to_string((i * 7) % 23));
        record.Set(2, i % 2 == 0);
        record.Set(3, std::int64_t{i % 100});
        record.Set(5, std::int64_t{i} * 1000003);
        record.Set(6, i * 0.25);
        record.Set(7, 12.5 + i);
        record.Set(8, 44000.0 + i);
        record.Set(9, 0.5);
        record.Set(10, 44000.75 + i);
        BlobValues blobs;
        if (blobEvery > 0 && i % blobEvery == 0) blobs[11] = Bytes(blobBytes, static_cast<std::uint8_t>(i));
        refs.push_back(table.Insert(record, blobs));
    }
    table.Commit();
    return refs;
}

void DeleteEvery(Table& table, const std::vector<RefNum>& refs, std::size_t step) {
    for (std::size_t i = 0; i < refs.size(); i += step) table.Delete(refs[i]);
}

struct Seed {
    const char* name;
    std::uint32_t blockSize;
    std::uint16_t nameSize;
    std::function<void(Table&)> fill;
};

const Seed kSeeds[] = {
    {"empty", 4096, 30, [](Table&) {}},
    {"people", 4096, 30, [](Table& t) { DeleteEvery(t, Fill(t, 40, 3, 150), 5); }},
    // A long name key leaves room for few keys a page: the name index grows a second level.
    {"deep", 4096, 200, [](Table& t) { DeleteEvery(t, Fill(t, 50, 0, 0), 7); }},
    // A BLOB over several blocks; deleting another such BLOB puts its blocks on the free chain.
    {"bigblob", 4096, 30, [](Table& t) {
         const auto refs = Fill(t, 3, 1, 9000);
         t.Delete(refs[1]);
     }},
    {"wideblocks", 8192, 30, [](Table& t) { DeleteEvery(t, Fill(t, 20, 4, 300), 4); }},
};

bool MakeSeed(const Seed& seed, const std::filesystem::path& folder) {
    const auto path = folder / (std::string("seed-") + seed.name + Table::kExtension);
    std::filesystem::remove(path);
    {
        auto table = Table::Create(path, EveryFieldType(seed.blockSize, seed.nameSize), seed.blockSize);
        seed.fill(*table);
    }
    const auto size = std::filesystem::file_size(path);
    if (size > kMaxSeedBytes) {
        std::fprintf(stderr, "Seed %s is %ju bytes, more than %ju.\n", seed.name, size, kMaxSeedBytes);
        return false;
    }
    std::printf("%s: %ju bytes\n", path.string().c_str(), size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    bool good = true;
    try {
        for (const Seed& seed : kSeeds) good = MakeSeed(seed, folder) && good;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_seed_corpus: %s\n", error.what());
        return 1;
    }
    return good ? 0 : 1;
}
