// A real HTTP update site for a test: tests/support/update_site.py serving one folder on a
// loopback port, stopped when the object goes. It logs every request path, so a test can tell
// whether the site was asked at all.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/prctl.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantrel::testing {

class UpdateSiteProcess {
public:
    explicit UpdateSiteProcess(const std::filesystem::path& root)
        : root_(root), requestLog_(root.parent_path() / (root.filename().string() + "-requests.txt")) {
        std::filesystem::create_directories(root);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(UPDATE_SITE_SCRIPT), QString::fromStdString(root.string()),
                        QString::fromStdString(requestLog_.string())});
        if (!process_.waitForStarted(10000)) throw std::runtime_error("the update site did not start");
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(30000))
                throw std::runtime_error("the update site did not get ready: " +
                                         process_.readAllStandardError().toStdString());
        }
        port_ = QString::fromLatin1(process_.readLine()).trimmed().section(QLatin1Char(' '), 1).toUShort();
    }
    ~UpdateSiteProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    UpdateSiteProcess(const UpdateSiteProcess&) = delete;
    UpdateSiteProcess& operator=(const UpdateSiteProcess&) = delete;

    // The site's address followed by `folder` ("", "silent/", "cut/"), ending in a slash.
    QString Address(const QString& folder = {}) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(port_) + folder;
    }
    const std::filesystem::path& root() const { return root_; }

    // The paths asked for so far, oldest first.
    QStringList Requests() const {
        QFile log(QString::fromStdString(requestLog_.string()));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    std::filesystem::path root_;
    std::filesystem::path requestLog_;
    quint16 port_ = 0;
    QProcess process_;
};

// A shell program (an installer, vtremote) that notes where it ran and how many arguments it got: its working folder
// and the count, one per line, in `marker`, which appears whole (written beside it, then renamed).
inline std::string ProgramThatNotesItsStart(const std::filesystem::path& marker) {
    const std::string part = "\"" + marker.string() + ".part\"";
    return "#!/bin/sh\npwd > " + part + "\necho \"$#\" >> " + part + "\nmv " + part + " \"" + marker.string() + "\"\n";
}

}  // namespace vantrel::testing
