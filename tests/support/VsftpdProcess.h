// A second, independent FTP server for the TLS tests: Debian's vsftpd, run by the test itself
// without any system setup: its configuration, root folder and certificate in a folder of the
// test, as the user that runs the test (run_as_launching_user), serving one anonymous account on
// a free loopback port, with TLS required on the login and on every data connection.
// Installed() is false where the package is missing; the tests then skip.
#pragma once

#include "ServerProcess.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantrel::testing {

class VsftpdProcess {
public:
    static constexpr const char* kProgram = "/usr/sbin/vsftpd";
    static bool Installed() { return QFile::exists(QString::fromLatin1(kProgram)); }

    // `root` is the account's folder; `certificate` holds the certificate and `key` its key (PEM).
    VsftpdProcess(const std::filesystem::path& folder, const std::filesystem::path& root,
                  const std::filesystem::path& certificate, const std::filesystem::path& key)
        : port_(FreeTcpPort()) {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(folder / "empty");
        // vsftpd writes anonymous uploads into a folder that everyone may write.
        std::filesystem::permissions(root, std::filesystem::perms::all);
        const std::filesystem::path config = folder / "vsftpd.conf";
        WriteConfig(config, root, certificate, key, folder);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QString::fromLatin1(kProgram), {QString::fromStdString(config.string())});
        if (!process_.waitForStarted(10000)) throw std::runtime_error("vsftpd did not start");
        for (int attempt = 0; attempt < 400; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(100)) return;
            if (process_.state() != QProcess::Running)
                throw std::runtime_error("vsftpd ended: " + process_.readAll().toStdString() +
                                         process_.readAllStandardError().toStdString());
            QThread::msleep(50);
        }
        throw std::runtime_error("vsftpd did not listen");
    }
    ~VsftpdProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    VsftpdProcess(const VsftpdProcess&) = delete;
    VsftpdProcess& operator=(const VsftpdProcess&) = delete;

    quint16 port() const { return port_; }
    static QString user() { return QStringLiteral("anonymous"); }

private:
    void WriteConfig(const std::filesystem::path& config, const std::filesystem::path& root,
                     const std::filesystem::path& certificate, const std::filesystem::path& key,
                     const std::filesystem::path& folder) const {
        const std::string text =
            "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
            "\nbackground=NO\nrun_as_launching_user=YES\n"
            "anonymous_enable=YES\nlocal_enable=NO\nanon_root=" +
            root.string() +
            "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\nanon_world_readable_only=NO\n"
            "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
            "rsa_cert_file=" +
            certificate.string() + "\nrsa_private_key_file=" + key.string() +
            "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nsecure_chroot_dir=" + (folder / "empty").string() +
            "\nxferlog_enable=NO\nvsftpd_log_file=" + (folder / "vsftpd.log").string() + "\nuse_localtime=YES\n";
        QFile file(QString::fromStdString(config.string()));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0)
            throw std::runtime_error("cannot write the vsftpd configuration");
    }

    quint16 port_;
    QProcess process_;
};

}  // namespace vantrel::testing
