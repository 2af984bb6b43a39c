// The real database server program for a test: ffsrvice started on free loopback ports with its
// own configuration folder, stopped (or killed) by the test.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <sys/prctl.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace vantrel::testing {

inline quint16 FreeTcpPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free TCP port");
    return probe.serverPort();
}

inline quint16 FreeUdpPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free UDP port");
    return probe.localPort();
}

class ServerProcess {
public:
    // Starts the server and waits until it accepts connections. The sandbox of the calling test
    // (VANTREL_SANDBOX) is inherited.
    ServerProcess(const std::filesystem::path& configFolder, quint16 discoveryPort = 0, quint16 port = FreeTcpPort())
        : port_(port) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that crashes must not leave its server behind (holding ctest's output pipe).
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QStringLiteral(FFSRVICE_PATH),
                       {QStringLiteral("--console"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"), QString::number(port_), QStringLiteral("--discovery-port"),
                        QString::number(discoveryPort), QStringLiteral("--config-folder"),
                        QString::fromStdString(configFolder.string())});
        if (!process_.waitForStarted(10000)) throw std::runtime_error("ffsrvice did not start");
        for (int attempt = 0; attempt < 200; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(100)) return;
            if (process_.state() != QProcess::Running) break;
            QThread::msleep(25);
        }
        throw std::runtime_error("ffsrvice does not accept connections");
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    quint16 port() const { return port_; }
    qint64 processId() const { return process_.processId(); }
    QString serverName() const { return QStringLiteral("VantrelServer@127.0.0.1:%1").arg(port_); }

    // A clean stop, as a service stop or Ctrl+C would do it. Returns the exit code.
    int Stop() {
        if (process_.state() == QProcess::NotRunning) return process_.exitCode();
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(5000);
        return process_.exitCode();
    }
    void Kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    quint16 port_;
    QProcess process_;
};

}  // namespace vantrel::testing
