#include "UpdateInstall.h"

#include "base/EventLog.h"
#include "base/PathText.h"

#include "platform/update/CodeSignature.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <filesystem>

namespace vantrel {
namespace {

constexpr std::uint64_t kMaxSignatureBytes = 64 * 1024;

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

[[noreturn]] void FailDownload(const SharedSettings& settings, const QString& message) {
    LogMessage(settings, message, true);
    LogMessage(settings, kInstallFailedMessage, true);
    throw UpdateDownloadError(message.toStdString());
}

// The detached signature beside the installer on the site; empty when there is none (the check
// then refuses the installer as unsigned).
std::string FetchDetachedSignature(const SharedSettings& settings, const UpdateSettings& update, const QString& url) {
    if (!platform::kSignatureIsDetached) return {};
    platform::HttpLimits limits = update.versionFile;
    limits.maxBytes = kMaxSignatureBytes;
    try {
        return platform::HttpGetText((url + QStringLiteral(".sig")).toStdString(), limits);
    } catch (const std::exception& error) {
        LogMessage(settings, QString::fromStdString(error.what()), true);
        return {};
    }
}

bool MakeExecutable(const QString& path) {
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Puts the verified download in place of any file of the same name, in one step.
void PlaceInstaller(const SharedSettings& settings, const QString& downloaded, const QString& target) {
    std::error_code error = std::make_error_code(std::errc::permission_denied);
    if (MakeExecutable(downloaded)) std::filesystem::rename(ToPath(downloaded), ToPath(target), error);
    if (error)
        FailDownload(settings, QStringLiteral("The update could not be saved as %1: %2")
                                   .arg(target, QString::fromStdString(error.message())));
}

// A new, empty file beside `target` that is removed again unless it was put in place. Its name
// is new (created exclusively), so no other file is ever written through it.
class PartialDownload {
public:
    explicit PartialDownload(const QString& target) {
        for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
            const QString candidate =
                target +
                QStringLiteral(".%1.part").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
            QFile file(candidate);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                path_ = candidate;
            else
                error_ = file.errorString();
        }
    }
    ~PartialDownload() {
        if (!path_.isEmpty() && !placed_) QFile::remove(path_);
    }
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    const QString& path() const { return path_; }    // empty when none could be made
    const QString& error() const { return error_; }  // why not
    void Placed() { placed_ = true; }

private:
    QString path_;
    QString error_;
    bool placed_ = false;
};

}  // namespace

InstallOutcome DownloadAndInstall(const SharedSettings& settings, const UpdateSettings& update,
                                  const QString& fileName) {
    LogMessage(settings, QStringLiteral("Downloading update..."), false);
    if (!IsPlainFileName(fileName))
        FailDownload(settings, QStringLiteral("Not an installer's file name: \"%1\"").arg(fileName));
    if (update.downloadAddress.isEmpty())
        FailDownload(settings, QStringLiteral("No update download address is set (UpdateDownloadAddress)."));
    const QString url = update.downloadAddress + fileName;
    const QString target = settings.ExeFolder + fileName;
    // Beside the target, so that putting it in place is a rename within one folder.
    PartialDownload download(target);
    if (download.path().isEmpty())
        FailDownload(settings,
                     QStringLiteral("The update cannot be saved in %1: %2").arg(settings.ExeFolder, download.error()));
    try {
        platform::HttpDownloadToFile(url.toStdString(), ToPath(download.path()), update.installer);
    } catch (const std::exception& error) {
        FailDownload(settings, QString::fromStdString(error.what()));
    }
    const platform::SignatureVerdict verdict =
        platform::VerifyPublisherSignature(ToPath(download.path()), FetchDetachedSignature(settings, update, url),
                                           {update.publisher.toStdString(), ToPath(update.publisherCertificate)});
    if (!verdict.trusted) {
        LogMessage(
            settings,
            QStringLiteral("The update %1 was not installed: %2.").arg(url, QString::fromStdString(verdict.reason)),
            true);
        LogMessage(settings, kInstallFailedMessage, true);
        return InstallOutcome::kNotVerified;
    }
    PlaceInstaller(settings, download.path(), target);
    download.Placed();
    // By its path as the program, never through a shell: a blank in ExeFolder stays part of it.
    if (!QProcess::startDetached(target, {}, settings.ExeFolder)) {
        LogMessage(settings, kInstallFailedMessage, true);
        return InstallOutcome::kNotStarted;
    }
    LogMessage(settings, QStringLiteral("Update %1 started; the program closes so that it can replace it.").arg(target),
               false);
    return InstallOutcome::kStarted;
}

InstallOutcome DownloadAndInstall(const QString& fileName) {
    return DownloadAndInstall(TheSettings(), LoadUpdateSettings(), fileName);
}

}  // namespace vantrel
