// vtctl server-time, aliases, tables, stats, servers: questions to the running database server,
// asked through the client components as the programs ask them.
#include "CommandLine.h"

#include "ServerSession.h"

#include "base/DateFormat.h"
#include "dbclient/ServerConnection.h"

namespace vantrel::vtctl {
namespace {

// An empty result is a valid answer: ServerSession then takes the default address.
QString ServerName(const Arguments& arguments) { return OptionText(arguments, "--server"); }

// The server questions take --server and at most `words` words.
Syntax ServerSyntax(std::size_t words = 0) {
    // The message covers only the two cases in use, no word and one ALIAS. A command with more
    // words needs a text of its own here.
    return {{{"--server", "NAME@ADDRESS"}}, 0, words, words == 0 ? "takes no arguments" : "takes at most one ALIAS"};
}

// The session is opened first, and its constructor also loads the settings. Only after that is
// FileDateFormat ready for the output below.
int RunServerTime(const Arguments& arguments) {
    ServerSession session(ServerName(arguments));
    PrintOut(FileDateText(session->GetServerDateTime(), TheSettings().FileDateFormat) + QLatin1Char('\n'));
    return kExitOk;
}

// The names come in one answer, then the path of each alias is asked for separately. Lines are
// printed as they arrive, so a failure midway leaves the earlier ones on the output.
int RunAliases(const Arguments& arguments) {
    ServerSession session(ServerName(arguments));
    for (const QString& alias : session->GetAliasNames())
        PrintOut(alias + QLatin1Char('\t') + session->GetAliasPath(alias) + QLatin1Char('\n'));
    return kExitOk;
}

// The word goes to the server as typed, whether it is an alias or a folder path; only a missing
// word is replaced by Current.
int RunTables(const Arguments& arguments) {
    ServerSession session(ServerName(arguments));
    const QString alias = arguments.words().empty() ? QStringLiteral("Current") : Text(arguments.words().front());
    for (const QString& table : session->GetTableNames(alias)) PrintOut(table + QLatin1Char('\n'));
    return kExitOk;
}

// Activity needs both answers: the message count comes from the transport figures and the up time
// from the server figures.
int RunStats(const Arguments& arguments) {
    ServerSession session(ServerName(arguments));
    const db::ServerStatistics statistics = session->GetServerStatistics();
    const db::TransportStatistics transport = session->GetTransportStatistics(0, 0);
    // The three values are filled in by a single arg call, so a percent sign followed by a digit
    // inside one value is not mistaken for a place to fill.
    PrintOut(QStringLiteral("Server Status\t%1\nMemory\t%2\nActivity\t%3\n")
                 .arg(ServerStatusText(statistics), MemoryText(statistics),
                      ActivityText(transport.messageCount, statistics.upTimeSeconds)));
    return kExitOk;
}

// Opens no session: a configured transport is enough to ask for names, so the command also works
// when the default server is down. No answer at all prints nothing and still gives exit status 0.
int RunServers(const Arguments&) {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    db::TffLegacyTransport transport;
    ConfigureTransport(transport, settings, DefaultServerAddress());
    for (const QString& server : transport.GetServerNames()) PrintOut(server + QLatin1Char('\n'));
    return kExitOk;
}

// The end of the help text of the commands that take --server. The default address and port are
// written out here and must match what DefaultServerAddress uses.
constexpr char kServerOption[] =
    "  --server NAME@ADDRESS   the server to ask (default: this computer's, VantrelServer@127.0.0.1,\n"
    "                          with \":PORT\" when the ServerPort setting is not 25445)\n";

}  // namespace

const Command& ServerTimeCommand() {
    // The text is static and declared before the command, because the command is given a pointer
    // into it. A plain local would leave that pointer dangling after the first call.
    static const std::string help = std::string(
        "Usage: vtctl server-time [--server NAME@ADDRESS]\n"
        "\n"
        "Prints the database server's date and time (yyyy.mm.dd hh.nn.ss).\n\n") + kServerOption;
    static const Command command{"server-time", "print the database server's date and time", help.c_str(),
                                 ServerSyntax(), RunServerTime};
    return command;
}

const Command& AliasesCommand() {
    static const std::string help = std::string(
        "Usage: vtctl aliases [--server NAME@ADDRESS]\n"
        "\n"
        "Prints the database server's aliases, one per line: name, a tab, the path as stored.\n\n") + kServerOption;
    static const Command command{"aliases", "list the database server's aliases", help.c_str(), ServerSyntax(), RunAliases};
    return command;
}

// The one command here that allows a word, through ServerSyntax(1).
const Command& TablesCommand() {
    static const std::string help = std::string(
        "Usage: vtctl tables [--server NAME@ADDRESS] [ALIAS]\n"
        "\n"
        "Prints the table names of ALIAS (an alias or an absolute folder path; default Current),\n"
        "without extensions, one per line.\n\n") + kServerOption;
    static const Command command{"tables", "list the tables of an alias", help.c_str(), ServerSyntax(1), RunTables};
    return command;
}

const Command& StatsCommand() {
    static const std::string help = std::string(
        "Usage: vtctl stats [--server NAME@ADDRESS]\n"
        "\n"
        "Prints the server figures of the status panel: Server Status, Memory (MB) and Activity,\n"
        "each as name, a tab, the value.\n\n") + kServerOption;
    static const Command command{"stats", "print the database server's statistics", help.c_str(), ServerSyntax(), RunStats};
    return command;
}

// Declares no options: the question goes to the whole network, so there is no server to name, and
// the help text is a plain literal without the shared ending.
const Command& ServersCommand() {
    static const Command command{
        "servers", "list the database servers that answer a discovery broadcast",
        "Usage: vtctl servers\n"
        "\n"
        "Broadcasts a discovery query to the DiscoveryBroadcastAddress setting (default the\n"
        "loopback broadcast 127.255.255.255) on the DiscoveryPort setting, and prints every answer\n"
        "(name@address) that arrives within 1500 ms, one per line.\n",
        {}, RunServers};
    return command;
}

}  // namespace vantrel::vtctl
