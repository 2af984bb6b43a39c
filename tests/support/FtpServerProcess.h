// A real FTP server for a test: pyftpdlib (Debian's python3-pyftpdlib, through /usr/bin/python3)
// serving one folder to one user on a free loopback port, stopped when the object goes.
#pragma once

#include "ServerProcess.h"

#include <QProcess>
#include <QStringList>

#include <sys/prctl.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace vantrel::testing {

class FtpServerProcess {
public:
    FtpServerProcess(const std::filesystem::path& root, const QString& user, const QString& password,
                     const QStringList& options = {})
        : port_(FreeTcpPort()) {
        std::filesystem::create_directories(root);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(FTP_SERVER_SCRIPT), QString::fromStdString(root.string()),
                                   QString::number(port_), user, password} +
                           options);
        if (!process_.waitForStarted(10000)) throw std::runtime_error("the FTP server did not start");
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(20000))
                throw std::runtime_error("the FTP server did not get ready: " + process_.readAllStandardError().toStdString());
        }
    }
    ~FtpServerProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    quint16 port() const { return port_; }
    bool running() const { return process_.state() == QProcess::Running; }
    bool WaitForExit() { return process_.waitForFinished(10000); }
    // Waits for the server to print `line` (see ftp_server.py); false when it never does.
    bool WaitForLine(const QByteArray& line, int waitMs = 60000) {
        for (;;) {
            while (process_.canReadLine())
                if (process_.readLine().trimmed() == line) return true;
            if (!process_.waitForReadyRead(waitMs)) return false;
        }
    }

private:
    quint16 port_;
    QProcess process_;
};

}  // namespace vantrel::testing
