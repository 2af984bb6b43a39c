// vtctl backup, archive, cloud: the backups, the yearly archives and the cloud store, through the
// running database server as the programs reach them. Every log line is echoed to standard
// output as it is written, and ZIPs and transfers show their progress on a terminal.
#include "CommandLine.h"
#include "ServerSession.h"

#include "backup/BackupDatabase.h"
#include "backup/CloudDownload.h"
#include "base/EventLog.h"
#include "base/PrintableText.h"
#include "dbclient/ServerConnection.h"

#include <QFileInfo>

#include <optional>

namespace vantrel::vtctl {
namespace {

struct Options {
    QString serverName;
    QString alias;
};

Options ConnectionOptions(const Arguments& arguments) {
    return {OptionText(arguments, "--server"), OptionText(arguments, "--alias", QStringLiteral("Current"))};
}

// The word limits keep their default of 0, so a command that uses this syntax unchanged refuses
// every word.
Syntax ConnectionSyntax() { return {{{"--server", "NAME@ADDRESS"}, {"--alias", "ALIAS"}}}; }

// The cast cuts off the decimals: 0.999 shows as 99, and 100 appears only once the fraction
// reaches 1.
void ShowProgress(const char* what, double fraction) {
    ShowTerminalProgress(QString::fromLatin1(what), static_cast<int>(fraction * 100));
}

// The live database on the server, open for the lifetime of the object, with the log echoed.
class LiveDatabase {
public:
    // The session is made in the initialiser list, before the body runs. If anything here throws,
    // the members already built are destroyed again and the caller gets no half-open object.
    explicit LiveDatabase(const Options& options) : session_(options.serverName) {
        TheSettings().LogSource = QStringLiteral("vtctl");
        // Checked before Open, so that a mistyped alias gets a message that names it.
        if (!session_->IsAlias(options.alias))
            throw std::runtime_error("The server has no alias " + options.alias.toStdString() + ".");
        // The database keeps a pointer to the session, so the session has to outlive it; the order
        // of the members sees to that.
        database_.setSession(&*session_);
        database_.setDatabaseName(QStringLiteral("live"));
        database_.setAliasName(options.alias);
        database_.Open();
    }

    db::TffDatabase& operator*() { return database_; }

private:
    // The order of these members matters. The echo is built first, so lines logged while
    // connecting are shown too, and the database is destroyed first, while the session it points
    // to still exists.
    LogEchoToOutput echo_;
    ServerSession session_;
    db::TffDatabase database_;
};

// Shared by backup and archive: yearsToKeep 0 means a plain backup, and 1 or more an archive run
// that leaves that many years in place.
int RunBackupDatabase(const Options& options, int yearsToKeep) {
    // An optional lets the connection be opened inside the try block, where its failure is caught,
    // and yet stay open until the function returns.
    std::optional<LiveDatabase> opened;
    try {
        opened.emplace(options);
    } catch (const std::exception& error) {
        // As BackupDatabase reports its own failures: in the event log, not on the terminal alone.
        LogEchoToOutput echo;
        // Set again because the constructor may have failed while connecting, before it reached
        // its own assignment. The echo above is new for a similar reason: the one inside
        // LiveDatabase is gone once its constructor has thrown.
        TheSettings().LogSource = QStringLiteral("vtctl");
        LogMessage(QStringLiteral("Backup problem ") + QString::fromStdString(error.what()), true);
        return kExitFailure;
    }
    LiveDatabase& live = *opened;
    // An empty login is not refused here, unlike in RunCloud; it is passed on to BackupDatabase as
    // it is.
    const CloudLogin login = ReadCloudLogin(*live, TheSettings());
    BackupOptions backup;
    backup.progress = [](double fraction) { ShowProgress("Zipping", fraction); };
    QString zip;
    const BackupOutcome outcome = BackupDatabase(*live, login, yearsToKeep, zip, backup);
    // Every outcome other than kDone ends in the failure status, so a script can tell by the
    // status alone that no backup was completed.
    if (outcome != BackupOutcome::kDone) return kExitFailure;
    if (yearsToKeep > 0) LogMessage(QStringLiteral("Archive complete."));
    return kExitOk;
}

int RunBackup(const Arguments& arguments) { return RunBackupDatabase(ConnectionOptions(arguments), 0); }

int RunArchive(const Arguments& arguments) {
    bool ok = false;
    // Text that is no whole number, such as "two" or an empty value, leaves ok false. The checks
    // follow below, with the missing option first so that it gets its own message.
    const int keep = OptionText(arguments, "--keep").toInt(&ok);
    if (!arguments.Has("--keep")) throw UsageError("archive needs --keep YEARS");
    // 0 has to be refused here, because RunBackupDatabase would take it for a plain backup and
    // archive nothing.
    if (!ok || keep < 1) throw UsageError("archive: --keep needs a number of years of 1 or more");
    return RunBackupDatabase(ConnectionOptions(arguments), keep);
}

// Extends the connection options, so --server and --alias work as they do for backup; only the
// message about surplus words differs.
Syntax ArchiveSyntax() {
    Syntax syntax = ConnectionSyntax();
    syntax.options.push_back({"--keep", "YEARS"});
    syntax.wordsText = "takes no arguments besides its options";
    return syntax;
}

// One listed file as a line: name, size and time, tab-separated; the name printable, so that no
// listed name can break the line or reach the terminal as a command.
QString ListingLine(const FtpEntry& entry) {
    return PrintableText(entry.name) + QLatin1Char('\t') + QString::number(entry.size) + QLatin1Char('\t') +
           FileDateText(entry.modified, TheSettings().FileDateFormat) + QLatin1Char('\n');
}

// Runs one action on a connection that is not yet open. The listing is fetched and its invalid
// names are reported for every action, though only list prints the entries. An exception skips
// Disconnect and goes to RunCloud, whose connection object is then destroyed on return.
void RunCloudAction(FtpConnection& connection, const QString& action, const QString& name) {
    connection.Connect();
    const auto& listing = connection.RetrieveListing();
    ReportInvalidNames(connection);
    if (action == QLatin1String("list")) {
        for (const FtpEntry& entry : listing) PrintOut(ListingLine(entry));
    } else if (action == QLatin1String("upload")) {
        // A relative name is resolved against the current directory, so "upload old.zip" sends the
        // file from where vtctl was started.
        UploadWithRetention(connection, QFileInfo(name).absoluteFilePath());
    } else {
        // Reached for download only, since RunCloud lets no action through but the three.
        PrintOut(DownloadToFolder(connection, name, TheSettings().BackupFolder) + QLatin1Char('\n'));
    }
    connection.Disconnect();
}

// Checks the words before anything is opened, so a mistyped command contacts neither the database
// server nor the cloud. The login comes from the live database, which is why that is opened before
// the cloud connection.
int RunCloud(const Arguments& arguments) {
    const std::vector<std::string>& words = arguments.words();
    const QString action = Text(words.front());
    const bool needsName = action == QLatin1String("upload") || action == QLatin1String("download");
    // list stands alone and the other two need exactly one name, so "list x" and "upload" without
    // a file are both refused.
    if (!(action == QLatin1String("list") && words.size() == 1) && !(needsName && words.size() == 2))
        throw UsageError("cloud needs list, upload FILE or download NAME (see vtctl cloud --help)");
    const QString name = needsName ? Text(words[1]) : QString();
    LiveDatabase live(ConnectionOptions(arguments));
    const CloudLogin login = ReadCloudLogin(*live, TheSettings());
    // Thrown outside the try block below, so like a failure to open the database it goes to the
    // caller and is not logged here.
    if (login.empty()) throw std::runtime_error("The current location of table loc has no cloud login.");
    FtpConnection connection(CloudEndpoint(TheSettings(), login));
    connection.setProgress([](double fraction) { ShowProgress("Transfer", fraction); });
    // The live database stays open throughout, and with it the log echo it holds, so the line
    // logged in the handler also reaches standard output.
    try {
        RunCloudAction(connection, action, name);
    } catch (const std::exception& error) {
        // Logged like the window's failures, and echoed: the log keeps what went wrong.
        LogMessage(QString::fromStdString(error.what()), true);
        return kExitFailure;
    }
    return kExitOk;
}

// The limits give only the range of one or two words; which action goes with how many is checked
// in RunCloud.
Syntax CloudSyntax() {
    Syntax syntax = ConnectionSyntax();
    syntax.minWords = 1;
    syntax.maxWords = 2;
    syntax.wordsText = "needs list, upload FILE or download NAME";
    return syntax;
}

// Shared end of the three help texts, so that the connection options are described in one place.
constexpr char kConnectionOptions[] =
    "  --server NAME@ADDRESS   the database server (default: this computer's)\n"
    "  --alias ALIAS           the live database (default Current)\n";

}  // namespace

const Command& BackupCommand() {
    // Static like the command below, and declared before it: the pointer from c_str() then stays
    // valid for as long as the command exists.
    static const std::string help = std::string(
        "Usage: vtctl backup [--server NAME@ADDRESS] [--alias ALIAS]\n"
        "\n"
        "Makes a full backup through the running database server: every table but \"id\" is\n"
        "copied by the server into BackupFolder, packed into \"VTBackup <date>.zip\" there and sent\n"
        "to the cloud login of the current location (table loc), keeping 30 older backups locally\n"
        "and 15 older ones online (16 with the new one). Prints the log lines as they are written.\n"
        "Exit status 1 when the backup failed or another backup of this computer was running.\n\n") + kConnectionOptions;
    static const Command command{"backup", "back the live database up into a ZIP and to the cloud", help.c_str(),
                                 ConnectionSyntax(), RunBackup};
    return command;
}

const Command& ArchiveCommand() {
    static const std::string help = std::string(
        "Usage: vtctl archive --keep YEARS [--server NAME@ADDRESS] [--alias ALIAS]\n"
        "\n"
        "Moves every calendar year of \"times\" and \"log\" before the current year minus YEARS out of\n"
        "the live tables, one \"VTArchive for year <year> <date>.zip\" per year in BackupFolder, each\n"
        "also sent to the cloud. Prints the log lines as they are written; exit status 1 on failure.\n\n") +
        kConnectionOptions;
    // Uses ArchiveSyntax, which lists --keep as an option but cannot demand it; RunArchive does
    // that.
    static const Command command{"archive", "archive old years of time data into yearly ZIPs", help.c_str(),
                                 ArchiveSyntax(), RunArchive};
    return command;
}

const Command& CloudCommand() {
    static const std::string help = std::string(
        "Usage: vtctl cloud list | upload FILE | download NAME [--server NAME@ADDRESS] [--alias ALIAS]\n"
        "\n"
        "Works on the cloud account of the current location (table loc, read through the server):\n"
        "  list            prints each file: name, size in bytes, modification time (tab-separated)\n"
        "  upload FILE     sends FILE, first deleting the oldest online backups beyond 15 (16 remain)\n"
        "  download NAME   fetches NAME into BackupFolder, never replacing a file (name(1).zip, ...);\n"
        "                  kept only when it reads back as a ZIP\n"
        "Names that are no plain file names (\"..\", separators, devices, control characters) are\n"
        "skipped and reported once. Failures are logged as error lines; exit status 1.\n"
        "The store is the CloudHost and CloudPort settings (CloudTls for explicit TLS).\n\n") +
        kConnectionOptions;
    static const Command command{"cloud", "list, upload or download the cloud store's backups", help.c_str(),
                                 CloudSyntax(), RunCloud};
    return command;
}

}  // namespace vantrel::vtctl
