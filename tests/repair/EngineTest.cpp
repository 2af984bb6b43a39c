// The repair engine and the file interface around the checks: opening files, stages and their
// texts, the log lines, read-only files, the pack, the error limit, and runs that fail.
#include "RepairFixtures.h"
#include "TestSandbox.h"
#include "repair/FileInterfaceRegistry.h"
#include "repair/RepairLog.h"
#include "repair/ffv2file.h"
#include "storage/Journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>
#include <cstring>
#include <optional>

namespace vantrel::testing {
namespace {

using ::testing::HasSubstr;
namespace h = storage::header;

// Damages copies of one good table on purpose, runs a verify or a repair over them, and compares
// the errors, fixes, log lines, verdicts and file bytes with the expected ones. SetUp builds the
// good table in a sandbox folder. Damaged then changes a copy of its bytes and saves it as
// table.ff2, and that path goes to RunEngine for a plain result, to RepairLog for the text, or to
// a TffRepairEngine when a test needs its callbacks. The good bytes in memory stay as they were,
// so block numbers and offsets taken from them hold for the damaged file too.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { good_ = MakeGoodTable(sandbox_.root() / "good.ff2"); }
    // Starts from the good bytes on every call, so damages do not add up between calls. The path
    // is the same each time: a second call in one test replaces the table that the first one
    // wrote, including any repairs made to it.
    std::filesystem::path Damaged(const std::function<void(File&)>& damage) {
        File bytes = good_.bytes;
        damage(bytes);
        const auto path = sandbox_.root() / "table.ff2";
        WriteBytes(path, bytes);
        return path;
    }

    TestSandbox sandbox_;
    // Besides the bytes it carries an image of the contents, to compare with ImageOf after a pack,
    // and the offsets of a record and a BLOB that tests aim their damage at.
    GoodTable good_;
};

TEST(StageText, NamesEachStageOfVerifyingAndRepairing) {
    using S = TffRepairStage;
    // The empty strings are expected results too: verifying has no text for the pack stage, and an
    // idle engine has none for any stage in the table.
    const std::tuple<S, const char*, const char*> rows[] = {
        {S::rstNone, "", ""},
        {S::rstFileHeader, "Verifying file header", "Repairing file header"},
        {S::rstBlocks, "Scanning blocks", "Repairing blocks"},
        {S::rstDictionary, "Verifying dictionary", "Repairing dictionary"},
        {S::rstBlockChains, "Verifying block chains", "Repairing block chains"},
        {S::rstDeletedBLOBChain, "Verifying deleted BLOB chain", "Repairing deleted BLOB chain"},
        {S::rstPack, "", "Packing"},
    };
    for (const auto& [stage, verifying, repairing] : rows) {
        EXPECT_EQ(StageText(stage, TffRepairState::rsVerifying), verifying);
        EXPECT_EQ(StageText(stage, TffRepairState::rsRepairing), repairing);
        EXPECT_EQ(StageText(stage, TffRepairState::rsIdle), "");
    }
}

TEST_F(EngineTest, LogShowsStagesErrorsFixesVerdictAndRule) {
    // This damage is error 11, which is repaired in place. The same file can therefore go through
    // three runs: found, fixed, and then gone.
    const auto path = Damaged([](File& f) { storage::StoreU32(At(f, h::kSequentialIndex), 0); });
    std::vector<std::string> lines;
    RepairLog log([&](const std::string& line) { lines.push_back(line); });
    // The returned number is not a count of errors: a repair that found one error but could not
    // write its fix returns 3 further down.
    EXPECT_EQ(log.ProcessFile(path, RunKind::Verify), 1);
    EXPECT_EQ(log.ProcessFile(path, RunKind::Repair), 1);
    // Reads the file anew, so a result of 0 shows that the repair reached the disk and not only
    // the engine's memory.
    EXPECT_EQ(log.ProcessFile(path, RunKind::Verify), 0);
    log.Finish();
    const std::string rule(60, '=');
    // The whole log is compared, so order counts as well as wording: an error stands under the
    // heading of its stage, its fix follows at once with two leading dots, and the rule of 60
    // signs closes each run. A new heading or blank line in the log has to be added here too.
    const std::vector<std::string> expected = {
        "Working on " + path.string(), "Verifying file header",
        "Block 0 (11): Invalid sequential access index flag in file header, value: 0.", "Scanning blocks",
        "Verifying block chains", "Verification complete. Found 1 error.", "",
        "All errors can be successfully repaired without packing the file.", "", "Allow this utility to repair the file.", rule,
        "Working on " + path.string(), "Repairing file header",
        "Block 0 (11): Invalid sequential access index flag in file header, value: 0.",
        "..Block 0 (11): Sequential index flag set to value 1.", "Repairing blocks", "Repairing block chains",
        "Repair complete. Found 1 error and repaired 1 error.", rule,
        "Working on " + path.string(), "Verifying file header", "Scanning blocks", "Verifying block chains",
        "Verification complete. No errors were found.", rule, "FINISHED PROCESSING ALL FILES"};
    EXPECT_EQ(lines, expected);
}

TEST_F(EngineTest, FileLevelFindingsLogWithoutABlock) {
    const auto path = Damaged([](File& f) {
        const BlockNumber first = HeaderU32(f, h::kFirstDataBlock);
        // Has to be read before the next statement overwrites it, or the second block could no
        // longer be found.
        const BlockNumber next = storage::LoadU32(BlockAt(f, first) + storage::data::kNextDataBlock);
        storage::StoreU32(BlockAt(f, first) + storage::data::kNextDataBlock, storage::kNoBlock);
        // The link is cut from both sides. With only one side cut, the other block's link would
        // still show where the chain goes on.
        storage::StoreU32(BlockAt(f, next) + storage::data::kPrevDataBlock, storage::kNoBlock);
    });
    std::vector<std::string> lines;
    RepairLog log([&](const std::string& line) { lines.push_back(line); });
    log.ProcessFile(path, RunKind::Repair);
    // A finding that belongs to no single block is logged as "Error 43:", in place of the "Block 0
    // (11):" form that names block and code.
    EXPECT_THAT(lines, ::testing::Contains("Error 43: There are breaks in the chain of used data blocks"));
    EXPECT_THAT(lines, ::testing::Contains("..Fix, code 43: Used data block chain repaired."));
}

TEST_F(EngineTest, ReadOnlyFileIsVerifiedNotRepaired) {
    const auto path = Damaged([](File& f) { storage::StoreU32(At(f, h::kSequentialIndex), 0); });
    const File before = ReadBytes(path);
    // Replaces the whole mode and leaves 0440, so no one has a write bit, the owner included.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const EngineRun run = RunEngine(path, RunKind::Repair);
    EXPECT_EQ(run.messages, std::vector<std::string>{"The file is read-only: it is verified, not repaired."});
    EXPECT_TRUE(run.HasError(11));
    EXPECT_TRUE(run.fixes.empty());
    // The outcome holds the kind of run that took place, not the one asked for. A caller who wants
    // to know whether a repair was made must look here.
    EXPECT_EQ(run.outcome.kind, RunKind::Verify);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(EngineTest, InPlaceRepairsNeverPackAndPackingWritesTheOutputVersion) {
    const auto path = Damaged([](File& f) { storage::StoreU32(At(f, h::kSequentialIndex), 0); });
    // The header's LSN serves as the mark of a pack: a repair in place keeps the value, while a
    // pack writes a new file with another one.
    const std::uint32_t identity = HeaderU32(ReadBytes(path), storage::block::kLsn);
    RunEngine(path, RunKind::Repair);
    EXPECT_EQ(HeaderU32(ReadBytes(path), storage::block::kLsn), identity) << "a class-1 repair packed the table";

    // Writes over the file of the first half, again from the good bytes, so the identity read
    // above is still the right value to compare with. This error, unlike the flag, makes the
    // repair pack.
    const auto damaged = Damaged([](File& f) { storage::StoreU64(At(f, h::kDeletedBlobHead), 4096 + 29); });
    std::vector<TffRepairStage> stages;
    {
        // The inner scope ends the engine's life before the file is read back below.
        TffRepairEngine engine;
        engine.Open(damaged);
        engine.OutputVersion = 21000;
        engine.OnProgress = [&](TffRepairEngine&, TffRepairState, TffRepairStage stage, const std::string&, std::uint64_t,
                                std::uint64_t) {
            // Progress is reported many times within a stage, so repeats in a row are dropped:
            // blocks, blocks, pack, pack becomes blocks, pack. A count of one for the pack below
            // then means that the stage was entered once and not left and entered again.
            if (stages.empty() || stages.back() != stage) stages.push_back(stage);
        };
        engine.Repair();
    }
    EXPECT_EQ(stages.back(), TffRepairStage::rstPack);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), TffRepairStage::rstPack), 1);
    const File packed = ReadBytes(damaged);
    EXPECT_EQ(HeaderU32(packed, h::kFFVersion), 21000u);
    EXPECT_NE(HeaderU32(packed, storage::block::kLsn), identity);
    // The bytes differ after a pack, so the contents are compared through their image instead.
    EXPECT_EQ(ImageOf(damaged), good_.image);
}

TEST_F(EngineTest, FailedPackIsErrorFortyOneAndLeavesTheFile) {
    // An error that needs a pack, and a folder where the pack writes the new file.
    const auto path = Damaged([&](File& f) {
        storage::StoreU64(At(f, h::kDeletedBlobHead), 4096 + 29);
        At(f, good_.activeRecord + 1 + good_.nullFlagsOffset)[0] |= 1;
    });
    // A folder that is not empty can be neither opened for writing as a file nor taken away by a
    // plain remove, so the pack has no way to use the name.
    std::filesystem::create_directories(path.string() + ".pack/in the way");
    const File before = ReadBytes(path);
    const EngineRun run = RunEngine(path, RunKind::Repair);
    ASSERT_TRUE(run.HasError(41)) << run.Describe();
    // The pack is the last step, so its error comes last, after the ones that made it necessary.
    EXPECT_THAT(run.errors.back().text, HasSubstr("Could not pack table: "));
    EXPECT_EQ(run.errors.back().block, -1);
    EXPECT_EQ(run.verdict, "Repair did not complete successfully. Found 2 errors and repaired 0 errors.");
    EXPECT_EQ(VerdictSeverity(run.outcome), 3);
    EXPECT_EQ(ReadBytes(path), before);
    // The failed pack must not clear away what it found under that name, as it did not put it
    // there.
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".pack/in the way"));
}

// Counts and sizes from damaged blocks never lead a check outside its block (the sanitizer
// build sees every read), and the repair that follows leaves a file that verifies clean.
TEST_F(EngineTest, DamagedCountsStayInsideTheBlock) {
    namespace ix = storage::index;
    // 0x7FFFFFFF is the largest signed 32-bit value. It stays positive when read as signed, so a
    // test for negative counts lets it through, and multiplied by an entry size of 4 it no longer
    // fits 32 bits. A bounds check has to hold against both.
    const std::pair<const char*, std::function<void(File&)>> damages[] = {
        {"leaf key count", [](File& f) { storage::StoreU32(BlockAt(f, IndexPage(f, 1, true)) + ix::kKeyCount, 0x7FFFFFFF); }},
        {"internal key count",
         [](File& f) { storage::StoreU32(BlockAt(f, IndexPage(f, 2, false)) + ix::kKeyCount, 0x7FFFFFFF); }},
        {"internal capacity",
         [](File& f) { storage::StoreU32(BlockAt(f, IndexPage(f, 2, false)) + ix::kMaxKeyCount, 0x7FFFFFFF); }},
        {"data block record count",
         [](File& f) { storage::StoreU32(BlockAt(f, HeaderU32(f, h::kFirstDataBlock)) + storage::data::kRecordCount, 0x7FFFFFFF); }},
        {"slot size of the header", [](File& f) { storage::StoreU32(At(f, h::kRecordLengthPlusTrailer), 0); }},
        {"records per block of the header", [](File& f) { storage::StoreU32(At(f, h::kRecordsPerBlock), 0x7FFFFFFF); }},
        {"lookup segment length", [&](File& f) {
             // The BLOB's header gives the place of its first lookup segment, and that reference
             // number is used directly as an offset into the file.
             const storage::RefNum lookup = storage::LoadU64(At(f, good_.bigBlob) + storage::blob::kFirstLookup);
             storage::StoreU16(At(f, lookup) + storage::blob::kLookupLength, 0xFFFF);
             // The BLOB's total is raised along with the segment's length, to the largest value of
             // its field, so that the total does not contradict a segment of 65535 bytes.
             storage::StoreU32(At(f, good_.bigBlob) + storage::blob::kBlobLength, 0xFFFFFFFF);
         }},
    };
    for (const auto& [name, damage] : damages) {
        const auto path = Damaged(damage);
        const EngineRun verify = RunEngine(path, RunKind::Verify);
        // A capacity that puts every entry past the block leaves nothing to check: no error
        // of the catalogue names it.
        if (std::string(name) != "internal capacity") {
            EXPECT_FALSE(verify.errors.empty()) << name;
        }
        // Runs on the file that the verify before it left unchanged, and the verify after it sees
        // the repaired one. The next round writes the table anew.
        const EngineRun repair = RunEngine(path, RunKind::Repair);
        EXPECT_TRUE(repair.messages.empty()) << name << "\n" << repair.Describe();
        const EngineRun again = RunEngine(path, RunKind::Verify);
        EXPECT_TRUE(again.errors.empty()) << name << "\n" << again.Describe();
    }
}

TEST_F(EngineTest, VerifyStopsAtTheErrorLimit) {
    const auto path = Damaged([](File& f) {
        // Gives every data block a wrong number of its own, which is one error per block at least
        // and so enough to reach a limit of 3.
        for (BlockNumber b : BlocksOf(f, storage::BlockKind::Data)) storage::StoreU32(BlockAt(f, b) + storage::block::kThisBlock, 0);
    });
    TffRepairEngine engine;
    engine.Open(path);
    engine.ErrorLimit = 3;
    engine.Verify();
    // Exactly 3: the run ends at the limit and does not first finish the stage it is in.
    EXPECT_EQ(engine.ErrorCount(), 3u);
    EXPECT_TRUE(engine.ErrorLimitReached());
    EXPECT_THAT(VerdictText(engine.Outcome()), HasSubstr("The error limit was reached. There may be additional errors."));
}

TEST_F(EngineTest, RunThatFailsStillGetsItsVerdict) {
    const auto path = sandbox_.root() / "good.ff2";
    TffRepairEngine engine;
    engine.Open(path);
    // Stays empty unless OnComplete is called, which is how the test tells that a failed run still
    // reports its end.
    std::optional<RunOutcome> completed;
    engine.OnComplete = [&](TffRepairEngine& e) { completed = e.Outcome(); };
    engine.OnProgress = [&](TffRepairEngine& e, TffRepairState, TffRepairStage stage, const std::string&, std::uint64_t, std::uint64_t) {
        // The inner call throws because the engine is busy. The exception leaves the handler,
        // passes through the outer Verify and so ends that run as a failure, with the inner
        // message in its verdict.
        if (stage == TffRepairStage::rstBlocks) e.Verify();  // a second run inside the first
    };
    // The inner try checks the text and throws again, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        try { engine.Verify(); } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "The Verify method can be called only when the repair engine is idle.");
            throw;
        },
        std::logic_error);
    ASSERT_TRUE(completed);
    EXPECT_EQ(VerdictText(*completed).rfind("Verification did not complete: The Verify method", 0), 0u);
    // If the state stayed at verifying, every later run on this engine would be refused with the
    // message above.
    EXPECT_EQ(engine.state(), TffRepairState::rsIdle);
}

TEST_F(EngineTest, OpenRefusesFilesThatAreNoTablesOfThisFormat) {
    const auto missing = sandbox_.root() / "missing.ff2";
    const auto expectOpenError = [](const std::filesystem::path& path, const std::string& message) {
        TffRepairEngine engine;
        try {
            engine.Open(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), HasSubstr(message));
        }
    };
    expectOpenError(missing, "File " + missing.string() + " does not exist.");
    WriteBytes(sandbox_.root() / "short.ff2", File(4000, 0));
    expectOpenError(sandbox_.root() / "short.ff2", "\"" + (sandbox_.root() / "short.ff2").string() + "\" is not a FlashFiler table.");
    // The file has its full length here, but block 0 carries the signature of a data block, so no
    // interface claims it.
    expectOpenError(Damaged([](File& f) { std::memcpy(f.data(), storage::signature::kData, 4); }),
                    "Could not find an interface to handle this file.");
    // Version numbers have four decimals: 30000 is 3.0000, just past the 2.9999 that the interface
    // reads.
    expectOpenError(Damaged([](File& f) { storage::StoreU32(At(f, h::kFFVersion), 30000); }),
                    "Could not find an interface to handle this file.");
    expectOpenError(Damaged([](File& f) {
                        const BlockNumber dictionary = HeaderU32(f, h::kDataDictBlockNum);
                        // The dictionary block names itself as its successor, the shortest loop
                        // there is. Reading the chain without a check for this would never end.
                        storage::StoreU32(BlockAt(f, dictionary) + storage::block::kNextBlock, dictionary);
                    }),
                    "loop back on themselves");
    expectOpenError(Damaged([](File& f) {
                        // Block 1 is the good table's dictionary block. Its link now leads to a
                        // data block, which the message must name by number.
                        storage::StoreU32(BlockAt(f, 1) + storage::block::kNextBlock, HeaderU32(f, h::kFirstDataBlock));
                    }),
                    "Block " + std::to_string(HeaderU32(good_.bytes, h::kFirstDataBlock)) + " is not a dictionary block as expected.");
#ifndef _WIN32
    // Nothing but a regular file is read: a link would have a repair change another file, and a
    // FIFO or a device would hang the reads or never end them.
    std::filesystem::create_symlink(sandbox_.root() / "good.ff2", sandbox_.root() / "link.ff2");
    expectOpenError(sandbox_.root() / "link.ff2", "it is a symbolic link, which is never followed.");
    // Opening a FIFO to read waits for a writer, and there is none. If the kind of file were
    // checked only after the open, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo((sandbox_.root() / "fifo.ff2").c_str(), 0644), 0);
    expectOpenError(sandbox_.root() / "fifo.ff2", "it is not a regular file.");
#endif
}

// The chain's data blocks in order, from the header's first.
std::vector<BlockNumber> DataChainOf(const File& f) {
    std::vector<BlockNumber> chain;
    // The bound on the size ends the walk even if the chain loops, after as many steps as the file
    // has blocks. The offset is worked out in 64 bits, as a block number times the block size can
    // pass 32. The links are expected to lie inside the file, as the good table's do.
    for (BlockNumber b = HeaderU32(f, h::kFirstDataBlock); b != storage::kNoBlock && chain.size() < BlockCount(f);
         b = storage::LoadU32(f.data() + std::uint64_t{b} * GoodTable::kBlockSize + storage::data::kNextDataBlock))
        chain.push_back(b);
    return chain;
}

// A data block at an end of the chain that turned into a block of unknown kind becomes a free
// block; its neighbour no longer links to it, and the header's first or last data block names
// that neighbour instead. (The records lost with it then make the repair pack the table, so the
// file is looked at as the chain stage begins, before the pack writes it anew.)
TEST_F(EngineTest, AnUnknownBlockAtAnEndOfTheDataChainIsCutOutAndTheHeaderFollows) {
    const std::vector<BlockNumber> chain = DataChainOf(good_.bytes);
    // With three blocks, the neighbour of one end is not the other end, so the two cases cannot be
    // mixed up.
    ASSERT_GE(chain.size(), 3u);
    // The two cases mirror each other. For a chain A, B, C the first makes A unknown: the header's
    // first data block must become B, and B's link back must be empty. The last makes C unknown:
    // the header's last must become B, and B's link forward must be empty.
    const struct {
        const char* name;
        BlockNumber unknown;
        BlockNumber neighbour;
        std::size_t headerField;
        std::size_t neighbourLink;
    } cases[] = {
        {"first", chain.front(), chain[1], h::kFirstDataBlock, storage::data::kPrevDataBlock},
        {"last", chain.back(), chain[chain.size() - 2], h::kLastDataBlock, storage::data::kNextDataBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the signature is lost. The block's own links are still in place, and so are those
        // of its neighbour and the header that point to it.
        const auto path = Damaged([&](File& f) { std::memcpy(BlockAt(f, c.unknown), "XXXX", 4); });
        File after;
        TffRepairEngine engine;
        engine.Open(path);
        engine.OnProgress = [&](TffRepairEngine&, TffRepairState, TffRepairStage stage, const std::string&, std::uint64_t,
                                std::uint64_t) {
            // Takes the file once, at the first report of the chain stage. By then the block stage
            // has written its fixes, and the pack has not yet replaced them.
            if (stage == TffRepairStage::rstBlockChains && after.empty()) after = ReadBytes(path);
        };
        engine.Repair();
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(HeaderU32(after, c.headerField), c.neighbour);
        EXPECT_EQ(storage::LoadU32(BlockAt(after, c.neighbour) + c.neighbourLink), storage::kNoBlock);
        EXPECT_EQ(storage::KindOfBlock(BlockAt(after, c.unknown)), storage::BlockKind::Free);
        EXPECT_EQ(HeaderU32(after, h::kFirstFreeBlock), c.unknown);
    }
}

// A chain whose last block links on to a block that is no data block is ended there (fix 2 on
// that block), and then the header's last data block follows the chain (fix 14, the second fix).
TEST_F(EngineTest, AChainEndedInTheRepairGetsTheHeadersLastDataBlockAsItsSecondFix) {
    const std::vector<BlockNumber> chain = DataChainOf(good_.bytes);
    ASSERT_GE(chain.size(), 2u);
    const BlockNumber last = chain.back();
    const auto path = Damaged([&](File& f) {
        storage::StoreU32(BlockAt(f, last) + storage::data::kNextDataBlock, HeaderU32(f, h::kFirstFreeBlock));
        // Two faults that depend on each other. In a chain ending in A, L, block L now links on to
        // a free block and the header names A as the last. The repair first ends the chain at L,
        // and only then is it known that the header must name L, hence the order of the fixes
        // expected below.
        storage::StoreU32(At(f, h::kLastDataBlock), chain[chain.size() - 2]);
    });
    std::vector<std::pair<int, std::int64_t>> chainFixes;
    File after;  // as the chain stage left it: the header's error makes the repair pack afterwards
    {
        TffRepairEngine engine;
        engine.OnReportFix = [&](ICommonBlock* block, int code, const std::string&) {
            // A fix that belongs to no block comes with a null pointer and is kept as -1. The
            // wider signed type keeps that apart from real block numbers.
            if (code == 2 || code == 14) chainFixes.emplace_back(code, block ? static_cast<std::int64_t>(block->BlockNum()) : -1);
        };
        engine.OnProgress = [&](TffRepairEngine&, TffRepairState, TffRepairStage stage, const std::string&, std::uint64_t,
                                std::uint64_t) {
            if (stage == TffRepairStage::rstPack && after.empty()) after = ReadBytes(path);
        };
        engine.Open(path);
        engine.Repair();
    }
    EXPECT_EQ(chainFixes, (std::vector<std::pair<int, std::int64_t>>{{2, last}, {14, 0}}));
    // Without a pack the stage is never reported, and the file as it stands is then what the chain
    // stage left.
    if (after.empty()) after = ReadBytes(path);
    EXPECT_EQ(storage::LoadU32(BlockAt(after, last) + storage::data::kNextDataBlock), storage::kNoBlock);
    EXPECT_EQ(HeaderU32(after, h::kLastDataBlock), last);
    const EngineRun again = RunEngine(path, RunKind::Verify);
    EXPECT_TRUE(again.errors.empty()) << again.Describe();
}

#ifndef _WIN32
// While it lives, the system refuses every write past `bytes` into any file, even root's; the
// write fails with EFBIG instead of the signal ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Comes before the limit is set: by default this signal ends the process at the first
        // write past the limit.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // one again without special rights. The limit holds for the whole process, so an object of
        // this class should live no longer than the write it is meant to stop.
        limited.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) ADD_FAILURE() << "setrlimit: " << std::strerror(errno);
    }
    // A copy would restore the old limit when it dies, while the first object still counts on the
    // new one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // The old handler returns only after the limit is lifted, in the reverse order of the
        // constructor.
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
#endif

// A fix that cannot be written ends the repair as a failure that gives the system's reason: the
// table stays as it was, byte for byte (no later stage and no pack changes it instead), and a
// repair once the cause is gone works. The cause appears as the repair starts, after the open.
TEST_F(EngineTest, AFixWhoseWriteFailsLeavesTheTableAsItWasAndEndsTheRun) {
    const auto journal = storage::Journal::PathFor(sandbox_.root() / "table.ff2");
    const BlockNumber farBlock = BlocksOf(good_.bytes, storage::BlockKind::Data).back();
    // The limit used below is four blocks, so a block numbered 8 or more starts well beyond it.
    ASSERT_GE(farBlock, 8u);
#ifndef _WIN32
    // Declared outside the cases because their functions share it by reference: emplace sets the
    // limit, reset lifts it, and the end of the test lifts it if neither did.
    std::optional<FileSizeLimit> limit;
#endif
    const struct {
        const char* name;
        std::function<void(File&)> damage;
        BlockNumber block;
        int code;
        std::function<void()> obstruct;
        std::function<void()> clear;
        std::string reason;
    } cases[] = {
        {"a folder where the journal goes", [](File& f) { storage::StoreU32(At(f, h::kSequentialIndex), 0); }, 0,
         err::WrongSequentialIndexFlag, [&] { std::filesystem::create_directories(journal / "in the way"); },
         [&] { std::filesystem::remove_all(journal); },
         "already exists, and a journal is never written through another file or link."},
#ifndef _WIN32
        // As on a full disk: nothing of the journal can be written.
        {"a journal the system refuses to write", [](File& f) { storage::StoreU32(At(f, h::kSequentialIndex), 0); }, 0,
         err::WrongSequentialIndexFlag, [&] { limit.emplace(0); }, [&] { limit.reset(); },
         "Unable to write " + journal.string() + ". " + std::strerror(EFBIG)},
        // The journal, a new file, stays below the limit; the table's block lies beyond it.
        {"a table write the system refuses",
         [&](File& f) { storage::StoreU32(BlockAt(f, farBlock) + storage::block::kThisBlock, 0); }, farBlock,
         err::WrongThisBlock, [&] { limit.emplace(4 * GoodTable::kBlockSize); }, [&] { limit.reset(); },
         "Unable to write " + (sandbox_.root() / "table.ff2").string() + ". " + std::strerror(EFBIG)},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = Damaged(c.damage);
        const File before = ReadBytes(path);
        std::vector<std::string> lines;
        RepairLog log([&](const std::string& line) {
            lines.push_back(line);
            // The heading is the signal that the file is open and no fix has been written yet.
            // This depends on its exact text: if the wording changes, the obstacle never appears
            // and the repair simply succeeds.
            if (line == "Repairing file header") c.obstruct();
        });
        EXPECT_EQ(log.ProcessFile(path, RunKind::Repair), 3);
        // Removed before the checks, as the second repair below needs to write the same journal
        // and table.
        c.clear();
        EXPECT_EQ(ReadBytes(path), before);
        const std::string failed = "Repair did not complete successfully: The fix of block " + std::to_string(c.block) +
                                   " could not be written: ";
        EXPECT_THAT(lines, ::testing::Contains(::testing::AllOf(::testing::StartsWith(failed), HasSubstr(c.reason))));
        EXPECT_THAT(lines, ::testing::Contains("Found 1 error and repaired 0 errors."));
        // Lines with two leading dots report fixes, and a fix that did not reach the file must not
        // be reported as made.
        EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::StartsWith(".."))));

        const EngineRun repair = RunEngine(path, RunKind::Repair);
        std::vector<std::pair<int, std::int64_t>> fixes;
        for (const Finding& fix : repair.fixes) fixes.emplace_back(fix.code, fix.block);
        // The same single error is found and fixed now, which shows that the failed run left
        // neither half a fix nor anything that stops a later run.
        EXPECT_EQ(fixes, (std::vector<std::pair<int, std::int64_t>>{{c.code, c.block}})) << repair.Describe();
        const EngineRun again = RunEngine(path, RunKind::Verify);
        EXPECT_TRUE(again.errors.empty()) << again.Describe();
    }
}

TEST_F(EngineTest, InterfaceNamesTheVersionsItReadsAndWrites) {
    const auto path = Damaged([](File& f) { storage::StoreU32(At(f, h::kFFVersion), 30000); });
    Tffv2FileInterface file;
    EXPECT_FALSE(file.CanHandle(path));
    try {
        file.Open(path);
        ADD_FAILURE() << "opened a version 3 table";
    } catch (const std::exception& error) {
        // Opening through the interface itself gives the exact reason. The engine, which first
        // looks for an interface that can handle the file, only says that it found none.
        EXPECT_THAT(error.what(), HasSubstr("\" was created with version 3.0000 of FlashFiler but this interface only supports "
                                            "versions 2.0000 through 2.9999"));
    }
    EXPECT_NO_THROW(file.SetOutputVersion(21000));
    EXPECT_NO_THROW(file.SetOutputVersion(21500));
    // One below and one above the range, whose ends 21000 and 21500 are both accepted above.
    for (std::int32_t bad : {20999, 21501}) {
        try {
            file.SetOutputVersion(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "The output version must be >= 21000 and <= 21500");
        }
    }
    // At least one, not exactly one, so that registering a further interface does not break the
    // test.
    EXPECT_GE(RegisteredInterfaceCount(), 1u);
    auto found = FindInterface(sandbox_.root() / "good.ff2");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->description(), "FlashFiler 2 repair interface");
}

TEST_F(EngineTest, BlocksAnswerForTheInterfacesOfTheirKind) {
    Tffv2FileInterface file;
    file.Open(sandbox_.root() / "good.ff2");
    const File& f = good_.bytes;
    const auto kindOf = [&](BlockNumber b) { return file.GetBlock(b); };
    EXPECT_TRUE(std::dynamic_pointer_cast<IFileHeaderBlock>(kindOf(0)));
    EXPECT_TRUE(std::dynamic_pointer_cast<IStreamBlock>(kindOf(1)));
    EXPECT_TRUE(std::dynamic_pointer_cast<IDataBlock>(kindOf(HeaderU32(f, h::kFirstDataBlock))));
    const auto indexHeader = kindOf(HeaderU32(f, h::kIndexHeaderBlockNum));
    EXPECT_TRUE(std::dynamic_pointer_cast<IIndexHeaderBlock>(indexHeader));
    // An index header block answers for two interfaces, its own and the general one of index
    // blocks, so code that tests for the general one meets it as well.
    EXPECT_TRUE(std::dynamic_pointer_cast<IIndexBlock>(indexHeader));
    EXPECT_FALSE(std::dynamic_pointer_cast<IDataBlock>(indexHeader));
    EXPECT_TRUE(std::dynamic_pointer_cast<IBLOBBlock>(kindOf(BlocksOf(f, storage::BlockKind::Blob).front())));
    EXPECT_EQ(file.DictionaryBlockCount(), 1u);
    EXPECT_EQ(file.GetFileHeaderBlock()->CalculatedUsedBlocks(), BlockCount(f));
    // These are the characters '0', not bytes of value zero. The marker is twelve times '0' or
    // twelve times 'F'. The mixed row differs only in its last place, so a comparison that stops
    // early would be caught.
    const std::uint8_t zeros[12] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
    const std::uint8_t effs[12] = {'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F'};
    const std::uint8_t mixed[12] = {'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', '0'};
    EXPECT_TRUE(TffDataBlock::IsLookupEndMarker(zeros));
    EXPECT_TRUE(TffDataBlock::IsLookupEndMarker(effs));
    EXPECT_FALSE(TffDataBlock::IsLookupEndMarker(mixed));
}

TEST_F(EngineTest, GeneralInfoNamesTheKeyFields) {
    Tffv2FileInterface file;
    file.Open(sandbox_.root() / "good.ff2");
    const auto info = file.CreateGeneralInfo();
    EXPECT_EQ(info->keyFieldNames(), std::vector<std::string>{"Id"});
    EXPECT_EQ(info->keyDescription(), "ById");
    EXPECT_EQ(info->blobFieldNames(), (std::vector<std::string>{"Notes", "Picture"}));
    storage::RecordBuffer record = Person(info->dictionary(), 17, "Ann");
    EXPECT_EQ(info->KeyText(record.bytes().data()), "Id: 17");

    // The empty second list leaves the table without an index, so there is no key to name a record
    // by and all its fields are used instead.
    storage::Dictionary plain({{"A", storage::FieldType::Int32, 0, false}, {"B", storage::FieldType::Text, 5, false}}, {}, 4096);
    const auto path = sandbox_.root() / "plain.ff2";
    // Drops the returned table at once, so that it is closed before the interface opens the file.
    storage::Table::Create(path, plain, 4096).reset();
    Tffv2FileInterface other;
    other.Open(path);
    const auto plainInfo = other.CreateGeneralInfo();
    EXPECT_EQ(plainInfo->keyDescription(), "No unique index. Records identified using fields 1 through 2 of the table.");
    storage::RecordBuffer row(plainInfo->dictionary());
    // Fields count from 0 here, so 1 is B, while the description above counts them from 1. A is
    // never set and shows as <null>.
    row.Set(1, std::string("x"));
    EXPECT_EQ(plainInfo->KeyText(row.bytes().data()), "A: <null>; B: x");
}

}  // namespace
}  // namespace vantrel::testing
