// vtctl archive killed at random moments, over and over, sometimes together with the database
// server: after each kill every record of "times" and "log" that the sample database held is in
// the live tables (once, never twice) or in an archive ZIP that reads back, and every live table
// verifies clean. The next run starts where the killed one stopped; a run that gets to its end
// starts a new round on the original database.
#include "QtPrinters.h"
#include "RepairCheck.h"
#include "ServerProcess.h"
#include "TestSandbox.h"
#include "DatabaseFixtures.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "platform/Clock.h"
#include "base/Settings.h"
#include "storage/Cursor.h"
#include "storage/Table.h"
#include "tools/sample/SampleTables.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;

const char* const kArchivedTables[] = {"times", "log"};
const char* const kAllTables[] = {"employees", "id", "loc", "log", "times"};

// Each record by its bytes (the copies keep them unchanged), with how often it occurs.
using Records = std::map<std::string, int>;

Records ReadRecords(const fs::path& file) {
    storage::TableOptions options;
    options.readOnly = true;
    auto table = storage::Table::Open(file, options);
    Records records;
    storage::Cursor all(*table, 0);
    for (bool found = all.First(); found; found = all.Next()) {
        const storage::RecordBuffer record = all.Record();
        ++records[std::string(record.bytes().begin(), record.bytes().end())];
    }
    return records;
}

// The records of both archived tables in a folder, keyed by table.
std::map<std::string, Records> ReadArchivedTables(const fs::path& folder) {
    std::map<std::string, Records> tables;
    for (const char* name : kArchivedTables) tables[name] = ReadRecords(storage::TableFilePath(folder, name));
    return tables;
}

// What the last log line of the killed run says it was doing.
std::string PhaseOf(const QString& output) {
    const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
    const QString last = lines.isEmpty() ? QString() : lines.back();
    if (last.contains("Exporting year ") || last.contains("Copying ")) return "copying and zipping";
    if (last.contains(" complete.") && last.contains("Status. Backup ")) return "deleting the copies";
    if (last.contains("Removing old ")) return "removing archived records";
    if (lines.filter("Exporting year ").isEmpty()) return "starting, clearing leftovers";
    return "between years";
}

class ArchiveKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadSettings(TheSettings());
        data_ = ToPath(TheSettings().DataFolder);
        backups_ = ToPath(TheSettings().BackupFolder);
        ASSERT_EQ(RunVtctl({"sample", FromPath(data_) + "/", "--employees", "2", "--years", "5"}).code, 0);
        WithoutCloudPasswords();
        fs::copy(data_, original_);
        for (const char* name : kArchivedTables) original_records_[name] = ReadRecords(storage::TableFilePath(original_, name));
        StartServer();
        vt::RemoteChain remote(server_->serverName());
        remote.chain.session.Open();
        remote.chain.session.AddAlias(QStringLiteral("Current"), FromPath(data_) + "/");
        // The server opens the export database only below an alias, as the start-up check sets it.
        remote.chain.session.AddAlias(QStringLiteral("Backup"), FromPath(backups_) + "/");
    }

    // No upload: the archive runs here without a cloud store.
    void WithoutCloudPasswords() {
        auto loc = storage::Table::Open(storage::TableFilePath(data_, "loc"));
        storage::Cursor all(*loc, 0);
        for (bool found = all.First(); found; found = all.Next()) {
            storage::RecordBuffer record = all.Record();
            record.SetNull(sample::locations::kAuthPwd);
            loc->Update(all.ref(), record);
        }
    }

    static void StartVtctl(const QStringList& arguments, QProcess& process) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(VTCTL_PATH, arguments);
    }

    struct Finished {
        int code;
        QString output;
    };
    static Finished RunVtctl(const QStringList& arguments) {
        QProcess process;
        StartVtctl(arguments, process);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
    }

    void StartServer() {
        server_ = std::make_unique<vt::ServerProcess>(sandbox_.root() / "server", 0, port_);
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort"}, {static_cast<int>(port_)});
    }

    // The original tables again, no ZIP and no copy: a new round.
    void Restore() {
        server_->Stop();
        fs::remove_all(data_);
        fs::copy(original_, data_);
        fs::remove_all(backups_);
        fs::create_directories(backups_);
        zips_.clear();
        StartServer();
    }

    // The archive ZIPs written so far, each read back (by Info-ZIP's unzip, which checks every
    // entry's CRC) once.
    void ReadNewZips() {
        for (const auto& entry : fs::directory_iterator(backups_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("VTArchive for year ", 0) != 0 || zips_.count(name) != 0) continue;
            const fs::path folder = sandbox_.root() / "unzipped" / std::to_string(unzipped_++);
            fs::create_directories(folder);
            QProcess unzip;
            unzip.setProcessChannelMode(QProcess::MergedChannels);
            unzip.start("unzip", {"-q", "-o", FromPath(entry.path()), "-d", FromPath(folder)});
            ASSERT_TRUE(unzip.waitForFinished(60000));
            ASSERT_EQ(unzip.exitCode(), 0) << name << " does not read back: " << unzip.readAll().toStdString();
            zips_[name] = ReadArchivedTables(folder);
            fs::remove_all(folder);
        }
    }

    // Every original record is in the live table or in one of the ZIPs; none is in the live table
    // more often than in the original.
    void ExpectNothingLost(const std::string& table, const Records& live, const std::string& when) {
        const Records& original = original_records_[table];
        std::size_t lost = 0, duplicated = 0, foreign = 0;
        for (const auto& [record, count] : live) {
            const auto it = original.find(record);
            if (it == original.end()) ++foreign;
            else if (count > it->second) ++duplicated;
        }
        for (const auto& [record, count] : original) {
            const auto inLive = live.find(record);
            int found = inLive == live.end() ? 0 : inLive->second;
            int inZip = 0;
            for (const auto& [name, tables] : zips_) {
                const auto it = tables.at(table).find(record);
                if (it != tables.at(table).end()) inZip = std::max(inZip, it->second);
            }
            if (found + inZip < count) ++lost;
        }
        EXPECT_EQ(lost, 0u) << table << " " << when;
        EXPECT_EQ(duplicated, 0u) << table << " " << when;
        EXPECT_EQ(foreign, 0u) << table << " " << when;
    }

    void CheckEverythingKept(const std::string& when) {
        ReadNewZips();
        for (const char* name : kAllTables) {
            // Opening for writing rolls back what a killed server left unfinished, as its restart would.
            storage::Table::Open(storage::TableFilePath(data_, name)).reset();
            vt::ExpectVerifiesClean(storage::TableFilePath(data_, name));
        }
        for (const char* name : kArchivedTables) ExpectNothingLost(name, ReadRecords(storage::TableFilePath(data_, name)), when);
    }

    // True when a live record of "times" or "log" lies before the year `limit`.
    bool HoldsRecordsBefore(int limit) {
        const DateTime start = platform::EncodeDateTime({limit, 1, 1}).value();
        auto times = storage::Table::Open(storage::TableFilePath(data_, "times"));
        storage::Cursor byDate(*times, "Date");
        if (byDate.First() && byDate.Record().GetNumber(sample::times::kInDate) < start) return true;
        auto log = storage::Table::Open(storage::TableFilePath(data_, "log"));
        storage::Cursor byUpdate(*log, "Updated");
        return byUpdate.First() && byUpdate.Record().GetNumber(sample::changelog::kUpdDate) < start;
    }

    vt::TestSandbox sandbox_;
    fs::path data_;
    fs::path backups_;
    fs::path original_ = sandbox_.root() / "original";
    quint16 port_ = vt::FreeTcpPort();
    std::unique_ptr<vt::ServerProcess> server_;
    std::map<std::string, Records> original_records_;
    std::map<std::string, std::map<std::string, Records>> zips_;
    int unzipped_ = 0;
};

TEST_F(ArchiveKillTest, EveryRecordStaysInTheLiveTablesOrInAZip) {
    const int limit = platform::DecodeDateTime(platform::Now())->year - 1;
    const QStringList archive = {"archive", "--keep", "1"};

    // One run without a kill: how long a whole run takes, and what it leaves.
    const auto began = std::chrono::steady_clock::now();
    const Finished whole = RunVtctl(archive);
    const auto wholeRun = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(whole.code, 0) << whole.output.toStdString();
    ASSERT_GE(whole.output.count("Exporting year "), 3) << whole.output.toStdString();
    server_->Stop();
    CheckEverythingKept("after a whole run");
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(HoldsRecordsBefore(limit));
    Restore();

    std::mt19937 random(20261214);
    const auto longest = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(wholeRun).count());
    std::map<std::string, int> killsIn;
    int kills = 0, serverKills = 0, finished = 0;
    for (int attempt = 0; kills < 110 && attempt < 400; ++attempt) {
        QProcess child;
        StartVtctl(archive, child);
        ASSERT_TRUE(child.waitForStarted());
        // Most kills should land inside a run, also when earlier kills left it less to do.
        child.waitForFinished(static_cast<int>(random() % (longest * 7 / 10) / 1000));
        const bool killed = child.state() != QProcess::NotRunning;
        const bool killServer = killed && random() % 4 == 0;
        if (killed) child.kill();
        if (killServer) server_->Kill();
        child.waitForFinished(10000);
        const QString output = QString::fromUtf8(child.readAll());
        server_->Stop();
        const std::string when = (killed ? "after kill " + std::to_string(kills + 1) + " in " + PhaseOf(output) : "after a whole run") +
                                 (killServer ? " (server killed too)" : "");
        CheckEverythingKept(when);
        if (HasFatalFailure() || HasFailure()) FAIL() << when << "\n" << output.toStdString();
        if (!killed) {
            ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
            EXPECT_FALSE(HoldsRecordsBefore(limit)) << output.toStdString();
            EXPECT_FALSE(output.contains("Error. ")) << output.toStdString();
            ++finished;
            Restore();
            continue;
        }
        ++kills;
        serverKills += killServer ? 1 : 0;
        ++killsIn[PhaseOf(output)];
        StartServer();
    }
    std::string report = "kills by phase:";
    for (const auto& [phase, count] : killsIn) report += " " + phase + " " + std::to_string(count) + ";";
    RecordProperty("KillsByPhase", report);
    std::printf("%s server killed too: %d; whole runs: %d\n", report.c_str(), serverKills, finished);
    EXPECT_EQ(kills, 110);
    EXPECT_GE(serverKills, 10);
    EXPECT_GE(killsIn["copying and zipping"], 10);
    EXPECT_GE(killsIn["removing archived records"] + killsIn["deleting the copies"], 3);
}

}  // namespace
}  // namespace vantrel
