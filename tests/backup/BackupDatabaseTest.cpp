// Full backups and yearly archives through the real database server, with the ZIPs read back
// by an independent reader (Info-ZIP's unzip).
#include "backup/BackupDatabase.h"
#include "backup/BackupRetention.h"
#include "base/EventLog.h"
#include "base/PathText.h"

#include "DatabaseFixtures.h"
#include "FtpServerProcess.h"
#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "ServerProcess.h"
#include "ZipReadBack.h"
#include "platform/Clock.h"
#include "storage/Table.h"
#include "tools/sample/SampleTables.h"
#include "tools/sample/Scramble.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, 0}).value();
}

using testing::RecordingEcho;

QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::set<QString> ZipEntries(const QString& zip) {
    const QStringList lines = RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return {lines.begin(), lines.end()};
}

fs::path Unzip(const QString& zip, const fs::path& folder) {
    fs::create_directories(folder);
    RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), zip, QStringLiteral("-d"), FromPath(folder)});
    return folder;
}

QStringList Names(const fs::path& folder, const char* prefix) {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) names << FromPath(entry.path().filename());
    names.sort();
    return names;
}

// One log record just before the end of 31 December 2016, which a range ending at
// 23:59:59.91 would miss.
constexpr double kLateOnNewYearsEve = 0.99999942;

class BackupDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadSettings(TheSettings());
        settings().FileDateFormat = MakeFileDateFormat(QLocale::c());
        settings().LogEchoList = &echo_;
        dataFolder_ = ToPath(settings().DataFolder);
        backupFolder_ = ToPath(settings().BackupFolder);
        sample::SampleOptions options;
        options.employees = Employees();
        options.years = 5;
        options.lastDay = static_cast<int>(At(2021, 4, 27));
        options.scrambleKey = settings().ScrambleKey.toStdString();
        for (const auto& table : sample::WriteSampleDatabase(dataFolder_, options)) counts_[table.name] = table.records;
        AddLogRecord(At(2016, 12, 31) + kLateOnNewYearsEve);
        AddRecordsOfTheCase();
        server_ = std::make_unique<vt::ServerProcess>(sandbox_.root() / "server");
        remote_ = std::make_unique<vt::RemoteChain>(server_->serverName());
        remote_->chain.session.Open();
        remote_->chain.session.AddAlias(QStringLiteral("Current"), settings().DataFolder);
        // As the start-up check points it: the export database lies in the Backup alias's folder.
        remote_->chain.session.AddAlias(QStringLiteral("Backup"), settings().BackupFolder);
        // The test reads extracted backups and folders of its own through the server too.
        remote_->chain.session.AddAlias(QStringLiteral("Sandbox"), FromPath(sandbox_.root()) + "/");
        remote_->chain.database.Open();
    }
    void TearDown() override { settings().LogEchoList = nullptr; }

    static SharedSettings& settings() { return TheSettings(); }
    virtual void AddRecordsOfTheCase() {}
    virtual int Employees() const { return 4; }

    void AddLogRecord(DateTime when) {
        auto log = storage::Table::Open(storage::TableFilePath(dataFolder_, "log"));
        storage::RecordBuffer record(log->dictionary());
        record.Set(sample::changelog::kUpdDate, when);
        record.Set(sample::changelog::kUser, std::string("late"));
        log->Insert(record);
        ++counts_["log"];
    }

    // Records of a table in a folder (the live one, or an extracted ZIP), optionally in one year.
    std::uint64_t CountIn(const QString& folderOrAlias, const char* table, int year = 0) {
        db::TffDatabase database;
        database.setSession(&remote_->chain.session);
        database.setDatabaseName(QStringLiteral("count"));
        database.setAliasName(folderOrAlias);
        database.Open();
        db::TffTable cursor;
        vt::OpenTable(cursor, database, table, year == 0 ? "" : (std::string(table) == "times" ? "Date" : "Updated"));
        if (year != 0) cursor.SetRange({At(year, 1, 1)}, {At(year + 1, 1, 1) - 1e-9});
        const std::uint64_t count = cursor.RecordCount();
        cursor.Close();
        database.Close();
        return count;
    }

    // Every record of a table, in a stable order, to compare a copy with the live table.
    std::vector<db::Row> RowsIn(const QString& folderOrAlias, const char* table) {
        db::TffDatabase database;
        database.setSession(&remote_->chain.session);
        database.setDatabaseName(QStringLiteral("rows"));
        database.setAliasName(folderOrAlias);
        database.Open();
        db::TffTable cursor;
        vt::OpenTable(cursor, database, table);
        std::vector<db::Row> rows;
        std::optional<db::RefNum> from;
        for (;;) {
            const db::RecordBatch batch = cursor.ReadBatch(from, true, 500);
            rows.insert(rows.end(), batch.rows.begin(), batch.rows.end());
            if (batch.reachedEnd || batch.refs.empty()) break;
            from = batch.refs.back();
        }
        cursor.Close();
        database.Close();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    BackupOutcome Run(int yearsToKeep, QString& zip, const CloudLogin& login = {}) {
        return BackupDatabase(remote_->chain.database, login, yearsToKeep, zip);
    }

    vt::TestSandbox sandbox_;
    RecordingEcho echo_;
    fs::path dataFolder_;
    fs::path backupFolder_;
    std::map<std::string, std::uint64_t> counts_;
    std::unique_ptr<vt::ServerProcess> server_;
    std::unique_ptr<vt::RemoteChain> remote_;
};

// A table named with "%2" (a plain file name): its log line keeps the name as it is and the
// record count in its own place.
class PercentTableNameTest : public BackupDatabaseTest {
protected:
    void AddRecordsOfTheCase() override {
        fs::copy_file(dataFolder_ / "employees.ff2", dataFolder_ / "odd%2name%1.ff2");
    }
};

TEST_F(PercentTableNameTest, LogsTheNameAsItIs) {
    QString zip;
    ASSERT_EQ(Run(0, zip), BackupOutcome::kDone);
    EXPECT_EQ(echo_.Count("Copying odd%2name%1 (" + QString::number(counts_["employees"]) + " records)"), 1)
        << echo_.lines.join('\n').toStdString();
}

TEST_F(BackupDatabaseTest, AFullBackupHoldsEveryTableButIdWithItsRecords) {
    platform::ManualClock clock(At(2021, 4, 27, 15, 16, 38));
    platform::ScopedClock installed(clock);
    QString zip;
    ASSERT_EQ(Run(0, zip), BackupOutcome::kDone);
    EXPECT_EQ(zip, settings().BackupFolder + "VTBackup 2021.04.27 15.16.38.zip");
    EXPECT_EQ(ZipEntries(zip), (std::set<QString>{"employees.ff2", "log.ff2", "loc.ff2", "times.ff2"}));

    const fs::path extracted = Unzip(zip, sandbox_.root() / "extracted");
    for (const char* table : {"employees", "log", "loc", "times"}) {
        EXPECT_EQ(CountIn(FromPath(extracted) + "/", table), counts_[table]) << table;
        const auto copied = RowsIn(FromPath(extracted) + "/", table);
        EXPECT_EQ(copied.size(), counts_[table]) << table;
        EXPECT_EQ(copied, RowsIn(QStringLiteral("Current"), table)) << table;
        EXPECT_EQ(echo_.Count(QStringLiteral("Copying %1 (%2 records)").arg(table).arg(counts_[table])), 1) << table;
    }
    EXPECT_EQ(echo_.Count(QStringLiteral("Backup %1*.ff2 to %2 complete.").arg(settings().BackupFolder, zip)), 1);
    EXPECT_TRUE(Names(backupFolder_, "").filter(".ff2").isEmpty()) << "the copies are deleted";
    // A second backup within the same second gets a name of its own.
    ASSERT_EQ(Run(0, zip), BackupOutcome::kDone);
    EXPECT_EQ(zip, settings().BackupFolder + "VTBackup 2021.04.27 15.16.38 (1).zip");
}

TEST_F(BackupDatabaseTest, KeepsThirtyOldBackupsBesideTheNewOneAndNeverTouchesArchives) {
    for (int i = 0; i < 32; ++i) vt::WriteTextFile(backupFolder_ / ("VTBackup old " + std::to_string(10 + i) + ".zip"), "x");
    for (int i = 0; i < 35; ++i) vt::WriteTextFile(backupFolder_ / ("VTArchive for year " + std::to_string(1980 + i) + ".zip"), "x");
    for (int i = 0; i < 32; ++i)
        fs::last_write_time(backupFolder_ / ("VTBackup old " + std::to_string(10 + i) + ".zip"),
                            fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
    QString zip;
    ASSERT_EQ(Run(0, zip), BackupOutcome::kDone);
    EXPECT_EQ(Names(backupFolder_, "VTBackup").size(), 31);
    EXPECT_EQ(Names(backupFolder_, "VTArchive").size(), 35);
    EXPECT_EQ(echo_.Count("Delete old backup VTBackup old 10.zip"), 1);
    EXPECT_EQ(echo_.Count("Delete old backup VTBackup old 11.zip"), 1);
    EXPECT_EQ(echo_.Count("Delete old backup "), 2);
}

TEST_F(BackupDatabaseTest, AFullBackupIsSentToTheCloudOfTheCurrentLocation) {
    const CloudLogin login = ReadCloudLogin(remote_->chain.database, settings());
    ASSERT_FALSE(login.empty());
    EXPECT_TRUE(login.userName.endsWith("@" + settings().CloudUserDomain));
    EXPECT_EQ(login.userName, login.userName.toLower());
    EXPECT_EQ(login.userName, "mainstreet@" + settings().CloudUserDomain);
    // The sample stores a random password; scrambling it again gives the stored text.
    db::TffTable locations;
    vt::OpenTable(locations, remote_->chain.database, "loc");
    ASSERT_TRUE(locations.Locate(QStringLiteral("current"), db::FieldValue{true}));
    EXPECT_EQ(locations.FieldByName(QStringLiteral("AuthPwd")).AsString().toStdString(),
              sample::ScramblePassword(login.password.toStdString(), settings().ScrambleKey.toStdString()));
    locations.Close();

    const fs::path account = sandbox_.root() / "account";
    auto ftp = std::make_unique<vt::FtpServerProcess>(account, login.userName, login.password);
    settings().CloudHost = QStringLiteral("127.0.0.1");
    settings().CloudPort = ftp->port();
    QString zip;
    ASSERT_EQ(Run(0, zip, login), BackupOutcome::kDone);
    const fs::path sent = account / ToPath(zip).filename();
    EXPECT_EQ(vt::ReadTextFile(sent), vt::ReadTextFile(ToPath(zip)));
    EXPECT_EQ(echo_.Count(QStringLiteral("Send to cloud %1 complete.").arg(zip)), 1);
    for (const QString& line : echo_.lines) EXPECT_FALSE(line.contains(login.password));

    // A failing upload: the local ZIP stays, and the output names it, since the backup was made.
    ftp.reset();
    ftp = std::make_unique<vt::FtpServerProcess>(account, login.userName, QStringLiteral("another password"));
    settings().CloudPort = ftp->port();
    ASSERT_EQ(Run(0, zip, login), BackupOutcome::kFailed);
    EXPECT_TRUE(QFileInfo::exists(zip)) << zip.toStdString();
    EXPECT_EQ(echo_.Count("Error. Backup problem "), 1);
    EXPECT_EQ(Names(backupFolder_, "VTBackup").size(), 2);
}

// No current location means no login at all, and so no upload to an account of earlier days.
TEST_F(BackupDatabaseTest, ALoginNeedsACurrentLocationWithAReadablePassword) {
    struct Case {
        const char* folder;
        bool current;
        const char* stored;
        bool loggedError;
    };
    const Case cases[] = {
        {"no current", false, "plain", false},
        {"empty password", true, "||ENCR||", false},
        {"damaged password", true, "||ENCR||4x41", true},
        {"plain password", true, "plain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = sandbox_.root() / c.folder;
        fs::create_directories(folder);
        {
            auto loc = storage::Table::Create(storage::TableFilePath(folder, "loc"), sample::LocationsDictionary(4096));
            storage::RecordBuffer record(loc->dictionary());
            record.Set(sample::locations::kNumber, std::int64_t{1});
            record.Set(sample::locations::kLocationName, std::string("Only"));
            record.Set(sample::locations::kCurrent, c.current);
            record.Set(sample::locations::kAuthName, std::string("Smith"));
            record.Set(sample::locations::kAuthPwd, std::string(c.stored));
            loc->Insert(record);
        }
        db::TffDatabase database;
        database.setSession(&remote_->chain.session);
        database.setDatabaseName(QStringLiteral("locations"));
        database.setAliasName(FromPath(folder) + "/");
        database.Open();
        echo_.lines.clear();
        const CloudLogin login = ReadCloudLogin(database, settings());
        const bool expectLogin = std::string(c.folder) == "plain password";
        EXPECT_EQ(login.empty(), !expectLogin);
        if (expectLogin) {
            EXPECT_EQ(login.userName, "smith@" + settings().CloudUserDomain);
        }
        EXPECT_EQ(echo_.Count("Error. The stored cloud password is damaged"), c.loggedError ? 1 : 0);
    }
}

TEST_F(BackupDatabaseTest, RefusesWhenAnotherBackupRunsOrTheFolderIsTheDataFolder) {
    QString zip;
    {
        const auto lock = TryTakeBackupLock(settings());
        ASSERT_TRUE(lock);
        EXPECT_FALSE(TryTakeBackupLock(settings()));
        EXPECT_EQ(Run(0, zip), BackupOutcome::kBusy);
        EXPECT_EQ(echo_.Count("Error. Backup problem Another backup is running"), 1);
    }
    settings().BackupFolder = settings().DataFolder;
    EXPECT_EQ(Run(0, zip), BackupOutcome::kFailed);
    EXPECT_EQ(echo_.Count("Error. Backup problem The backup folder"), 1);
    for (const char* table : {"employees", "id", "log", "loc", "times"})
        EXPECT_EQ(CountIn(QStringLiteral("Current"), table), counts_[table]) << table;
    EXPECT_TRUE(Names(dataFolder_, "VTBackup").isEmpty());
}

TEST_F(BackupDatabaseTest, ArchivesEachOldYearIntoItsOwnZip) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    std::map<int, std::uint64_t> timesIn, logIn;
    for (int year = 2016; year <= 2021; ++year) {
        timesIn[year] = CountIn(QStringLiteral("Current"), "times", year);
        logIn[year] = CountIn(QStringLiteral("Current"), "log", year);
    }
    ASSERT_GT(timesIn[2016], 0u);
    QString zip;
    ASSERT_EQ(Run(2, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_TRUE(zip.isEmpty());

    EXPECT_EQ(Names(backupFolder_, "VTArchive"),
              (QStringList{"VTArchive for year 2016 2021.06.01 12.00.00.zip", "VTArchive for year 2017 2021.06.01 12.00.00.zip",
                           "VTArchive for year 2018 2021.06.01 12.00.00.zip"}));
    qsizetype previous = -1;
    for (int year = 2016; year <= 2018; ++year) {
        SCOPED_TRACE(year);
        const qsizetype exporting = echo_.IndexOf(QStringLiteral("Exporting year %1").arg(year));
        EXPECT_GT(exporting, previous);
        previous = exporting;
        const QString archive = settings().BackupFolder + QStringLiteral("VTArchive for year %1 2021.06.01 12.00.00.zip").arg(year);
        EXPECT_EQ(ZipEntries(archive), (std::set<QString>{"employees.ff2", "log.ff2", "loc.ff2", "times.ff2"}));
        const QString extracted = FromPath(Unzip(archive, sandbox_.root() / std::to_string(year))) + "/";
        EXPECT_EQ(CountIn(extracted, "times"), timesIn[year]);
        EXPECT_EQ(CountIn(extracted, "times", year), timesIn[year]);
        EXPECT_EQ(CountIn(extracted, "log"), logIn[year]);
        EXPECT_EQ(CountIn(extracted, "employees"), counts_["employees"]);
        EXPECT_EQ(CountIn(QStringLiteral("Current"), "times", year), 0u);
        EXPECT_EQ(CountIn(QStringLiteral("Current"), "log", year), 0u);
    }
    for (int year = 2019; year <= 2021; ++year) EXPECT_EQ(CountIn(QStringLiteral("Current"), "times", year), timesIn[year]);
    EXPECT_EQ(echo_.Count("Exporting year"), 3);
    EXPECT_EQ(echo_.Count("Removing old times records"), 3);
    EXPECT_TRUE(Names(backupFolder_, "").filter(".ff2").isEmpty());

    // Nothing older than the limit is left: a second run writes nothing.
    ASSERT_EQ(Run(2, zip), BackupOutcome::kDone);
    EXPECT_EQ(Names(backupFolder_, "VTArchive").size(), 3);
}

// A record an instant before New Year rounds to the next year at millisecond precision, but it
// lies in the old year's range: the old year is archived, and the loop does not stall.
class InstantBeforeNewYearTest : public BackupDatabaseTest {
protected:
    void AddRecordsOfTheCase() override { AddLogRecord(At(2016, 1, 1) - 1e-10); }
};

TEST_F(InstantBeforeNewYearTest, IsArchivedWithItsYear) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    QString zip;
    ASSERT_EQ(Run(2, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    const QString archive = settings().BackupFolder + "VTArchive for year 2015 2021.06.01 12.00.00.zip";
    ASSERT_TRUE(fs::exists(ToPath(archive)));
    EXPECT_EQ(CountIn(FromPath(Unzip(archive, sandbox_.root() / "2015")) + "/", "log"), 1u);
    EXPECT_EQ(echo_.Count("still in the live tables"), 0);
}

// A record without a date belongs to no year. The product's own "log" always has a date; a
// table of another installation may not, so here "log" allows an empty one: the years around
// it are archived, it stays in the live table, and the run comes to its end.
class RecordWithoutDateTest : public BackupDatabaseTest {
protected:
    void AddRecordsOfTheCase() override {
        const auto path = storage::TableFilePath(dataFolder_, "log");
        std::filesystem::remove(path);
        auto log = storage::Table::Create(
            path, storage::Dictionary({{"UpdDate", storage::FieldType::DateTime, 0, false},
                                       {"User", storage::FieldType::Text, 20, false},
                                       {"Action", storage::FieldType::Text, 20, false},
                                       {"Detail", storage::FieldType::Text, 120, false}},
                                      {{"Updated", {{sample::changelog::kUpdDate, false, false}}, false}}, 4096),
            4096);
        for (const std::optional<DateTime> when : {std::optional<DateTime>(), std::optional<DateTime>(At(2016, 5, 1)),
                                                   std::optional<DateTime>(At(2020, 5, 1))}) {
            storage::RecordBuffer record(log->dictionary());
            if (when) record.Set(sample::changelog::kUpdDate, *when);
            record.Set(sample::changelog::kUser, std::string("someone"));
            log->Insert(record);
        }
        counts_["log"] = 3;
    }
};

TEST_F(RecordWithoutDateTest, StaysLiveAndTheArchiveEnds) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    QString zip;
    ASSERT_EQ(Run(2, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(echo_.Count("Exporting year 1899"), 0);
    EXPECT_EQ(echo_.Count("still in the live tables"), 0);
    EXPECT_EQ(Names(backupFolder_, "VTArchive").size(), 3);
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "log"), 2u);  // the record of 2020 and the one without a date
}

// The zero date (30 December 1899) is a date like any other: its year is archived first.
class ZeroDateTest : public BackupDatabaseTest {
protected:
    void AddRecordsOfTheCase() override { AddLogRecord(0.0); }
};

TEST_F(ZeroDateTest, GivesAnArchiveFor1899) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    QString zip;
    ASSERT_EQ(Run(2, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_LT(echo_.IndexOf("Exporting year 1899"), echo_.IndexOf("Exporting year 2016"));
    const QString archive = settings().BackupFolder + "VTArchive for year 1899 2021.06.01 12.00.00.zip";
    ASSERT_TRUE(fs::exists(ToPath(archive)));
    EXPECT_EQ(CountIn(FromPath(Unzip(archive, sandbox_.root() / "1899")) + "/", "log"), 1u);
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "log", 1899), 0u);
    EXPECT_EQ(Names(backupFolder_, "VTArchive").size(), 4);
}

// Noon of 1 January 1899 is stored below that day's start (dates before 1900 count the time of
// day away from zero), so the year's range does not hold it and the year is found again after
// its archive: the run stops there rather than archive that year for ever.
class SameYearFoundTwiceTest : public BackupDatabaseTest {
protected:
    void AddRecordsOfTheCase() override { AddLogRecord(At(1899, 1, 1) - 0.5); }
};

TEST_F(SameYearFoundTwiceTest, StopsTheArchive) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    const std::uint64_t times2016 = CountIn(QStringLiteral("Current"), "times", 2016);
    QString zip;
    ASSERT_EQ(Run(2, zip), BackupOutcome::kFailed);
    EXPECT_EQ(echo_.Count("Error. The records of 1899 are still in the live tables after their archive; the archive stops."), 1)
        << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(echo_.Count("Exporting year 1899"), 1);
    EXPECT_EQ(echo_.Count("Exporting year 2016"), 0);
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "times", 2016), times2016);
}

// Records leave the live tables only while the year's range holds as many as went into the ZIP:
// a table that changed meanwhile keeps its records. (A ZIP that is not written keeps them too,
// see AYearWhoseZipCannotBeWrittenKeepsItsRecords.)
TEST_F(BackupDatabaseTest, ATableThatChangedDuringItsArchiveKeepsItsRecords) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    const std::uint64_t times2016 = CountIn(QStringLiteral("Current"), "times", 2016);
    const std::uint64_t log2016 = CountIn(QStringLiteral("Current"), "log", 2016);
    std::uint64_t removedMeanwhile = 0;
    bool changed = false;
    BackupOptions options;
    // "log" is copied before "times": another client deletes some of its records of the year
    // between its copy and the removal of the archived records.
    options.tableProgress = [&](const QString& table, int, int) {
        if (changed || table != QLatin1String("times")) return;
        changed = true;
        db::TffTable log;
        vt::OpenTable(log, remote_->chain.database, "log", "Updated");
        log.SetRange({At(2016, 1, 1)}, {At(2016, 7, 1)});
        removedMeanwhile = log.DeleteRecords();
        log.Close();
    };
    QString zip;
    ASSERT_EQ(BackupDatabase(remote_->chain.database, {}, 2, zip, options), BackupOutcome::kFailed)
        << echo_.lines.join("\n").toStdString();
    ASSERT_GT(removedMeanwhile, 0u);
    EXPECT_EQ(echo_.Count("Error. Backup problem log changed while it was archived; its records stay in place."), 1)
        << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "log", 2016), log2016 - removedMeanwhile);
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "times", 2016), times2016);
}

// A copy that another program deletes before the ZIP is written fails the run: no ZIP that
// lacks a table is called a backup or an archive, and no record leaves the live tables.
TEST_F(BackupDatabaseTest, ACopyDeletedBeforeTheZipFailsTheRunAndKeepsEveryRecord) {
    for (const int yearsToKeep : {2, 0}) {
        SCOPED_TRACE(yearsToKeep);
        platform::ManualClock clock(At(2021, 6, 1, 12, 0, yearsToKeep));
        platform::ScopedClock installed(clock);
        echo_.lines.clear();
        const std::uint64_t times2016 = CountIn(QStringLiteral("Current"), "times", 2016);
        const std::uint64_t log2016 = CountIn(QStringLiteral("Current"), "log", 2016);
        bool deleted = false;
        BackupOptions options;
        // "log" is copied before "times".
        options.tableProgress = [&](const QString& table, int, int) {
            if (table == QLatin1String("times") && !deleted) deleted = fs::remove(backupFolder_ / "log.ff2");
        };
        QString zip;
        ASSERT_EQ(BackupDatabase(remote_->chain.database, {}, yearsToKeep, zip, options), BackupOutcome::kFailed)
            << echo_.lines.join("\n").toStdString();
        ASSERT_TRUE(deleted);
        EXPECT_EQ(echo_.Count("Backup problem The copy " + settings().BackupFolder + "log.ff2 is gone before it was zipped; nothing is zipped."), 1)
            << echo_.lines.join("\n").toStdString();
        EXPECT_TRUE(Names(backupFolder_, "VTArchive").isEmpty());
        EXPECT_TRUE(Names(backupFolder_, "VTBackup").isEmpty());
        EXPECT_EQ(echo_.Count("Removing old "), 0);
        EXPECT_EQ(CountIn(QStringLiteral("Current"), "log", 2016), log2016);
        EXPECT_EQ(CountIn(QStringLiteral("Current"), "times", 2016), times2016);
    }

    echo_.lines.clear();
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 10));
    platform::ScopedClock installed(clock);
    const std::uint64_t times2016 = CountIn(QStringLiteral("Current"), "times", 2016);
    const std::uint64_t log2016 = CountIn(QStringLiteral("Current"), "log", 2016);
    QString zip;
    ASSERT_EQ(Run(2, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "log", 2016), 0u);
    const QString extracted =
        FromPath(Unzip(settings().BackupFolder + "VTArchive for year 2016 2021.06.01 12.00.10.zip", sandbox_.root() / "2016")) + "/";
    EXPECT_EQ(CountIn(extracted, "times"), times2016);
    EXPECT_EQ(CountIn(extracted, "log"), log2016);
}

// With five years kept in 2021, 2016 and later stay: a database whose oldest record is of 2017
// gets no archive.
TEST_F(BackupDatabaseTest, FiveYearsKeptAndTheOldestRecordIn2017GiveNoArchive) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    for (const auto& [table, index] : {std::pair{"times", "Date"}, std::pair{"log", "Updated"}}) {
        db::TffTable older;
        vt::OpenTable(older, remote_->chain.database, table, index);
        older.SetRange({At(1800, 1, 1)}, {At(2017, 1, 1) - 1e-9});
        older.DeleteRecords();
        older.Close();
    }
    ASSERT_GT(CountIn(QStringLiteral("Current"), "times", 2017), 0u);
    QString zip;
    ASSERT_EQ(Run(5, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(echo_.Count("Exporting year"), 0);
    EXPECT_TRUE(Names(backupFolder_, "VTArchive").isEmpty());
}

// The earliest year comes from either table: here "times" is empty and "log" has no 2017.
TEST_F(BackupDatabaseTest, ArchivesOnlyTheYearsThatHaveRecords) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    {
        db::TffTable times;
        vt::OpenTable(times, remote_->chain.database, "times");
        times.DeleteRecords();
        db::TffTable log;
        vt::OpenTable(log, remote_->chain.database, "log", "Updated");
        log.SetRange({At(2017, 1, 1)}, {At(2018, 1, 1) - 1e-9});
        log.DeleteRecords();
    }
    const std::uint64_t log2018 = CountIn(QStringLiteral("Current"), "log", 2018);
    QString zip;
    ASSERT_EQ(Run(2, zip), BackupOutcome::kDone);
    EXPECT_EQ(Names(backupFolder_, "VTArchive"),
              (QStringList{"VTArchive for year 2016 2021.06.01 12.00.00.zip", "VTArchive for year 2018 2021.06.01 12.00.00.zip"}));
    const QString extracted =
        FromPath(Unzip(settings().BackupFolder + "VTArchive for year 2018 2021.06.01 12.00.00.zip", sandbox_.root() / "2018")) + "/";
    EXPECT_EQ(CountIn(extracted, "times"), 0u);
    EXPECT_EQ(CountIn(extracted, "log"), log2018);
    EXPECT_EQ(echo_.Count("Copying times"), 0);
}

// Records leave the live tables only after their ZIP exists: a year whose ZIP cannot be written
// keeps every record in place, and its copies are mere leftovers.
TEST_F(BackupDatabaseTest, AYearWhoseZipCannotBeWrittenKeepsItsRecords) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    const std::uint64_t times2016 = CountIn(QStringLiteral("Current"), "times", 2016);
    const std::uint64_t log2016 = CountIn(QStringLiteral("Current"), "log", 2016);
    // Something already stands where the year's ZIP is written.
    const QString archive = settings().BackupFolder + "VTArchive for year 2016 2021.06.01 12.00.00.zip";
    fs::create_directories(ToPath(PartialZipPath(archive)) / "in the way");

    QString zip;
    ASSERT_EQ(Run(2, zip), BackupOutcome::kFailed);
    EXPECT_FALSE(fs::exists(ToPath(archive)));
    EXPECT_EQ(echo_.Count(QStringLiteral("Error. Zip %1*.ff2 to %2 failed. ").arg(settings().BackupFolder, archive)), 1);
    EXPECT_EQ(echo_.Count("Status. Backup error: "), 1);
    EXPECT_EQ(echo_.Count("Error. Backup problem "), 1);
    EXPECT_EQ(echo_.Count("Removing old "), 0);
    EXPECT_EQ(echo_.Count("Exporting year 2017"), 0);
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "times", 2016), times2016);
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "log", 2016), log2016);
    EXPECT_TRUE(fs::exists(ToPath(SpareCopiesNote(settings())))) << "the copies left behind are vouched for";

    // The next run deletes those copies quietly and archives the year.
    fs::remove_all(ToPath(PartialZipPath(archive)));
    echo_.lines.clear();
    clock.AdvanceSeconds(1);
    ASSERT_EQ(Run(2, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(echo_.Count("Error. "), 0) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(CountIn(QStringLiteral("Current"), "times", 2016), 0u);
    const QString extracted =
        FromPath(Unzip(settings().BackupFolder + "VTArchive for year 2016 2021.06.01 12.00.01.zip", sandbox_.root() / "2016")) + "/";
    EXPECT_EQ(CountIn(extracted, "times"), times2016);
    EXPECT_EQ(CountIn(extracted, "log"), log2016);
    EXPECT_TRUE(Names(backupFolder_, "Kept").isEmpty());
    EXPECT_TRUE(Names(backupFolder_, "").filter(".ff2").isEmpty());
    EXPECT_FALSE(fs::exists(ToPath(SpareCopiesNote(settings()))));
}

// The next run deletes the copies a run left only when the run's note vouches for them; other
// table files in the backup folder may hold the only copy of records and are kept aside.
TEST_F(BackupDatabaseTest, LeftoverTablesAreDeletedOnlyWhenVouchedFor) {
    platform::ManualClock clock(At(2021, 6, 1, 12, 0, 0));
    platform::ScopedClock installed(clock);
    struct Case {
        const char* name;
        bool note;
        bool folderBlocked;
        BackupOutcome outcome;
        const char* errorLine;
    };
    const Case cases[] = {
        {"vouched for", true, false, BackupOutcome::kDone, nullptr},
        {"unknown", false, false, BackupOutcome::kDone, "are no copies of a backup that can be deleted; they are kept in "},
        {"noted without names", false, false, BackupOutcome::kDone, "are no copies of a backup that can be deleted; they are kept in "},
        {"unknown, cannot move", false, true, BackupOutcome::kFailed, "and no backup runs until they are moved away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString kept = settings().BackupFolder + "Kept tables " + FileDateText(clock.Now(), settings().FileDateFormat);
        fs::copy_file(dataFolder_ / "times.ff2", backupFolder_ / "times.ff2", fs::copy_options::overwrite_existing);
        if (c.note) WriteSpareCopiesNote(settings(), {"employees.ff2", "times.ff2"});
        if (c.folderBlocked) vt::WriteTextFile(ToPath(kept), "a file where the folder would go");
        // A note that names no table vouches for none.
        if (std::string(c.name) == "noted without names")
            vt::WriteTextFile(ToPath(SpareCopiesNote(settings())), "The table files here are copies a backup is making.\r\n");
        echo_.lines.clear();
        QString zip;
        ASSERT_EQ(Run(0, zip), c.outcome) << echo_.lines.join("\n").toStdString();
        EXPECT_EQ(echo_.Count("Error. "), c.errorLine == nullptr ? 0 : (c.outcome == BackupOutcome::kDone ? 1 : 2));
        if (c.errorLine != nullptr) {
            EXPECT_EQ(echo_.Count(QStringLiteral("Error. The tables times.ff2 in %1 ").arg(settings().BackupFolder)), 1);
            EXPECT_EQ(echo_.Count(c.errorLine), 1) << echo_.lines.join("\n").toStdString();
        }
        if (c.outcome == BackupOutcome::kDone && c.note) {
            EXPECT_FALSE(fs::exists(ToPath(kept)));
        } else if (c.outcome == BackupOutcome::kDone) {
            EXPECT_EQ(CountIn(kept + "/", "times"), counts_["times"]);
        } else {
            // The table stays, and every later backup refuses to start until someone took care of it.
            EXPECT_EQ(CountIn(settings().BackupFolder, "times"), counts_["times"]);
            echo_.lines.clear();
            ASSERT_EQ(Run(0, zip), BackupOutcome::kFailed);
            EXPECT_EQ(echo_.Count("Error. Backup problem The tables in " + settings().BackupFolder + " hold records that may be in no archive"), 1);
            EXPECT_EQ(CountIn(settings().BackupFolder, "times"), counts_["times"]);
        }
        clock.AdvanceSeconds(1);
    }
}

// Other table files in the backup folder (the "Backup" alias pointed at the sample folder, say)
// are no copies of a backup, whether or not a note from a run cut off lies beside them: they are
// named in a warning line, left where they are and kept out of the ZIP.
TEST_F(BackupDatabaseTest, TablesNoBackupMadeAreLeftAloneAndNotZipped) {
    for (const bool noteOfARunCutOff : {false, true}) {
        SCOPED_TRACE(noteOfARunCutOff ? "with a note" : "without a note");
        fs::copy_file(dataFolder_ / "times.ff2", backupFolder_ / "sample.ff2", fs::copy_options::overwrite_existing);
        if (noteOfARunCutOff) {
            WriteSpareCopiesNote(settings(), {"employees.ff2", "loc.ff2", "log.ff2", "times.ff2"});
            fs::copy_file(dataFolder_ / "loc.ff2", backupFolder_ / "loc.ff2", fs::copy_options::overwrite_existing);
        }
        echo_.lines.clear();
        QString zip;
        ASSERT_EQ(Run(0, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
        EXPECT_EQ(echo_.Count(QStringLiteral("Status. Warning: the tables sample.ff2 in %1 were made by no backup; they are left "
                                             "alone and not zipped.")
                                  .arg(settings().BackupFolder)),
                  1)
            << echo_.lines.join("\n").toStdString();
        EXPECT_EQ(echo_.Count("Error. "), 0) << echo_.lines.join("\n").toStdString();
        EXPECT_EQ(CountIn(settings().BackupFolder, "sample"), counts_["times"]);
        EXPECT_EQ(ZipEntries(zip), (std::set<QString>{"employees.ff2", "log.ff2", "loc.ff2", "times.ff2"}));
        EXPECT_EQ(Names(backupFolder_, "").filter(".ff2"), QStringList{"sample.ff2"});
        EXPECT_TRUE(Names(backupFolder_, "Kept").isEmpty());
    }
}

// An export that fails halfway asks the server to let go of the copies it made, as a finished
// one does (on Windows a copy held open could not be deleted by any later backup).
TEST_F(BackupDatabaseTest, AnExportThatFailsHalfwayLetsTheServerGoOfTheCopies) {
    // A folder where the copy of "log" goes: creating that copy fails after others are made.
    fs::create_directories(backupFolder_ / "log.ff2" / "in the way");
    QString zip;
    ASSERT_EQ(Run(0, zip), BackupOutcome::kFailed);
    EXPECT_EQ(echo_.Count("Copying employees"), 1) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(remote_->chain.session.GetServerStatistics().openTables, 0u);

    fs::remove_all(backupFolder_ / "log.ff2");
    ASSERT_EQ(Run(0, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(ZipEntries(zip), (std::set<QString>{"employees.ff2", "log.ff2", "loc.ff2", "times.ff2"}));
}

// The ZIP holds the copies the server made byte for byte, as readers other than libzip see it.
TEST_F(BackupDatabaseTest, OtherReadersFindTheCopiesByteForByteInTheZip) {
    const fs::path copies = sandbox_.root() / "copies";
    BackupOptions options;
    // Told while the ZIP is written: the copies are complete and not yet deleted.
    options.progress = [&](double) {
        if (fs::exists(copies)) return;
        fs::create_directories(copies);
        for (const auto& entry : fs::directory_iterator(backupFolder_))
            if (entry.path().extension() == ".ff2") fs::copy_file(entry.path(), copies / entry.path().filename());
    };
    QString zip;
    ASSERT_EQ(BackupDatabase(remote_->chain.database, {}, 0, zip, options), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(ZipEntries(zip), (std::set<QString>{"employees.ff2", "log.ff2", "loc.ff2", "times.ff2"}));
    EXPECT_EQ(Names(copies, ""), (QStringList{"employees.ff2", "loc.ff2", "log.ff2", "times.ff2"}));
    EXPECT_EQ(vt::ZipReadBackFaults(zip, copies), QString());
}

// Enough "times" records that its copy is many times the pieces being compressed at once.
class LargeCopyTest : public BackupDatabaseTest {
protected:
    int Employees() const override { return 60; }
};

// A copy that cannot be read to its end while it is compressed (here it shrank under the ZIP)
// fails the backup as any ZIP failure does: error lines, no ZIP under either name, the server's
// copies closed, and the copies left to the next run, which makes the backup.
TEST_F(LargeCopyTest, ACopyThatCannotBeReadFailsTheBackupCleanly) {
    const fs::path times = backupFolder_ / "times.ff2";
    BackupOptions options;
    bool shrunk = false;
    options.progress = [&](double) {
        if (shrunk) return;
        // No more than a few pieces of it are read yet: the rest is now missing.
        ASSERT_GT(fs::file_size(times), 8u * 1024 * 1024);
        fs::resize_file(times, 1000);
        shrunk = true;
    };
    QString zip;
    ASSERT_EQ(BackupDatabase(remote_->chain.database, {}, 0, zip, options), BackupOutcome::kFailed);
    EXPECT_TRUE(shrunk);
    EXPECT_TRUE(zip.isEmpty());
    EXPECT_EQ(echo_.Count(QStringLiteral("Error. Zip %1*.ff2 to ").arg(settings().BackupFolder)), 1) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(echo_.Count("it ended before"), 3) << "in the Zip, Backup error and Backup problem lines";
    EXPECT_EQ(echo_.Count("Error. Backup problem "), 1);
    EXPECT_TRUE(Names(backupFolder_, "partial-").isEmpty());
    EXPECT_TRUE(Names(backupFolder_, "VTBackup").isEmpty());
    EXPECT_EQ(remote_->chain.session.GetServerStatistics().openTables, 0u);
    EXPECT_TRUE(fs::exists(ToPath(SpareCopiesNote(settings())))) << "the copies left behind are vouched for";

    echo_.lines.clear();
    ASSERT_EQ(Run(0, zip), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(echo_.Count("Error. "), 0) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(CountIn(FromPath(Unzip(zip, sandbox_.root() / "extracted")) + "/", "times"), counts_["times"]);
}

// What a killed run left: ZIPs under their temporary names here and uploads under theirs in the
// cloud. The next backup deletes those older than an hour; younger ones may be written now.
TEST_F(BackupDatabaseTest, TheNextBackupDeletesStaleLeftoversOfBrokenZipsAndUploads) {
    const auto twoHoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const char* name : {"partial-VTBackup 2021.04.26.zip", "partial-VTBackup 2021.04.26.zip.Xy12Ab",
                             "partial-VTRepair now.zip"}) {
        vt::WriteTextFile(backupFolder_ / name, "cut off");
        if (std::string(name) != "partial-VTRepair now.zip") fs::last_write_time(backupFolder_ / name, twoHoursAgo);
    }
    const CloudLogin login = ReadCloudLogin(remote_->chain.database, settings());
    const fs::path account = sandbox_.root() / "account";
    for (const char* name : {"partial-VTBackup 2021.04.25.zip", "partial-VTBackup now.zip"}) {
        vt::WriteTextFile(account / name, "cut off");
        if (std::string(name) != "partial-VTBackup now.zip") fs::last_write_time(account / name, twoHoursAgo);
    }
    vt::FtpServerProcess ftp(account, login.userName, login.password);
    settings().CloudHost = QStringLiteral("127.0.0.1");
    settings().CloudPort = ftp.port();

    QString zip;
    ASSERT_EQ(Run(0, zip, login), BackupOutcome::kDone) << echo_.lines.join("\n").toStdString();
    EXPECT_EQ(Names(backupFolder_, "partial-"), QStringList{"partial-VTRepair now.zip"});
    EXPECT_EQ(echo_.Count("Status. Delete broken ZIP partial-VTBackup 2021.04.26.zip"), 2);
    EXPECT_EQ(Names(account, "partial-"), QStringList{"partial-VTBackup now.zip"});
    EXPECT_EQ(echo_.Count("Status. Delete broken upload partial-VTBackup 2021.04.25.zip"), 1);
    EXPECT_TRUE(fs::exists(account / ToPath(zip).filename()));
}

}  // namespace
}  // namespace vantrel
