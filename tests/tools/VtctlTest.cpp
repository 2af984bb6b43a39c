// vtctl run as a real process in a sandbox, as an operator or a script would run it.
#include "QtPrinters.h"
#include "ServerProcess.h"
#include "TestSandbox.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "base/Settings.h"
#include "platform/ServiceControl.h"
#include "storage/Cursor.h"
#include "storage/SelfCheck.h"
#include "storage/Table.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace vantrel {
namespace {

using testing::ReadTextFile;
using testing::TestSandbox;

// The plain password of a stored "AuthPwd": the hexadecimal bytes after the marker, each
// combined by exclusive or with the key phrase's byte at the same position.
std::string Unscramble(const QString& stored, const std::string& key) {
    // Its length serves as the position in the key as well: it is the number of bytes decoded so
    // far.
    std::string password;
    // The marker "||ENCR||" takes the first 8 characters, then two digits make one byte. With a
    // key that begins "ab", the digits 2023 give 0x20 ^ 0x61 = 'A' and 0x23 ^ 0x62 = 'A'. A single
    // digit left at the end is ignored, and the key must not be empty because of the remainder.
    for (qsizetype i = 8; i + 1 < stored.size(); i += 2)
        password += static_cast<char>(stored.mid(i, 2).toInt(nullptr, 16) ^ key[password.size() % key.size()]);
    return password;
}

// The two streams are kept apart because bad usage has to show on err while out stays empty.
struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Gives each test a sandbox and a path for a home folder of its own, and runs vtctl with both in
// its environment. The home folder is not created here: a test that needs it makes it before the
// first Run, and TearDown removes it.
class VtctlTest : public ::testing::Test {
protected:
    RunResult Run(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VANTREL_SANDBOX", FromPath(sandbox_.root()));
        // A home of its own shows that nothing is written outside the sandbox.
        environment.insert("HOME", FromPath(home_));
        // These two would take precedence over HOME and could lead vtctl to the real user's
        // folders.
        environment.remove("XDG_DATA_HOME");
        environment.remove("XDG_CONFIG_HOME");
        process.setProcessEnvironment(environment);
        process.start(VTCTL_PATH, arguments);
        process.write(input);
        // Ends the input, so that a command reading it sees the end instead of waiting for more
        // until the time is up.
        process.closeWriteChannel();
        // A timeout is recorded as a failure but does not stop the test, which then goes on with
        // whatever was printed so far.
        EXPECT_TRUE(process.waitForFinished(30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    std::filesystem::path AppData() const { return sandbox_.root() / "appdata" / "Vantrel"; }

    TestSandbox sandbox_;
    // Beside the sandbox, not in it: for a sandbox /tmp/x it is /tmp/x-home. A write that misses
    // the sandbox thus shows. It must be declared after sandbox_, whose root it uses.
    std::filesystem::path home_ = sandbox_.root().parent_path() / (sandbox_.root().filename().string() + "-home");

    // Removing a folder that was never made is no error, so tests without a home folder need no
    // special case.
    void TearDown() override { std::filesystem::remove_all(home_); }
};

TEST_F(VtctlTest, SettingsCreatesTheFoldersAndStoresTheSchedule) {
    // Must exist before the run, because the check for emptiness at the end throws for a missing
    // folder.
    std::filesystem::create_directories(home_);
    const auto result = Run({"settings"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    QStringList names;
    QMap<QString, QString> values;
    for (const QString& line : result.out.split('\n', Qt::SkipEmptyParts)) {
        // Only the first equals sign divides the line: "A=b=c" gives the name "A" and the value
        // "b=c".
        names << line.section('=', 0, 0);
        values[names.back()] = line.section('=', 1);
    }
    // The comparison covers the order as well as the names, so a setting that is added, dropped or
    // moved in the output has to be changed here too.
    const QStringList expectedNames = {
        "IniFileName", "ExeFolder", "AppDataFolder", "BackupFolder", "DataFolder", "SampleFolder",
        "ExportFolder", "TempFolder", "ComputerName", "AccessMethod", "ServerName", "NextBackup",
        "BackupsToKeep", "ProductTitle", "VersionText", "VersionNumber", "LatestVersion", "LogSource",
        "LogEchoList", "BusyCount", "FileDateFormat", "WindowsVersionText", "CloudHost", "CloudPort",
        "CloudTls", "CloudCaFile", "CloudUserDomain", "ScrambleKey", "SupportMailAddress", "ServerListenAddress", "ServerPort",
        "DiscoveryPort", "DiscoveryBroadcastAddress", "UpdateCheckAddress", "UpdateDownloadAddress", "UpdatePublisher",
        "UpdatePublisherCertificate"};
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(values["AppDataFolder"], FromPath(AppData()) + "/");
    EXPECT_EQ(values["ScrambleKey"], "(hidden)");
    EXPECT_EQ(values["UpdateCheckAddress"], "") << "a sandbox asks no update site";
    EXPECT_FALSE(result.out.contains("Vt5-Cloud"));  // the built-in key phrase

    for (const char* folder : {"Backup", "Data", "Sample", "Export", "Temp"})
        EXPECT_TRUE(std::filesystem::is_directory(AppData() / folder)) << folder;
    // Reads the registry file itself, which proves that the printed schedule was stored and not
    // merely computed for the output.
    const std::string store = ReadTextFile(sandbox_.root() / "registry" / "machine.reg");
    EXPECT_NE(store.find("\"NextBackup\"=\"" + values["NextBackup"].toStdString() + "\""), std::string::npos) << store;
    EXPECT_TRUE(std::filesystem::is_empty(home_));

    // A second run finds the stored schedule and keeps it.
    EXPECT_EQ(Run({"settings"}).out, result.out);
}

TEST_F(VtctlTest, LogAppendsTheLineItPrints) {
    const auto status = Run({"log", "Backup complete."});
    // Has to follow the status line, since the log file is compared with both lines in this order.
    const auto error = Run({"log", "--error", "Unable to stop server."});
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    ASSERT_EQ(error.exitCode, 0) << error.err.toStdString();

    // The time is optional because a time of exactly midnight is written as the date alone.
    const QRegularExpression statusLine(R"(^\d{4}\.\d\d\.\d\d( \d\d\.\d\d\.\d\d)? vtctl: Status\. Backup complete\.\n$)");
    const QRegularExpression errorLine(R"(^\d{4}\.\d\d\.\d\d( \d\d\.\d\d\.\d\d)? vtctl: Error\. Unable to stop server\.\n$)");
    EXPECT_TRUE(statusLine.match(status.out).hasMatch()) << status.out.toStdString();
    EXPECT_TRUE(errorLine.match(error.out).hasMatch()) << error.out.toStdString();

    std::vector<std::filesystem::path> logs;
    // Other files in the folder are passed over; only names that begin with "vtLog " count as
    // logs.
    for (const auto& entry : std::filesystem::directory_iterator(AppData()))
        if (entry.path().filename().string().rfind("vtLog ", 0) == 0) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    // The console line ends with a line feed and the stored one with carriage return and line
    // feed, so the last character is cut off before the file's line end is added.
    EXPECT_EQ(ReadTextFile(logs[0]), (status.out.chopped(1) + "\r\n" + error.out.chopped(1) + "\r\n").toStdString());
}

TEST_F(VtctlTest, BadUsageIsOneLineAndStatusTwo) {
    const QString folder = FromPath(sandbox_.root() / "sample");
    // From no command at all to options out of range, without a value or unknown. Numbers just
    // past a limit, such as 0 employees or 31 years, and a day that does not exist, 30 February,
    // must be refused like a misspelt word.
    const QStringList cases[] = {
        {}, {"bogus"}, {"log"}, {"log", "a", "b"}, {"log", "--bogus", "x"}, {"settings", "extra"},
        {"sample"}, {"sample", folder, "other"}, {"sample", folder, "--employees", "x"},
        {"sample", folder, "--employees=0"}, {"sample", folder, "--years", "31"},
        {"sample", folder, "--block-size", "5000"}, {"sample", folder, "--end-date", "2024-02-30"},
        {"sample", folder, "--employees"}, {"sample", folder, "--bogus"},
    };
    for (const auto& arguments : cases) {
        const auto result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.startsWith("vtctl: ")) << result.err.toStdString();
        // One line feed means exactly one line, so no usage text follows the message.
        EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
    // Arguments are judged before anything is created: not even the folders that a plain settings
    // run makes may exist.
    EXPECT_FALSE(std::filesystem::exists(AppData()));
    EXPECT_FALSE(std::filesystem::exists(ToPath(folder)));
}

TEST_F(VtctlTest, HelpDescribesEveryCommand) {
    const auto overview = Run({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const char* command : {"settings", "log", "sample", "verify", "repair"}) {
        // The two blanks before the name match its place in the indented command list, so a
        // mention within a sentence does not pass as easily.
        EXPECT_TRUE(overview.out.contains(QString("  ") + command)) << command;
        const auto help = Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_TRUE(help.out.startsWith(QString("Usage: vtctl ") + command)) << help.out.toStdString();
    }
}

// vtctl search prints what the search window lists: every match in real folders, letter case
// ignored, one location per line; a link loop and a dot folder are not entered.
TEST_F(VtctlTest, SearchPrintsOneLocationPerLine) {
    const auto root = sandbox_.root() / "disk";
    // Two of the four match. The first differs from the pattern only in letter case, the third
    // lies in a dot folder, and the last has another name.
    for (const char* file : {"Times.FF2", "a/times.ff2", ".dot/times.ff2", "a/other.txt"}) {
        std::filesystem::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "x";
    }
    // The link in "a" leads back to "disk". Following it would find Times.FF2 again as
    // a/loop/Times.FF2, and so on without end.
    std::filesystem::create_directory_symlink("..", root / "a" / "loop");
    const auto found = Run({"search", "TIMES.ff2", FromPath(root)});
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    QStringList lines = found.out.split('\n', Qt::SkipEmptyParts);
    // The order in which folders are read is not fixed. Sorted by character code, "Times.FF2"
    // comes before "a/times.ff2", as a capital T precedes a small a.
    lines.sort();
    EXPECT_EQ(lines, QStringList({FromPath(root / "Times.FF2"), FromPath(root / "a" / "times.ff2")}));
    // A search without a match ends with status 1, so a script can tell it from one that found
    // something.
    EXPECT_EQ(Run({"search", "nothing.ff2", FromPath(root)}).exitCode, 1);
    EXPECT_TRUE(Run({"search", "--help"}).out.startsWith("Usage: vtctl search PATTERN"));
}

// A ZIP that fails its check stops vtctl restore before anything is stopped or changed.
TEST_F(VtctlTest, RestoreRefusesAZipThatFailsItsCheck) {
    const auto data = AppData() / "Data";
    std::filesystem::create_directories(data);
    // Plain text is enough here, since the restore must end before it touches the table; only its
    // bytes are compared later.
    std::ofstream(data / "times.ff2") << "the live table";
    const auto zip = sandbox_.root() / "not a zip.zip";
    // It starts with the two letters that open a ZIP but has no entry and no directory, so a look
    // at the beginning alone would not expose it.
    std::ofstream(zip) << "PK but nothing more";
    const auto result = Run({"restore", FromPath(zip)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.contains("Error. The ZIP " + FromPath(zip) + " failed its check: ")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("Nothing was restored."));
    EXPECT_FALSE(result.out.contains("Stopping server"));
    EXPECT_EQ(ReadTextFile(data / "times.ff2"), "the live table");
    // Still one entry: the refused restore left no extracted or temporary file beside the table.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), std::filesystem::directory_iterator{}), 1);
}

// Opens the table for reading only, so that the checks cannot change the bytes a test compares
// later. The caller owns the table and must keep it while a cursor or its dictionary is in use.
std::unique_ptr<storage::Table> OpenForReading(const std::filesystem::path& folder, const char* name) {
    storage::TableOptions options;
    options.readOnly = true;
    return storage::Table::Open(storage::TableFilePath(folder, name), options);
}

void ExpectDateIndexOnInDate(const std::filesystem::path& folder) {
    auto times = OpenForReading(folder, "times");
    const storage::Dictionary& dictionary = times->dictionary();
    const int date = dictionary.FindIndex("Date");
    // Index 0 would not do either, and a negative result must be stopped here because the number
    // is cast to an unsigned type below.
    ASSERT_GT(date, 0);
    const auto& fields = dictionary.index(static_cast<std::size_t>(date)).fields;
    ASSERT_FALSE(fields.empty());
    // Only the leading field of the key is looked at, as it decides the order in which the index
    // lists the records.
    EXPECT_EQ(fields.front().field, dictionary.FindField("In Date"));
    EXPECT_EQ(dictionary.field(fields.front().field).type, storage::FieldType::Date);
    // Several employees clock in on one day, so an index that insisted on unique dates could not
    // hold the table.
    EXPECT_TRUE(dictionary.AllowsDuplicates(static_cast<std::size_t>(date)));
}

// One record of "loc" is current; its password is stored scrambled with the installation's key.
void ExpectOneCurrentLocation(const std::filesystem::path& folder, const std::string& key) {
    auto loc = OpenForReading(folder, "loc");
    const int current = loc->dictionary().FindField("current");
    const int password = loc->dictionary().FindField("AuthPwd");
    // Both numbers are cast to an unsigned type in the loop, where a negative one would turn into
    // a huge field number.
    ASSERT_GE(current, 0);
    ASSERT_GE(password, 0);
    ASSERT_GE(loc->dictionary().FindField("AuthName"), 0);
    int currentRecords = 0;
    // Walks the table through index 0 from the first record to the last, so that a second current
    // record cannot be missed.
    storage::Cursor all(*loc, 0);
    for (bool found = all.First(); found; found = all.Next()) {
        const storage::RecordBuffer record = all.Record();
        if (!record.GetBoolean(static_cast<std::size_t>(current))) continue;
        ++currentRecords;
        const QString stored = QString::fromStdString(record.GetText(static_cast<std::size_t>(password)));
        EXPECT_TRUE(stored.startsWith("||ENCR||")) << stored.toStdString();
        // If the marker was missing, the check above has failed but the loop goes on; Unscramble
        // turns a text of 8 characters or fewer into an empty password, which the pattern then
        // refuses.
        const QString plain = QString::fromStdString(Unscramble(stored, key));
        // Twelve letters or digits, stored as 8 + 24 = 32 characters. Decoding with a key other
        // than the one vtctl used would hardly give only letters and digits.
        EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{12}$").match(plain).hasMatch()) << plain.toStdString();
    }
    EXPECT_EQ(currentRecords, 1);
}

TEST_F(VtctlTest, SampleWritesSoundTablesAndTheSameRecordsAgain) {
    // Its 26 characters exceed the 12 of a password, so decoding does not wrap round to the start
    // of the key.
    const std::string key = "abcdefghijklmnopqrstuvwxyz";
    // Stored before vtctl runs, because the sample's passwords are scrambled with the key found
    // then.
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ScrambleKey"}, {QString::fromStdString(key)});
    const auto folder = sandbox_.root() / "sample";
    // The fixed end date makes the second run comparable: without it the records could depend on
    // the day of the test.
    const QStringList arguments = {"sample", FromPath(folder), "--employees", "4", "--years", "1", "--end-date", "2024-03-15"};
    const auto result = Run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_FALSE(result.out.contains(QString::fromStdString(key)));

    std::map<std::string, std::string> files;
    for (const char* name : {"times", "log", "loc", "id", "employees"}) {
        const auto path = storage::TableFilePath(folder, name);
        const auto report = storage::CheckTableFile(path);
        // Adds one failure for each problem, so a single run shows them all.
        for (const auto& problem : report.problems) ADD_FAILURE() << name << ": " << problem;
        EXPECT_GT(report.records, 0u) << name;
        // The plus sign belongs to the pattern and allows one or more blanks, as the counts are
        // aligned in a column: "times +120" would match "times    120". The line feeds on both
        // sides tie the match to a whole line.
        const QRegularExpression line(QString(R"(\n  %1 +%2 records\n)").arg(name).arg(report.records));
        EXPECT_TRUE(line.match(result.out).hasMatch()) << result.out.toStdString();
        // Kept from the first run, to be compared after the tables are written again.
        files[name] = ReadTextFile(path);
    }
    EXPECT_GT(storage::CheckTableFile(storage::TableFilePath(folder, "employees")).blobs, 0u);
    ExpectDateIndexOnInDate(folder);
    ExpectOneCurrentLocation(folder, key);

    // The same command again: existing tables are not overwritten unless --replace is given.
    const auto refused = Run(arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("--replace")) << refused.err.toStdString();
    ASSERT_EQ(Run(arguments + QStringList{"--replace"}).exitCode, 0);
    // Only the locations' passwords, and each file's identity in bytes 12..15, are drawn anew.
    files.erase("loc");
    // Works on a copy and puts four zero bytes in place of the identity, so the length and the
    // remaining offsets stay as they are.
    const auto withoutIdentity = [](std::string bytes) { return bytes.replace(12, 4, 4, '\0'); };
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(withoutIdentity(ReadTextFile(storage::TableFilePath(folder, name))) == withoutIdentity(bytes)) << name;
}

// The server questions, asked of a real server that the machine settings point at.
TEST_F(VtctlTest, AsksTheRunningServer) {
    std::filesystem::create_directories(home_);
    const quint16 discoveryPort = testing::FreeUdpPort();
    // The server comes before the registry values, because its port is only known from the running
    // process.
    testing::ServerProcess server(sandbox_.root() / "server", discoveryPort);
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "DiscoveryPort"},
                   {static_cast<int>(server.port()), static_cast<int>(discoveryPort)});
    const auto data = FromPath(sandbox_.root() / "data") + "/";
    ASSERT_EQ(Run({"sample", data}).exitCode, 0);

    // As in the log, the time of day may be absent when it is exactly midnight.
    EXPECT_TRUE(QRegularExpression("^\\d{4}\\.\\d\\d\\.\\d\\d( \\d\\d\\.\\d\\d\\.\\d\\d)?\\n$").match(Run({"server-time"}).out).hasMatch());
    const auto outside = Run({"tables", data});  // no alias has the folder yet
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_TRUE(outside.err.contains("is not an alias's folder or below one")) << outside.err.toStdString();
    const auto missing = Run({"tables"});  // no alias "Current" yet
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "vtctl: Alias Current does not exist.\n");
    // A server without aliases is no failure; the list is simply empty.
    EXPECT_EQ(Run({"aliases"}).out, "");

    const auto stats = Run({"stats", "--server", server.serverName()});
    // The one client and session are vtctl's own connection: the earlier commands have ended
    // theirs, and no database is open.
    EXPECT_TRUE(stats.out.startsWith("Server Status\tStarted, Clients: 1, Sessions: 1, Databases: 0")) << stats.out.toStdString();
    EXPECT_TRUE(stats.out.contains("\nMemory\tUsed: ")) << stats.out.toStdString();
    EXPECT_TRUE(stats.out.contains("\nActivity\tMessages: ")) << stats.out.toStdString();
    // This command is given no server name. On a discovery port of its own, exactly the test's
    // server may answer.
    EXPECT_EQ(Run({"servers"}).out, server.serverName() + "\n");

    server.Stop();
    const auto refused = Run({"server-time"});
    EXPECT_EQ(refused.exitCode, 1);
    // The name in the message is the one from the settings, so the operator sees which server was
    // tried.
    EXPECT_TRUE(refused.err.startsWith("vtctl: Unable to connect to " + server.serverName())) << refused.err.toStdString();
    // An address that leads nowhere is a failure, 1, while an unknown option is bad usage, 2.
    EXPECT_EQ(Run({"stats", "--server", "no-address"}).exitCode, 1);
    EXPECT_EQ(Run({"stats", "--bogus"}).exitCode, 2);
}

// vtctl browse: the viewer's rows as CSV, filtered as the filter row filters, with the cloud
// password masked, printed or written to a file; nothing in the table changes.
TEST_F(VtctlTest, BrowsePrintsAndExportsTheRowsOfATableReadOnly) {
    std::filesystem::create_directories(home_);
    const auto data = sandbox_.root() / "data";
    ASSERT_EQ(Run({"sample", FromPath(data) + "/"}).exitCode, 0);
    const auto config = sandbox_.root() / "server";
    std::filesystem::create_directories(config);
    // Name and folder, parted by a tab. The file is written before the server starts on this
    // folder, so the alias is there from the beginning.
    std::ofstream(config / "aliases.txt") << "Current\t" << data.string() << "/\n";
    const quint16 discoveryPort = testing::FreeUdpPort();
    testing::ServerProcess server(config, discoveryPort);
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "DiscoveryPort"},
                   {static_cast<int>(server.port()), static_cast<int>(discoveryPort)});
    // Taken before the first browse and compared at the very end, which shows that the commands in
    // between wrote nothing to the table.
    const std::string locBytes = ReadTextFile(data / "loc.ff2");

    const auto loc = Run({"browse", "loc"});
    ASSERT_EQ(loc.exitCode, 0) << loc.err.toStdString();
    const QStringList lines = loc.out.split(QStringLiteral("\r\n"));
    // The text after the last line end counts as an empty piece, so three pieces mean the header
    // and at least one record.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Number,Name,Address,City,Phone,current,AuthName,AuthPwd");
    EXPECT_TRUE(lines[1].startsWith("1,Main Street,100 Main Street,Springfield,555-0100,True,mainstreet,********")) << lines[1].toStdString();
    // The masked column alone is no proof, so the marker of a stored password is looked for in the
    // whole output.
    EXPECT_FALSE(loc.out.contains("||ENCR||"));

    // Both filters must hold for a row. "SPRING" finds Springfield, so a filter ignores letter
    // case and is content with a part of the value.
    const auto current = Run({"browse", "loc", "--filter", "current=yes", "--filter", "city=SPRING"});
    // Two line ends: the header and the one current location.
    EXPECT_EQ(current.out.count("\r\n"), 2) << current.out.toStdString();
    // A filter on the masked column is refused as bad usage, just like one on a column that does
    // not exist; a missing table is a failure with status 1.
    EXPECT_EQ(Run({"browse", "loc", "--filter", "AuthPwd=A"}).exitCode, 2);
    EXPECT_EQ(Run({"browse", "loc", "--filter", "Nothing=A"}).exitCode, 2);
    EXPECT_EQ(Run({"browse", "nosuchtable"}).exitCode, 1);

    const auto file = sandbox_.root() / "times.csv";
    const auto exported = Run({"browse", "times", "--filter", "Note=late", "--csv", FromPath(file)});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    const std::string csv = ReadTextFile(file);
    // The header is a line too and is taken off the count.
    const auto records = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')) - 1;
    EXPECT_GT(records, 0u);
    EXPECT_EQ(exported.out, QStringLiteral("%1 records written to %2\n").arg(records).arg(FromPath(file)));
    EXPECT_EQ(ReadTextFile(data / "loc.ff2"), locBytes);
}

// The access key: where it is kept and how to hand it over, the key itself, and storing a key
// on the computer of other clients (never over an existing one, never anything but a key).
TEST_F(VtctlTest, ShowsAndImportsTheAccessKey) {
    std::filesystem::create_directories(home_);
    const auto keyFile = AppData() / "Server" / "access.key";
    const auto none = Run({"accesskey", "show"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains("there is no such file")) << none.err.toStdString();
    // Without a subcommand vtctl only explains, so it succeeds although no key exists yet.
    const auto explained = Run({"accesskey"});
    EXPECT_EQ(explained.exitCode, 0);
    EXPECT_TRUE(explained.out.contains(FromPath(keyFile))) << explained.out.toStdString();
    EXPECT_TRUE(explained.out.contains("vtctl accesskey import"));

    // The refused text must not leave a file either, as an existing file would block the real
    // import that follows.
    EXPECT_EQ(Run({"accesskey", "import"}, "not a key\n").exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    const QByteArray key(64, 'a');
    EXPECT_EQ(Run({"accesskey", "import"}, key + "\n").exitCode, 0);
    // Exactly 0600: the owner may read and write, and nobody else has access. The mask leaves out
    // the special mode bits.
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Run({"accesskey", "show"}).out, QString::fromLatin1(key + "\n"));
    // A different key, so that an overwrite would show: the command must fail and the first key
    // must still be printed.
    EXPECT_EQ(Run({"accesskey", "import"}, QByteArray(64, 'b') + "\n").exitCode, 1);
    EXPECT_EQ(Run({"accesskey", "show"}).out, QString::fromLatin1(key + "\n"));
}

// The lines a service command logged, without their date and source.
QStringList LoggedLines(const QString& output) {
    QStringList lines;
    // Takes what follows the first "vtctl: ", so "2024.03.15 02.13.14 vtctl: Status. Done."
    // becomes "Status. Done."; a line without that mark becomes empty.
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) lines << line.section(QStringLiteral("vtctl: "), 1);
    return lines;
}

// The database server installed, started, asked, stopped and removed as the service
// FlashFilerService, through the local service manager, from a folder whose name has a blank.
TEST_F(VtctlTest, RunsTheDatabaseServerAsTheServiceFlashFilerService) {
    std::filesystem::create_directories(home_);
    const auto program = sandbox_.root() / "Vantrel Server" / "ffsrvice";
    std::filesystem::create_directories(program.parent_path());
    // The service runs from this copy, so its path is unique to the test and can be used to end
    // it.
    std::filesystem::copy_file(FFSRVICE_PATH, program);
    // Whatever happens below, no server process outlives the test.
    struct Reaper {
        std::string path;
        // The destructor also runs when a failed ASSERT leaves the test early. It names the full
        // path of the copy.
        ~Reaper() { platform::ServiceControl::KillProcessByName(path); }
    } reaper{program.string()};
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "DiscoveryPort"},
                   {static_cast<int>(testing::FreeTcpPort()), static_cast<int>(testing::FreeUdpPort())});
    const QString path = FromPath(program);
    const QString display = QStringLiteral("Vantrel Server ") + SharedSettings().VersionText;

    const auto install = Run({"service", "install", "FlashFilerService", "--program", path});
    EXPECT_EQ(install.exitCode, 0) << install.out.toStdString();
    EXPECT_EQ(LoggedLines(install.out), QStringList({"Status. Installing " + display + " at " + path, "Status. " + display + " installed."}));
    // The status prints the program's path in lower case, hence toLower here, while the install
    // message above keeps the path as it was given.
    EXPECT_EQ(Run({"service", "status", "FlashFilerService"}).out, display + ": Stopped " + path.toLower() + "\n");

    const auto start = Run({"service", "start", "FlashFilerService"});
    EXPECT_EQ(start.exitCode, 0) << start.out.toStdString();
    EXPECT_EQ(LoggedLines(start.out), QStringList({"Status. Starting service FlashFilerService", "Status. FlashFilerService started."}));
    EXPECT_EQ(Run({"server-time"}).exitCode, 0);  // it serves
    // Starting a service that runs already counts as success, so a script may repeat the command.
    EXPECT_EQ(Run({"service", "start", "FlashFilerService"}).exitCode, 0);  // running already
    EXPECT_EQ(Run({"service", "status", "FlashFilerService"}).out, display + ": Running " + path.toLower() + "\n");

    const auto stop = Run({"service", "stop", "FlashFilerService"});
    EXPECT_EQ(stop.exitCode, 0) << stop.out.toStdString();
    EXPECT_EQ(LoggedLines(stop.out), QStringList({"Status. Stopping service FlashFilerService", "Status. FlashFilerService stopped."}));
    // The log line alone would not prove the stop; a server that no longer answers does.
    EXPECT_EQ(Run({"server-time"}).exitCode, 1);

    EXPECT_EQ(Run({"service", "remove", "FlashFilerService"}).exitCode, 0);
    // Display name and path went with the registration, which leaves the same text as for a
    // service never installed.
    EXPECT_EQ(Run({"service", "status", "FlashFilerService"}).out, ": Unknown \n");
    const auto missing = Run({"service", "remove", "FlashFilerService"});
    EXPECT_EQ(missing.exitCode, 1);
    // The attempt is logged before the service is looked up, so both lines appear although there
    // was nothing to delete.
    EXPECT_EQ(LoggedLines(missing.out),
              QStringList({"Status. Deleting service: FlashFilerService",
                           "Error. Open service FlashFilerService failed. The specified service does not exist as an "
                           "installed service."}));
}

// Verify and repair print the repair log and tell the worst verdict in the exit status.
TEST_F(VtctlTest, VerifyAndRepairReportVerdictsInTheStatus) {
    const auto folder = sandbox_.root() / "data";
    ASSERT_EQ(Run({"sample", FromPath(folder), "--employees", "3", "--years", "1", "--end-date", "2024-03-15"}).exitCode, 0);
    const auto clean = Run({"verify", FromPath(folder)});
    EXPECT_EQ(clean.exitCode, 0) << clean.out.toStdString();
    // One verdict for each of the five tables that the sample writes.
    EXPECT_EQ(clean.out.count("Verification complete. No errors were found.\n"), 5);
    EXPECT_TRUE(clean.out.endsWith("\nFINISHED PROCESSING ALL FILES\n"));

    // The sequential access index flag of "times" (offset 104 of the file header) damaged.
    const auto times = storage::TableFilePath(folder, "times");
    {
        // Opened for reading and writing together, which keeps the content; for writing alone the
        // stream would empty the file. The block around it closes the file, so the byte is on disk
        // before vtctl reads it.
        std::fstream file(times, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(104);
        file.put(7);
    }
    const auto damaged = Run({"verify", FromPath(times)});
    EXPECT_EQ(damaged.exitCode, 1);
    // Block 0 is the file header, and the message quotes the very value written above.
    EXPECT_TRUE(damaged.out.contains("\nBlock 0 (11): Invalid sequential access index flag in file header, value: 7.\n"))
        << damaged.out.toStdString();
    // Without a table there is nothing to judge, so the status is 4 and not a verdict.
    EXPECT_EQ(Run({"verify"}).exitCode, 4);
    const auto repaired = Run({"repair", FromPath(times)});
    // The status tells what was found, so a repair that mended everything still ends with 1; the
    // verify run after it gives 0.
    EXPECT_EQ(repaired.exitCode, 1);
    EXPECT_TRUE(repaired.out.contains("\n..Block 0 (11): Sequential index flag set to value 1.\n")) << repaired.out.toStdString();
    EXPECT_EQ(Run({"verify", FromPath(folder)}).exitCode, 0);
    // The backup made first holds the table as it was before the repair.
    const auto backups = AppData() / "Backup";
    ASSERT_TRUE(repaired.out.startsWith("Backup written to " + FromPath(backups) + "/VTBackup ")) << repaired.out.toStdString();
    // The first output line without its opening words is the path of the ZIP.
    const QString zip = repaired.out.section('\n', 0, 0).mid(QString("Backup written to ").size());
    QProcess unzip;
    // The option -p writes the entry to standard output, so the table can be looked at without
    // unpacking it to disk.
    unzip.start("unzip", {"-p", zip, "times.ff2"});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QByteArray before = unzip.readAllStandardOutput();
    // Byte 104 is read next, so there must be at least 105 bytes.
    ASSERT_GT(before.size(), 104);
    // The damaged value is still in the backup, which shows that it was made before the repair
    // changed the flag to 1.
    EXPECT_EQ(before[104], 7);
    EXPECT_EQ(Run({"repair", "--no-backup", FromPath(folder)}).exitCode, 0);
    // Still the single ZIP of the first repair: --no-backup added none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(backups), {}), 1);
    // A file that does not exist has a status of its own, 3, apart from errors found (1) and a run
    // that did not take place (4).
    EXPECT_EQ(Run({"verify", FromPath(sandbox_.root() / "missing.ff2")}).exitCode, 3);
}

}  // namespace
}  // namespace vantrel
