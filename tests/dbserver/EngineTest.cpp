// The server engine in process, through the client components: what the server program and
// the pack command both rely on.
#include "DatabaseFixtures.h"

#include "dbserver/engine/ServerEngine.h"
#include "storage/StorageError.h"
#include "storage/Table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace vantrel;
using namespace vantrel::db;
using vantrel::testing::ClientChain;
namespace vt = vantrel::testing;

namespace {

// Drives a TffServerEngine inside the test process through the client components, with no socket
// in between. SetUp writes the sample tables, registers their folder as the alias Current and
// opens first the session and then the database of chain_. The tests open tables on that chain and
// compare the results with counts_, the number of records written per table. Members are built
// from top to bottom and destroyed in reverse: the paths need sandbox_, and chain_ is built on
// engine_, so it has to go before the engine does.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        counts_ = vt::WriteSmallSample(dataFolder_);
        std::filesystem::create_directories(exportFolder_);
        chain_.session.Open();
        // The alias has to be there before the database opens, because chain_.database is opened
        // under the name Current.
        chain_.session.AddAlias(QStringLiteral("Current"), vt::FolderText(dataFolder_));
        chain_.database.Open();
    }


    vt::TestSandbox sandbox_;
    std::filesystem::path dataFolder_ = sandbox_.root() / "data";
    std::filesystem::path exportFolder_ = sandbox_.root() / "export";
    std::map<std::string, std::uint64_t> counts_;
    // The 64 is the memory limit that the statistics report back as memoryMaxMB.
    TffServerEngine engine_{EngineConfig{sandbox_.root() / "server" / "aliases.txt", 64}};
    ClientChain chain_{engine_, QStringLiteral("Current")};
};

// Turns the outcome of a call into a value that can be compared: the code of a thrown EngineError,
// or the zero value if nothing was thrown, so a call that unexpectedly succeeds shows up as a
// mismatch. Other exceptions pass through and fail the test themselves.
ErrorCode CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EngineError& error) {
        return error.code();
    }
    return ErrorCode{};
}

TEST_F(EngineTest, AliasesMatchWithoutCaseKeepTheirPathAndSurviveTheEngine) {
    TffSession& session = chain_.session;
    const QString backup = vt::FolderText(exportFolder_);
    session.AddAlias(QStringLiteral("Backup"), backup);
    EXPECT_TRUE(session.IsAlias(QStringLiteral("BACKUP")));
    EXPECT_EQ(session.GetAliasPath(QStringLiteral("backup")), backup);
    // A name that differs only in case counts as a duplicate: the second add is refused and does
    // not replace the first.
    EXPECT_EQ(CodeOf([&] { session.AddAlias(QStringLiteral("backup"), backup); }), ErrorCode::InvalidArgument);

    // The arguments are the present name, the new name and the new path. The alias is found by its
    // lower-case spelling here and given its old spelling again.
    session.ModifyAlias(QStringLiteral("backup"), QStringLiteral("Backup"), vt::FolderText(dataFolder_));
    EXPECT_EQ(session.GetAliasPath(QStringLiteral("Backup")), vt::FolderText(dataFolder_));
    EXPECT_EQ(CodeOf([&] { session.GetAliasPath(QStringLiteral("Nowhere")); }), ErrorCode::NotFound);

    // The second engine reads the same alias file while engine_ is still running, so the aliases
    // must have been written when they were changed and not when an engine shuts down.
    TffServerEngine restarted{EngineConfig{sandbox_.root() / "server" / "aliases.txt", 64}};
    ClientChain again(restarted, QStringLiteral("current"));
    again.session.Open();
    // The names come back sorted: Backup precedes Current although Current was added first.
    EXPECT_EQ(again.session.GetAliasNames(), (QStringList{QStringLiteral("Backup"), QStringLiteral("Current")}));
    EXPECT_EQ(again.session.GetAliasPath(QStringLiteral("Backup")), vt::FolderText(dataFolder_));
}

TEST_F(EngineTest, AnAliasThatCannotBeSavedIsNotKept) {
    // The temporary stream closes at the end of the statement and leaves a plain file named
    // blocker. No folder of that name can then exist, so aliases.txt below it cannot be written.
    std::ofstream(sandbox_.root() / "blocker") << "a file where the folder should be";
    TffServerEngine engine{EngineConfig{sandbox_.root() / "blocker" / "aliases.txt", 64}};
    ClientChain chain(engine, QStringLiteral("Current"));
    chain.session.Open();
    // Constructing the engine and opening a session work without a writable alias file; the first
    // save is what fails.
    EXPECT_EQ(CodeOf([&] { chain.session.AddAlias(QStringLiteral("Current"), vt::FolderText(dataFolder_)); }), ErrorCode::Failed);
    // The failed save must also leave the list in memory unchanged, or the alias would work until
    // the next start and then be gone.
    EXPECT_FALSE(chain.session.IsAlias(QStringLiteral("Current")));
}

TEST_F(EngineTest, NamesThatWouldReachOutsideTheirFolderAreRefused) {
    // Both kinds of slash, the parent folder, a drive prefix, a device name of Windows and the
    // empty name. They are refused on whatever platform the test runs, so the rule does not depend
    // on the local file system.
    for (const char* table : {"../times", "sub/times", "..\\times", "..", "C:times", "CON", ""}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(CodeOf([&] { TffTable t; vt::OpenTable(t, chain_.database, table); }), ErrorCode::InvalidArgument);
    }
    for (const char* alias : {"../data", "a/b", "x\\y", ""}) {
        SCOPED_TRACE(alias);
        EXPECT_EQ(CodeOf([&] { chain_.session.AddAlias(QString::fromLatin1(alias), vt::FolderText(dataFolder_)); }),
                  ErrorCode::InvalidArgument);
    }
    // The name is fine here and the path is at fault: an alias must have an absolute folder.
    EXPECT_EQ(CodeOf([&] { chain_.session.AddAlias(QStringLiteral("Relative"), QStringLiteral("data/here/")); }),
              ErrorCode::InvalidArgument);
    TffDatabase relative;
    relative.setSession(&chain_.session);
    // setAliasName takes a folder path as well as an alias name, so a relative path has to be
    // refused on this way in too.
    relative.setAliasName(QStringLiteral("../data"));
    EXPECT_EQ(CodeOf([&] { relative.Open(); }), ErrorCode::InvalidArgument);
}

TEST_F(EngineTest, ListsTableNamesWithoutExtensions) {
    // A file in the folder that is not a table must not turn up in the list.
    std::ofstream(dataFolder_ / "notes.txt") << "not a table";
    EXPECT_EQ(chain_.session.GetTableNames(QStringLiteral("current")),
              (QStringList{"employees", "id", "loc", "log", "times"}));
    // The folder path gives the same five tables as the alias. It is accepted because the alias
    // Current points to that folder.
    EXPECT_EQ(chain_.session.GetTableNames(vt::FolderText(dataFolder_)).size(), 5);
    // A well-formed name that no alias has gives NotFound; InvalidArgument is kept for names and
    // paths that are not allowed.
    EXPECT_EQ(CodeOf([&] { chain_.session.GetTableNames(QStringLiteral("Missing")); }), ErrorCode::NotFound);
}

TEST_F(EngineTest, WalksRangesCountsAndLocates) {
    TffTable times;
    vt::OpenTable(times, chain_.database, "times", "Date");
    EXPECT_EQ(times.RecordCount(), counts_["times"]);
    ASSERT_FALSE(times.Eof());
    // The cursor follows the index Date, so the first record has the earliest day. The field name
    // is written in lower case here and as In Date below: names match without regard to case.
    const double firstDay = times.FieldByName(QStringLiteral("in date")).AsDateTime();

    const double low = 44197;   // 2021-01-01
    const double high = 44227;  // 2021-01-31
    // Both bounds belong to the range. SetRange also puts the cursor on the first record inside
    // it, which is why the loop starts without a call to First.
    times.SetRange({low}, {high});
    std::uint64_t walked = 0;
    for (; !times.Eof(); times.Next()) {
        const double day = times.FieldByName(QStringLiteral("In Date")).AsDateTime();
        EXPECT_GE(day, low);
        EXPECT_LE(day, high);
        ++walked;
    }
    // Without this check an empty range would pass, since the loop would compare nothing.
    EXPECT_GT(walked, 0u);
    // While a range is set, RecordCount counts only the records inside it.
    EXPECT_EQ(times.RecordCount(), walked);
    times.Prior();  // a step back from the end lands on the last record again
    EXPECT_FALSE(times.Eof());
    EXPECT_LE(times.FieldByName(QStringLiteral("In Date")).AsDateTime(), high);

    times.SetRange({}, {high});  // an empty bound leaves that end open
    EXPECT_EQ(times.FieldByName(QStringLiteral("In Date")).AsDateTime(), firstDay);
    // Lifting the range moves the cursor back to the first record of the whole index.
    times.CancelRange();
    EXPECT_EQ(times.FieldByName(QStringLiteral("In Date")).AsDateTime(), firstDay);
    EXPECT_FALSE(times.Locate(QStringLiteral("In Date"), 0.0));  // the zero date: none; stays on the first
    EXPECT_EQ(times.FieldByName(QStringLiteral("In Date")).AsDateTime(), firstDay);

    TffTable loc;  // in a database of its own, as a table named by session and database name
    loc.setSession(&chain_.session);
    loc.setDatabaseName(QStringLiteral("Current"));
    loc.setTableName(QStringLiteral("loc"));
    loc.Open();
    // Locate leaves the cursor on the record it finds, so the fields read next belong to that
    // record.
    ASSERT_TRUE(loc.Locate(QStringLiteral("current"), true));
    EXPECT_TRUE(loc.FieldByName(QStringLiteral("current")).AsBoolean());
    EXPECT_FALSE(loc.FieldByName(QStringLiteral("AuthName")).AsString().isEmpty());
    EXPECT_EQ(CodeOf([&] { loc.FieldByName(QStringLiteral("Missing")); }), ErrorCode::NotFound);
    // A wrong index name fails when the table is opened, not when the index is first used.
    EXPECT_EQ(CodeOf([&] { TffTable t; vt::OpenTable(t, chain_.database, "times", "NoSuchIndex"); }), ErrorCode::NotFound);
}

TEST_F(EngineTest, NullValuesConvertToEmptyZeroAndFalse) {
    storage::Dictionary dictionary({{"Text", storage::FieldType::Text, 10, false},
                                    {"Number", storage::FieldType::Double, 0, false},
                                    {"Flag", storage::FieldType::Boolean, 0, false}},
                                   {}, 4096);
    // The table is written through the storage layer directly, so the record can hold nulls
    // without help from the client components.
    auto table = storage::Table::Create(dataFolder_ / "nulls.ff2", dictionary);
    // A fresh buffer has no field set, so inserting it as it is stores a null in each of the three
    // columns.
    storage::RecordBuffer empty(table->dictionary());
    table->Insert(empty);
    // Lets go of the file before the engine opens the same table.
    table.reset();

    TffTable nulls;
    vt::OpenTable(nulls, chain_.database, "nulls");
    for (std::size_t field = 0; field < 3; ++field) {
        // The conversions are tried on each column type, so a null Text must also give 0 as a
        // number and a null Double an empty string.
        const TffField value = nulls.Field(field);
        EXPECT_TRUE(value.IsNull());
        EXPECT_EQ(value.AsString(), QString());
        EXPECT_EQ(value.AsFloat(), 0.0);
        EXPECT_EQ(value.AsInteger(), 0);
        EXPECT_FALSE(value.AsBoolean());
    }
}

// The export of a backup: an empty copy made from the definition, the records copied inside
// the engine with their BLOBs, then the range removed from the source.
// A database on a folder path only where the installation keeps its data: an alias's folder or
// a folder below one, with links and ".." resolved before the comparison.
TEST_F(EngineTest, FolderDatabasesOnlyInOrBelowAnAliasFolder) {
    chain_.session.AddAlias(QStringLiteral("Export"), vt::FolderText(exportFolder_));
    const auto outside = sandbox_.root() / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(exportFolder_ / "below");
    // By name the link lies below the alias folder, but it leads outside it, so only a comparison
    // of resolved paths refuses it.
    std::filesystem::create_symlink(outside, exportFolder_ / "link-out");
    struct Case {
        std::filesystem::path folder;
        bool allowed;
    };
    // The path with ".." starts with the export folder's own path and would pass a plain
    // comparison of prefixes. The sandbox root contains alias folders but lies in none, so being
    // above one is not enough.
    const Case cases[] = {
        {exportFolder_, true},
        {exportFolder_ / "below", true},
        {dataFolder_, true},
        {outside, false},
        {exportFolder_ / ".." / "outside", false},
        {exportFolder_ / "link-out", false},
        {sandbox_.root(), false},
        {"/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        TffDatabase database;
        database.setSession(&chain_.session);
        database.setDatabaseName(QStringLiteral("folderdb"));
        database.setAliasName(vt::FolderText(c.folder));
        if (c.allowed) {
            EXPECT_NO_THROW(database.Open());
            // Listing the tables of a folder follows the same rule as opening a database on it, so
            // both calls are checked for each path.
            EXPECT_NO_THROW(chain_.session.GetTableNames(vt::FolderText(c.folder)));
        } else {
            EXPECT_EQ(CodeOf([&] { database.Open(); }), ErrorCode::InvalidArgument);
            EXPECT_EQ(CodeOf([&] { chain_.session.GetTableNames(vt::FolderText(c.folder)); }), ErrorCode::InvalidArgument);
        }
    }
    // A client with the key still moves aliases, and so where databases may lie.
    chain_.session.ModifyAlias(QStringLiteral("Export"), QStringLiteral("Export"), vt::FolderText(outside));
    // The same folder was refused in the loop above. Moving the alias is enough to allow it, so
    // the check uses the aliases as they stand at the time of the call.
    EXPECT_NO_THROW(chain_.session.GetTableNames(vt::FolderText(outside)));
}

TEST_F(EngineTest, CopiesRecordsWithBlobsAndDeletesARange) {
    // As the product has it: the backup's export database lies in the Backup alias's folder.
    chain_.session.AddAlias(QStringLiteral("Backup"), vt::FolderText(exportFolder_));
    TffDatabase exportDatabase;
    exportDatabase.setSession(&chain_.session);
    exportDatabase.setDatabaseName(QStringLiteral("outdb"));
    exportDatabase.setAliasName(vt::FolderText(exportFolder_));
    exportDatabase.Open();

    TffTable source;
    vt::OpenTable(source, chain_.database, "employees");
    // With true an existing table of that name is replaced, with false it is refused, as the two
    // calls further down show.
    exportDatabase.CreateTable(true, QStringLiteral("employees"), source.definition());
    TffTable target;
    vt::OpenTable(target, exportDatabase, "employees");
    EXPECT_EQ(target.CopyRecords(source), counts_["employees"]);
    EXPECT_EQ(target.RecordCount(), counts_["employees"]);

    const QString notes = QStringLiteral("Notes");
    // Both cursors go back to the start, because copying may have moved them.
    source.First();
    target.First();
    EXPECT_EQ(target.FieldByName(notes).AsString(), source.FieldByName(notes).AsString());
    // Two nulls would compare equal as empty strings, so this shows that real BLOB text was
    // copied.
    EXPECT_FALSE(target.FieldByName(notes).IsNull());

    EXPECT_EQ(CodeOf([&] { exportDatabase.CreateTable(false, QStringLiteral("employees"), source.definition()); }),
              ErrorCode::InvalidArgument);
    EXPECT_EQ(CodeOf([&] { exportDatabase.CreateTable(true, QStringLiteral("employees"), source.definition()); }),
              ErrorCode::InUse);  // the target cursor still has it
    // A cursor cannot be its own source.
    EXPECT_EQ(CodeOf([&] { source.CopyRecords(source); }), ErrorCode::InvalidArgument);

    TffTable times;
    vt::OpenTable(times, chain_.database, "times", "Date");
    // 44197 is 2021-01-01 and 44561, 364 days later, is 2021-12-31. The fraction takes in times of
    // day up to the end of that last day.
    times.SetRange({44197.0}, {44561.999999});
    const std::uint64_t inYear = times.RecordCount();
    // DeleteRecords removes what the range holds and leaves the rest of the table, as the count
    // after CancelRange confirms.
    EXPECT_EQ(times.DeleteRecords(), inYear);
    EXPECT_TRUE(times.Eof());
    times.CancelRange();
    EXPECT_EQ(times.RecordCount(), counts_["times"] - inYear);
}

TEST_F(EngineTest, ClosingInactiveTablesLeavesOnlyThoseInUse) {
    {
        TffTable times;
        // The cursor closes at the end of this scope, but the engine keeps the table open. That is
        // why the next count is two tables while only loc is in use.
        vt::OpenTable(times, chain_.database, "times");
    }
    TffTable loc;
    vt::OpenTable(loc, chain_.database, "loc");
    EXPECT_EQ(chain_.session.GetServerStatistics().openTables, 2u);
    chain_.session.CloseInactiveTables();
    const ServerStatistics statistics = chain_.session.GetServerStatistics();
    EXPECT_EQ(statistics.openTables, 1u);
    EXPECT_EQ(statistics.openCursors, 1u);
    EXPECT_EQ(statistics.clients, 1u);
    EXPECT_EQ(statistics.sessions, 1u);
    EXPECT_EQ(statistics.databases, 1u);
    EXPECT_EQ(statistics.state, "Started");
    EXPECT_EQ(statistics.memoryMaxMB, 64u);
    EXPECT_GT(statistics.memoryUsedMB, 0u);
}

// Every task ends: callers that poll its status never wait for ever.
TEST_F(EngineTest, PackTasksEndCompletedFailedOrUnknown) {
    // Polls every 10 ms until the task has left Running. There is no time limit, so a task that
    // did not end would hang the test.
    const auto waitFor = [&](TaskId task) {
        TaskStatus status = chain_.session.GetTaskStatus(task);
        while (status.state == TaskState::Running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            status = chain_.session.GetTaskStatus(task);
        }
        return status;
    };
    // No cursor has the table open yet, which packing requires: the same call further down, with
    // times open, is refused as InUse.
    const TaskStatus packed = waitFor(chain_.database.PackTable(QStringLiteral("times")));
    EXPECT_EQ(packed.state, TaskState::Completed) << packed.message;
    TffTable times;
    vt::OpenTable(times, chain_.database, "times");
    EXPECT_EQ(times.RecordCount(), counts_["times"]);
    EXPECT_EQ(CodeOf([&] { chain_.database.PackTable(QStringLiteral("times")); }), ErrorCode::InUse);
    EXPECT_EQ(CodeOf([&] { chain_.database.PackTable(QStringLiteral("nothing")); }), ErrorCode::NotFound);

    // Has the extension of a table but none of its structure, so the pack can start and has to
    // fail while it runs.
    std::ofstream(dataFolder_ / "broken.ff2", std::ios::binary) << std::string(8192, 'x');
    // The call itself returns a task, and the fault arrives through its status. A missing table or
    // one in use is reported by an exception at once instead.
    const TaskStatus failed = waitFor(chain_.database.PackTable(QStringLiteral("broken")));
    EXPECT_EQ(failed.state, TaskState::Failed);
    EXPECT_NE(failed.message.find("broken.ff2"), std::string::npos) << failed.message;

    // No task has this number. The answer is a state and not an exception, so a polling loop ends
    // on it as on the others.
    const TaskStatus unknown = chain_.session.GetTaskStatus(4711);
    EXPECT_EQ(unknown.state, TaskState::Unknown);
    EXPECT_FALSE(unknown.message.empty());
}

TEST_F(EngineTest, HandlesOfAnotherClientAreRefused) {
    TffTable times;
    vt::OpenTable(times, chain_.database, "times");
    // A second client on the same engine, with handles of its own.
    ClientChain other(engine_, QStringLiteral("Current"));
    other.session.Open();
    other.database.Open();
    const ClientId intruder = other.client.id();
    EXPECT_EQ(CodeOf([&] { engine_.CursorMoveTo(intruder, 1, CursorMove::First); }), ErrorCode::InvalidArgument);
    // Tries handles 1 to 11 with each kind of close call, leaving out the two that belong to the
    // second client. Those it may close, so they would not throw.
    for (std::uint32_t handle = 1; handle < 12; ++handle) {
        if (handle == other.session.id() || handle == other.database.id()) continue;
        EXPECT_ANY_THROW(engine_.CursorClose(intruder, handle));
        EXPECT_ANY_THROW(engine_.DatabaseClose(intruder, handle));
        EXPECT_ANY_THROW(engine_.SessionRemove(intruder, handle));
    }
    EXPECT_EQ(times.RecordCount(), counts_["times"]);  // untouched
}

TEST_F(EngineTest, ClosingTheClientClosesEverythingItOpened) {
    TffTable times;
    vt::OpenTable(times, chain_.database, "times");
    // Only the client is closed here; the session and the table opened through it must become
    // inactive with it.
    chain_.client.Close();
    EXPECT_FALSE(chain_.session.active());
    EXPECT_FALSE(times.active());
    // A new client is needed to ask for the statistics. It is the one client they count, so
    // nothing of the first remains.
    ClientChain other(engine_, QStringLiteral("Current"));
    other.session.Open();
    const ServerStatistics statistics = other.session.GetServerStatistics();
    EXPECT_EQ(statistics.clients, 1u);
    EXPECT_EQ(statistics.openCursors, 0u);
}

}  // namespace
