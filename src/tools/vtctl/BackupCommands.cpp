// vtctl backup, archive, cloud: the backups, the yearly archives and the cloud store, through the
// running database server as the programs reach them. Every log line is echoed to standard
// output as it is written, and ZIPs and transfers show their progress on a terminal.
#include "CommandLine.h"
#include "ServerSession.h"

#include "shared/BackupDatabase.h"
#include "shared/EventLog.h"
#include "shared/ServerConnection.h"

#include <QFileInfo>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <optional>

namespace vantrel::vtctl {
namespace {

struct Options {
    QString serverName;
    QString alias = QStringLiteral("Current");
    int keep = 0;
    QStringList rest;
};

Options ParseOptions(const char* command, QStringList arguments) {
    Options options;
    const auto value = [&](const QString& option) {
        if (arguments.isEmpty()) throw UsageError(std::string(command) + ": " + option.toStdString() + " needs a value");
        return arguments.takeFirst();
    };
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == QLatin1String("--server")) options.serverName = value(argument);
        else if (argument == QLatin1String("--alias")) options.alias = value(argument);
        else if (argument == QLatin1String("--keep")) {
            bool ok = false;
            options.keep = value(argument).toInt(&ok);
            if (!ok || options.keep < 1) throw UsageError(std::string(command) + ": --keep needs a number of years of 1 or more");
        } else if (argument.startsWith(QLatin1String("--"))) {
            throw UsageError(std::string(command) + ": unknown option " + argument.toStdString());
        } else {
            options.rest << argument;
        }
    }
    return options;
}

// A percentage on one terminal line; nothing when standard error is not a terminal.
void ShowProgress(const char* what, double fraction) {
    if (isatty(STDERR_FILENO) == 0) return;
    std::fprintf(stderr, "\r%s %3d%%%s", what, static_cast<int>(fraction * 100), fraction >= 1 ? "\n" : "");
    std::fflush(stderr);
}

// The live database on the server, open for the lifetime of the object, with the log echoed.
class LiveDatabase {
public:
    explicit LiveDatabase(const Options& options) : session_(options.serverName) {
        TheSettings().LogSource = QStringLiteral("vtctl");
        if (!session_->IsAlias(options.alias))
            throw std::runtime_error("The server has no alias " + options.alias.toStdString() + ".");
        database_.setSession(&*session_);
        database_.setDatabaseName(QStringLiteral("live"));
        database_.setAliasName(options.alias);
        database_.Open();
    }

    db::TffDatabase& operator*() { return database_; }

private:
    LogEchoToOutput echo_;
    ServerSession session_;
    db::TffDatabase database_;
};

int RunBackupDatabase(const Options& options, int yearsToKeep) {
    std::optional<LiveDatabase> opened;
    try {
        opened.emplace(options);
    } catch (const std::exception& error) {
        // As BackupDatabase reports its own failures: in the event log, not on the terminal alone.
        LogEchoToOutput echo;
        TheSettings().LogSource = QStringLiteral("vtctl");
        LogMessage(QStringLiteral("Backup problem ") + QString::fromStdString(error.what()), true);
        return kExitFailure;
    }
    LiveDatabase& live = *opened;
    const CloudLogin login = ReadCloudLogin(*live, TheSettings());
    BackupOptions backup;
    backup.progress = [](double fraction) { ShowProgress("Zipping", fraction); };
    QString zip;
    const BackupOutcome outcome = BackupDatabase(*live, login, yearsToKeep, zip, backup);
    if (outcome != BackupOutcome::kDone) return kExitFailure;
    if (yearsToKeep > 0) LogMessage(QStringLiteral("Archive complete."));
    return kExitOk;
}

int RunBackup(const QStringList& arguments) {
    const Options options = ParseOptions("backup", arguments);
    if (!options.rest.isEmpty() || options.keep != 0) throw UsageError("backup takes no arguments (see vtctl backup --help)");
    return RunBackupDatabase(options, 0);
}

int RunArchive(const QStringList& arguments) {
    const Options options = ParseOptions("archive", arguments);
    if (!options.rest.isEmpty()) throw UsageError("archive takes no arguments besides its options");
    if (options.keep == 0) throw UsageError("archive needs --keep YEARS");
    return RunBackupDatabase(options, options.keep);
}

// BackupFolder + the name, or the name with (1), (2), ... before its extension: a download never
// replaces a file.
QString UnusedDownloadPath(const QString& name) {
    const QString folder = TheSettings().BackupFolder;
    const QFileInfo info(name);
    const QString stem = info.completeBaseName();
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString path = folder + name;
    for (int n = 1; QFileInfo::exists(path); ++n) path = folder + stem + QStringLiteral("(%1)").arg(n) + extension;
    return path;
}

int RunCloud(const QStringList& arguments) {
    const Options options = ParseOptions("cloud", arguments);
    const QString action = options.rest.value(0);
    const bool needsName = action == QLatin1String("upload") || action == QLatin1String("download");
    if (!(action == QLatin1String("list") && options.rest.size() == 1) && !(needsName && options.rest.size() == 2))
        throw UsageError("cloud needs list, upload FILE or download NAME (see vtctl cloud --help)");
    LiveDatabase live(options);
    const CloudLogin login = ReadCloudLogin(*live, TheSettings());
    if (login.empty()) throw std::runtime_error("The current location of table loc has no cloud login.");
    FtpConnection connection(CloudEndpoint(TheSettings(), login));
    connection.setProgress([](double fraction) { ShowProgress("Transfer", fraction); });
    connection.Connect();
    const auto& listing = connection.RetrieveListing();
    if (action == QLatin1String("list")) {
        for (const FtpEntry& entry : listing)
            PrintOut(QStringLiteral("%1\t%2\t%3\n").arg(entry.name).arg(entry.size).arg(FileDateText(entry.modified, TheSettings().FileDateFormat)));
    } else if (action == QLatin1String("upload")) {
        UploadWithRetention(connection, QFileInfo(options.rest[1]).absoluteFilePath());
    } else {
        const QString target = UnusedDownloadPath(options.rest[1]);
        connection.Fetch(options.rest[1], target);
        LogMessage(QStringLiteral("Download complete."));
        PrintOut(target + QLatin1Char('\n'));
    }
    connection.Disconnect();
    return kExitOk;
}

constexpr char kConnectionOptions[] =
    "  --server NAME@ADDRESS   the database server (default: this computer's)\n"
    "  --alias ALIAS           the live database (default Current)\n";

}  // namespace

const Command& BackupCommand() {
    static const std::string help = std::string(
        "Usage: vtctl backup [--server NAME@ADDRESS] [--alias ALIAS]\n"
        "\n"
        "Makes a full backup through the running database server: every table but \"id\" is\n"
        "copied by the server into BackupFolder, packed into \"VTBackup <date>.zip\" there and sent\n"
        "to the cloud login of the current location (table loc), keeping 30 older backups locally\n"
        "and 15 online. Prints the log lines as they are written. Exit status 1 when the backup\n"
        "failed or another backup of this computer was running.\n\n") + kConnectionOptions;
    static const Command command{"backup", "back the live database up into a ZIP and to the cloud", help.c_str(), RunBackup};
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
    static const Command command{"archive", "archive old years of time data into yearly ZIPs", help.c_str(), RunArchive};
    return command;
}

const Command& CloudCommand() {
    static const std::string help = std::string(
        "Usage: vtctl cloud list | upload FILE | download NAME [--server NAME@ADDRESS] [--alias ALIAS]\n"
        "\n"
        "Works on the cloud account of the current location (table loc, read through the server):\n"
        "  list            prints each file: name, size in bytes, modification time (tab-separated)\n"
        "  upload FILE     sends FILE, first deleting the oldest online backups beyond 15\n"
        "  download NAME   fetches NAME into BackupFolder, never replacing a file (name(1).zip, ...)\n"
        "The store is the CloudHost and CloudPort settings (CloudTls for explicit TLS).\n\n") +
        kConnectionOptions;
    static const Command command{"cloud", "list, upload or download the cloud store's backups", help.c_str(), RunCloud};
    return command;
}

}  // namespace vantrel::vtctl
