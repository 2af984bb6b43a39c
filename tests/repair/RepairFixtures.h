// What the repair tests share: a sound table made by the engine with records, BLOBs, deleted
// records and free blocks; places in its bytes; a run of the repair engine that records every
// error, fix and the verdict; and a snapshot of every record to compare after a repair.
#pragma once

#include "StorageFixtures.h"
#include "TestSandbox.h"
#include "repair/ffrepair.h"
#include "storage/Cursor.h"
#include "storage/Endian.h"
#include "storage/Table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vantrel::testing {

using namespace vantrel::repair;
using File = std::vector<std::uint8_t>;

inline File ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return File(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const File& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Finding {
    int code = 0;
    std::int64_t block = -1;  // -1: about the whole file
    std::string text;
};

struct EngineRun {
    std::vector<Finding> errors;
    std::vector<Finding> fixes;
    std::vector<std::string> messages;
    std::string verdict;
    RunOutcome outcome;

    bool HasError(int code) const {
        for (const auto& e : errors)
            if (e.code == code) return true;
        return false;
    }
    std::string Describe() const {
        std::string text;
        for (const auto& e : errors) text += "  error " + std::to_string(e.code) + " block " + std::to_string(e.block) + ": " + e.text + "\n";
        for (const auto& f : fixes) text += "  fix " + std::to_string(f.code) + " block " + std::to_string(f.block) + ": " + f.text + "\n";
        for (const auto& m : messages) text += "  message: " + m + "\n";
        return text + "  verdict: " + verdict + "\n";
    }
};

inline EngineRun RunEngine(const std::filesystem::path& path, RunKind kind) {
    EngineRun run;
    TffRepairEngine engine;
    const auto record = [](std::vector<Finding>& into) {
        return [&into](ICommonBlock* block, int code, const std::string& text) {
            into.push_back({code, block ? static_cast<std::int64_t>(block->BlockNum()) : -1, text});
        };
    };
    engine.OnReportError = record(run.errors);
    engine.OnReportFix = record(run.fixes);
    engine.OnMessage = [&](const std::string& text) { run.messages.push_back(text); };
    engine.OnComplete = [&](TffRepairEngine& e) {
        run.outcome = e.Outcome();
        run.verdict = VerdictText(run.outcome);
    };
    engine.Open(path);
    if (kind == RunKind::Repair) engine.Repair();
    else engine.Verify();
    return run;
}

// Every record by its Id: field values as text and BLOB contents.
struct RecordImage {
    std::vector<std::string> fields;
    std::map<std::size_t, std::vector<std::uint8_t>> blobs;
    bool operator==(const RecordImage&) const = default;
};
using TableImage = std::map<std::int64_t, RecordImage>;

inline TableImage ImageOf(const std::filesystem::path& path) {
    TableImage image;
    auto table = storage::Table::Open(path);
    storage::Cursor cursor(*table, 0);
    const auto& dictionary = table->dictionary();
    for (bool found = cursor.First(); found; found = cursor.Next()) {
        const storage::RecordBuffer record = cursor.Record();
        RecordImage& r = image[std::get<std::int64_t>(record.Get(0))];
        for (std::size_t f = 0; f < dictionary.fieldCount(); ++f) {
            if (!storage::IsBlobType(dictionary.field(f).type)) r.fields.push_back(record.GetText(f));
            else if (!record.IsNull(f)) r.blobs[f] = table->ReadBlob(cursor.ref(), f);
        }
    }
    return image;
}

// A sound table and the places that damages aim at.
struct GoodTable {
    static constexpr std::uint32_t kBlockSize = 4096;
    static constexpr int kRecords = 300;
    static constexpr std::size_t kNotes = 5;  // the Memo field

    File bytes;
    TableImage image;
    storage::RefNum activeRecord = storage::kNoRef;  // the record of Id 1
    storage::RefNum bigBlobRecord = storage::kNoRef;  // Id 10: a BLOB of several content segments
    storage::RefNum bigBlob = storage::kNoRef;
    storage::RefNum smallBlobRecord = storage::kNoRef;  // Id 3: a BLOB of one content segment
    storage::RefNum smallBlob = storage::kNoRef;
    std::uint32_t slotSize = 0;
    std::uint32_t notesOffset = 0;  // of the Memo field in a record
    std::uint32_t nullFlagsOffset = 0;
};

// Records with small and multi-block BLOBs; some deleted, so that the deleted record chain and
// the free block chain are not empty.
inline GoodTable MakeGoodTable(const std::filesystem::path& path) {
    GoodTable good;
    {
        auto table = storage::Table::Create(path, PeopleDictionary(GoodTable::kBlockSize), GoodTable::kBlockSize);
        std::vector<storage::RefNum> refs;
        table->BeginTransaction();
        for (int id = 0; id < GoodTable::kRecords; ++id) {
            storage::RecordBuffer record = Person(table->dictionary(), id, "Name " + std::to_string(id % 37), 44000 + id);
            storage::BlobValues blobs;
            if (id % 10 == 0) blobs[GoodTable::kNotes] = File(9000, static_cast<std::uint8_t>(id));
            else if (id % 3 == 0) blobs[GoodTable::kNotes] = File(100, static_cast<std::uint8_t>(id));
            refs.push_back(table->Insert(record, blobs));
        }
        table->Commit();
        for (int id = 0; id < GoodTable::kRecords; id += 7) table->Delete(refs[static_cast<std::size_t>(id)]);
        good.activeRecord = refs[1];
        good.bigBlobRecord = refs[10];
        good.bigBlob = table->Read(refs[10]).GetBlobRef(GoodTable::kNotes);
        good.smallBlobRecord = refs[3];
        good.smallBlob = table->Read(refs[3]).GetBlobRef(GoodTable::kNotes);
        const auto& dictionary = table->dictionary();
        good.slotSize = dictionary.slotSize();
        good.notesOffset = dictionary.fieldOffset(GoodTable::kNotes);
        good.nullFlagsOffset = dictionary.nullFlagsOffset();
    }
    good.bytes = ReadBytes(path);
    good.image = ImageOf(path);
    return good;
}

// ---- places in a file ---------------------------------------------------------------------

inline std::uint8_t* At(File& file, std::uint64_t offset) { return file.data() + offset; }
inline std::uint8_t* BlockAt(File& file, storage::BlockNumber block) { return At(file, std::uint64_t{block} * GoodTable::kBlockSize); }
inline std::uint32_t HeaderU32(const File& file, std::size_t offset) { return storage::LoadU32(file.data() + offset); }
inline std::uint32_t BlockCount(const File& file) { return static_cast<std::uint32_t>(file.size() / GoodTable::kBlockSize); }

inline std::vector<storage::BlockNumber> BlocksOf(const File& file, storage::BlockKind kind) {
    std::vector<storage::BlockNumber> blocks;
    for (storage::BlockNumber b = 0; b < BlockCount(file); ++b)
        if (storage::KindOfBlock(file.data() + std::uint64_t{b} * GoodTable::kBlockSize) == kind) blocks.push_back(b);
    return blocks;
}

// The first B-tree page of an index that is a leaf (or not).
inline storage::BlockNumber IndexPage(File& file, std::uint16_t index, bool leaf) {
    for (storage::BlockNumber b : BlocksOf(file, storage::BlockKind::Index)) {
        const std::uint8_t* p = BlockAt(file, b);
        if (storage::LoadU16(p + storage::index::kIndexNumber) == index && (p[storage::index::kIsLeafPage] != 0) == leaf) return b;
    }
    ADD_FAILURE() << "no " << (leaf ? "leaf" : "internal") << " page in index " << index;
    return 0;
}

inline std::uint8_t* IndexRow(File& file, std::size_t table, std::size_t row, std::size_t width) {
    return BlockAt(file, HeaderU32(file, storage::header::kIndexHeaderBlockNum)) + table + width * row;
}

// A parameterised suite whose cases share one sound table, made once for the whole suite.
template <typename Param>
class GoodTableSuite : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() {
        sandbox_ = new TestSandbox;
        good_ = new GoodTable(MakeGoodTable(sandbox_->root() / "good.ff2"));
    }
    static void TearDownTestSuite() {
        delete good_;
        delete sandbox_;
        good_ = nullptr;
        sandbox_ = nullptr;
    }
    static inline TestSandbox* sandbox_ = nullptr;
    static inline GoodTable* good_ = nullptr;
};

}  // namespace vantrel::testing
