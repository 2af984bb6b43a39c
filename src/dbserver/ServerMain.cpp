// ffsrvice: the database server program. `ffsrvice --console` runs it in the foreground,
// logging to standard error, until Ctrl+C or SIGTERM.
#include "network/DatabaseServer.h"

#include "shared/Settings.h"
#include "shared/PathText.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace vantrel;

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int) { stopRequested = true; }

constexpr char kUsage[] =
    "Usage: ffsrvice --console [--listen ADDRESS] [--port N] [--discovery-port N] [--config-folder DIR]\n"
    "\n"
    "Runs the Vantrel database server in the foreground until Ctrl+C or SIGTERM.\n"
    "Defaults come from the machine settings (ServerListenAddress, ServerPort, DiscoveryPort);\n"
    "aliases are kept in DIR (default: the application-data folder's Server folder).\n"
    "A discovery port of 0 turns discovery answers off.\n";

void Log(const QString& text) { std::fprintf(stderr, "ffsrvice: %s\n", text.toLocal8Bit().constData()); }

struct Options {
    bool console = false;
    db::ServerConfig config;
};

std::uint16_t PortFrom(const QString& text, bool allowZero) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535 || (value == 0 && !allowZero)) throw std::invalid_argument("\"" + text.toStdString() + "\" is not a port number");
    return static_cast<std::uint16_t>(value);
}

Options ParseOptions(QStringList arguments, const SharedSettings& settings) {
    Options options;
    options.config.listenAddress = settings.ServerListenAddress;
    options.config.port = static_cast<std::uint16_t>(settings.ServerPort);
    options.config.discoveryPort = static_cast<std::uint16_t>(settings.DiscoveryPort);
    options.config.configFolder = settings.AppDataFolder + QStringLiteral("Server/");
    while (!arguments.isEmpty()) {
        const QString name = arguments.takeFirst();
        if (name == QLatin1String("--console")) {
            options.console = true;
            continue;
        }
        if (arguments.isEmpty()) throw std::invalid_argument("unknown option \"" + name.toStdString() + "\" or missing value");
        const QString value = arguments.takeFirst();
        if (name == QLatin1String("--listen")) options.config.listenAddress = value;
        else if (name == QLatin1String("--port")) options.config.port = PortFrom(value, false);
        else if (name == QLatin1String("--discovery-port")) options.config.discoveryPort = PortFrom(value, true);
        else if (name == QLatin1String("--config-folder")) options.config.configFolder = value;
        else throw std::invalid_argument("unknown option \"" + name.toStdString() + "\"");
    }
    return options;
}

int Serve(const db::ServerConfig& config) {
    db::EngineConfig engineConfig;
    if (!config.configFolder.isEmpty()) engineConfig.aliasFile = ToPath(config.configFolder) / "aliases.txt";
    engineConfig.memoryMaxMB = config.memoryMaxMB;
    db::TffServerEngine engine(engineConfig);
    db::DatabaseServer server(engine, config);
    server.Start();
    Log(QStringLiteral("%1 listening on %2 port %3").arg(config.serverName, config.listenAddress).arg(config.port));

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (stopRequested) QCoreApplication::quit();
    });
    stopWatch.start(100);
    QCoreApplication::exec();
    Log(QStringLiteral("stopping"));
    server.Stop();
    Log(QStringLiteral("stopped"));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    try {
        LoadSettings(TheSettings());
        options = ParseOptions(arguments, TheSettings());
        if (!options.console) throw std::invalid_argument("run it with --console (see --help)");
    } catch (const std::exception& error) {
        Log(QString::fromStdString(error.what()));
        return 2;
    }
    try {
        return Serve(options.config);
    } catch (const std::exception& error) {
        Log(QString::fromStdString(error.what()));
        return 1;
    }
}
