// Test certificates and detached signatures, made by the openssl program the way a publisher
// makes them: a self-signed certificate with the publisher's name as its common name, and
// "openssl dgst -sha256 -sign" over an installer.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantrel::testing {

inline void RunOpenSsl(const QStringList& arguments) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() +
                                 " failed: " + openssl.readAll().toStdString());
}

struct SigningKey {
    std::filesystem::path key;
    std::filesystem::path certificate;
};

// A key and its certificate, in `folder`, for the signer called `commonName`.
inline SigningKey MakeSigningKey(const std::filesystem::path& folder, const std::string& fileStem,
                                 const QString& commonName) {
    std::filesystem::create_directories(folder);
    SigningKey made{folder / (fileStem + "-key.pem"), folder / (fileStem + "-certificate.pem")};
    RunOpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30",
                "-subj", "/CN=" + commonName, "-keyout", QString::fromStdString(made.key.string()), "-out",
                QString::fromStdString(made.certificate.string())});
    return made;
}

// Writes file + ".sig" beside the file.
inline void SignDetached(const SigningKey& signer, const std::filesystem::path& file) {
    RunOpenSsl({"dgst", "-sha256", "-sign", QString::fromStdString(signer.key.string()), "-out",
                QString::fromStdString(file.string() + ".sig"), QString::fromStdString(file.string())});
}

}  // namespace vantrel::testing
