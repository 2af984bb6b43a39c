/*
 * Lays the machine store's texts over the build's defaults. MachineText picks the stored text or
 * the fallback, and both addresses then pass through WithTrailingSlash, because the check and the
 * download append a file name directly to them.
 */
#include "UpdateSettings.h"

#include "UpdateDefaults.h"

#include "base/PathText.h"
#include "base/RegistryAccess.h"

#include "platform/Folders.h"
#include "platform/Sandbox.h"

namespace vantrel {
namespace {

QString MachineText(const char* name, const QString& fallback) {
    const QString value =
        RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QString::fromLatin1(name), QString());
    // An empty stored text counts as unset, so storing one brings back the fallback and does not
    // blank the setting.
    return value.isEmpty() ? fallback : value;
}

QString WithTrailingSlash(QString address) {
    // Empty stays empty: CheckForUpdate and DownloadAndInstall test isEmpty() to fetch nothing,
    // and a lone "/" would get past that test.
    if (!address.isEmpty() && !address.endsWith(QLatin1Char('/'))) address += QLatin1Char('/');
    return address;
}

}  // namespace

UpdateSettings LoadUpdateSettings() {
    // A sandbox never reaches a host off this machine unless a setting names it.
    const bool sandboxed = platform::SandboxFolder().has_value();
    const auto siteDefault = [sandboxed](const char* value) {
        return sandboxed ? QString() : QString::fromUtf8(value);
    };
    UpdateSettings settings;
    settings.checkAddress =
        WithTrailingSlash(MachineText("UpdateCheckAddress", siteDefault(build_defaults::kUpdateCheckAddress)));
    settings.downloadAddress =
        WithTrailingSlash(MachineText("UpdateDownloadAddress", siteDefault(build_defaults::kUpdateDownloadAddress)));
    settings.publisher = MachineText("UpdatePublisher", QString::fromUtf8(build_defaults::kUpdatePublisher));
    settings.publisherCertificate =
        MachineText("UpdatePublisherCertificate", FromPath(platform::ProductFolder() / "update-publisher.pem"));
    return settings;
}

}  // namespace vantrel
