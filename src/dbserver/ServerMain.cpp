// ffsrvice: the database server program. It runs as the service FlashFilerService under the
// service manager, or in the foreground with --console (logging to standard error) until Ctrl+C
// or SIGTERM. INSTALL and UNINSTALL register and remove the service.
#include "network/DatabaseServer.h"
#include "protocol/AccessKey.h"

#include "platform/ServiceHost.h"
#include "base/PathText.h"
#include "base/Settings.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

using namespace vantrel;

namespace {

constexpr char kUsage[] =
    "Usage: ffsrvice --console [--listen ADDRESS] [--port N] [--discovery-port N] [--config-folder DIR]\n"
    "                [--key-file FILE]\n"
    "       ffsrvice INSTALL|UNINSTALL [SILENT]\n"
    "       ffsrvice                      (as started by the service manager)\n"
    "\n"
    "Runs the Vantrel database server, the service FlashFilerService. With --console it runs in\n"
    "the foreground until Ctrl+C or SIGTERM. INSTALL registers this program as the service,\n"
    "UNINSTALL removes it; SILENT prints nothing on success.\n"
    "Defaults come from the machine settings (ServerListenAddress, ServerPort, DiscoveryPort);\n"
    "aliases are kept in DIR (default: the application-data folder's Server folder).\n"
    "A discovery port of 0 turns discovery answers off.\n"
    "Clients must prove that they hold the access key kept in FILE (default: the application-data\n"
    "folder's Server/access.key), which is made at the first start when there is none.\n";

// Qt text is converted to the local 8-bit encoding because fprintf takes bytes; the temporary
// array lives until the call returns, so its pointer stays valid.
void Log(const QString& text) { std::fprintf(stderr, "ffsrvice: %s\n", text.toLocal8Bit().constData()); }

// Checks the range on the full unsigned value before narrowing it, since the cast would wrap:
// 70000 would turn into port 4464. Empty, negative or non-decimal text clears `ok` and throws as
// well.
std::uint16_t PortFrom(const QString& text, bool allowZero) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535 || (value == 0 && !allowZero)) throw std::invalid_argument("\"" + text.toStdString() + "\" is not a port number");
    return static_cast<std::uint16_t>(value);
}

// Starts from the settings and lets each option overwrite its own field, so an option given twice
// keeps the last value. Words are consumed in pairs of name and value; a failure throws
// std::invalid_argument, which main turns into exit code 2.
db::ServerConfig ParseOptions(QStringList arguments, const SharedSettings& settings) {
    db::ServerConfig config;
    config.listenAddress = settings.ServerListenAddress;
    config.port = static_cast<std::uint16_t>(settings.ServerPort);
    config.discoveryPort = static_cast<std::uint16_t>(settings.DiscoveryPort);
    config.configFolder = settings.AppDataFolder + QStringLiteral("Server/");
    config.accessKeyFile = FromPath(db::wire::DefaultAccessKeyFile());
    while (!arguments.isEmpty()) {
        const QString name = arguments.takeFirst();
        // This runs before the name is compared with the known options, so a last word without a
        // value ends up here whether or not it is an option; hence the two causes in the message.
        if (arguments.isEmpty()) throw std::invalid_argument("unknown option \"" + name.toStdString() + "\" or missing value");
        const QString value = arguments.takeFirst();
        if (name == QLatin1String("--listen")) config.listenAddress = value;
        else if (name == QLatin1String("--port")) config.port = PortFrom(value, false);
        else if (name == QLatin1String("--discovery-port")) config.discoveryPort = PortFrom(value, true);
        else if (name == QLatin1String("--config-folder")) config.configFolder = value;
        else if (name == QLatin1String("--key-file")) config.accessKeyFile = value;
        else throw std::invalid_argument("unknown option \"" + name.toStdString() + "\"");
    }
    return config;
}

// The server as a service: the Qt application lives from SvcStart to the end of SvcExecute, whose
// event loop takes the control requests as they arrive.
class ServerService : public platform::HostedService {
public:
    ServerService(int& argc, char** argv, db::ServerConfig config)
        : argc_(argc), argv_(argv), config_(std::move(config)) {}

    // Builds the parts in the order they need each other: application, access key, engine, server.
    // A key that cannot be had or a server that cannot start is logged and reported as false.
    bool SvcStart(platform::ServiceThread&) override {
        application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        db::EngineConfig engineConfig;
        if (!config_.configFolder.isEmpty()) engineConfig.aliasFile = ToPath(config_.configFolder) / "aliases.txt";
        engineConfig.memoryMaxMB = config_.memoryMaxMB;
        try {
            // The key must be in config_ before the DatabaseServer below is constructed from it.
            config_.accessKey = db::wire::EnsureAccessKey(ToPath(config_.accessKeyFile));
        } catch (const std::exception& error) {
            Log(QString::fromStdString(error.what()));
            return false;
        }
        engine_ = std::make_unique<db::TffServerEngine>(engineConfig);
        server_ = std::make_unique<db::DatabaseServer>(*engine_, config_);
        try {
            server_->Start();
        } catch (const std::exception& error) {
            Log(QString::fromStdString(error.what()));
            return false;
        }
        Log(QStringLiteral("%1 listening on %2 port %3").arg(config_.serverName, config_.listenAddress).arg(config_.port));
        return true;
    }

    void SvcExecute(platform::ServiceThread& thread) override {
        // Whichever thread calls this, the queued call runs ProcessRequests in the thread of
        // application_, from its event loop. Queuing also matters for a stop request that came
        // early: quit() has no effect before exec() runs, but a queued call waits until the loop
        // is turning.
        const auto takeRequests = [this, &thread] {
            QMetaObject::invokeMethod(application_.get(), [&thread] {
                thread.ProcessRequests(false);
                if (thread.Terminated()) QCoreApplication::quit();
            }, Qt::QueuedConnection);
        };
        thread.SetRequestNotifier(takeRequests);
        takeRequests();  // requests that came before the notifier was set
        QCoreApplication::exec();
        // The notifier posts to application_, so it is taken away once the loop has ended and
        // nothing would handle its calls.
        thread.SetRequestNotifier({});
        Log(QStringLiteral("stopping"));
        server_->Stop();
        Log(QStringLiteral("stopped"));
    }

private:
    // Refers to main's own variable, because QCoreApplication requires argc and argv to stay valid
    // for as long as it exists.
    int& argc_;
    char** argv_;
    db::ServerConfig config_;
    // Members are destroyed in reverse order, so these three must stay in this sequence: the
    // server goes before the engine it refers to, and both go before the application.
    std::unique_ptr<QCoreApplication> application_;
    std::unique_ptr<db::TffServerEngine> engine_;
    std::unique_ptr<db::DatabaseServer> server_;
};

QStringList ToQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list << QString::fromLocal8Bit(text.c_str());
    return list;
}

}  // namespace

int main(int argc, char* argv[]) {
    const platform::ServiceCommandLine commandLine = platform::ParseServiceCommandLine(argc, argv);
    const QStringList arguments = ToQStrings(commandLine.otherArguments);
    // Answered before the settings are loaded, so the usage text appears even when they cannot be
    // read.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    db::ServerConfig config;
    try {
        LoadSettings(TheSettings());
        config = ParseOptions(arguments, TheSettings());
    } catch (const std::exception& error) {
        Log(QString::fromStdString(error.what()));
        return 2;
    }
    platform::ServiceDefinition definition;
    definition.name = "FlashFilerService";
    definition.displayName = ("Vantrel Server " + TheSettings().VersionText).toStdString();
    definition.acceptsPause = false;
    // Lives on main's stack until RunServiceProgram returns, which covers the whole run of the
    // service.
    ServerService service(argc, argv, config);
    return platform::RunServiceProgram(definition, service, commandLine);
}
