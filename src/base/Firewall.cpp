/*
 * Adds the server program's firewall exception and writes the firewall's state to the event log.
 * CheckServerFirewall runs the whole sequence: it adds the exception with the scope from the
 * registry and the ports from the settings, logs the outcome and then calls ReportFirewallState.
 * Errors raised by the platform layer are caught in these two functions and logged as error lines,
 * while AddFirewallException lets them through to its caller.
 */
#include "Firewall.h"

#include "EventLog.h"
#include "RegistryAccess.h"
#include "ServiceControl.h"
#include "Settings.h"

#include <QFileInfo>

#include <array>

namespace vantrel {
namespace {

using platform::FirewallError;
using platform::FirewallPort;

// `profile` is a bit tested against the masks in FirewallState, so several rows can apply at once.
struct ProfileLines {
    unsigned profile;
    const char* active;
    const char* on;
    const char* off;
};

constexpr std::array<ProfileLines, 3> kProfileLines = {{
    {platform::firewall_profile::kDomain, "Domain Firewall Profile is active.", "Firewall is ON on domain profile.",
     "Firewall is OFF on domain profile."},
    {platform::firewall_profile::kPrivate, "Private Firewall Profile is active.", "Firewall is ON on private profile.",
     "Firewall is OFF on private profile."},
    {platform::firewall_profile::kPublic, "Public Firewall Profile is active.", "Firewall is ON on public profile.",
     "Firewall is OFF on public profile."},
}};

const QString kNoManagerReport = QStringLiteral("No firewall manager is active (ufw, firewalld).");
const QString kNoManagerChange = QStringLiteral("No firewall manager is active (ufw, firewalld); nothing was changed.");

// The name counts with or without its extension, so a server binary that has none is recognised
// too.
bool IsServerProgram(const QString& programPath) {
    const QString fileName = QFileInfo(programPath).fileName();
    const QString serverName = QFileInfo(kServerProgramFileName).completeBaseName();
    return fileName.compare(kServerProgramFileName, Qt::CaseInsensitive) == 0 ||
           fileName.compare(serverName, Qt::CaseInsensitive) == 0;
}

// The ports a program of the product listens on; only the server's are known.
std::vector<FirewallPort> ListeningPorts(const QString& programPath) {
    if (!IsServerProgram(programPath)) return {};
    const SharedSettings& settings = TheSettings();
    // The flag in each entry is false for TCP and true for UDP. A DiscoveryPort of 0 or less adds
    // no UDP entry.
    std::vector<FirewallPort> ports = {{static_cast<std::uint16_t>(settings.ServerPort), false}};
    if (settings.DiscoveryPort > 0) ports.push_back({static_cast<std::uint16_t>(settings.DiscoveryPort), true});
    return ports;
}

// The error's class name, ":" and its message, with no blank between them.
QString ErrorLine(const std::exception& error) {
    // The cast looks at the error's real type, so handlers must pass on the caught reference; a
    // copy made as std::exception would lose both type and message.
    const bool fromFirewall = dynamic_cast<const FirewallError*>(&error) != nullptr;
    return QString::fromLatin1(fromFirewall ? "FirewallError:" : "Exception:") + QString::fromStdString(error.what());
}

void LogProfileLines(const platform::FirewallState& state) {
    // Two passes put all "active" lines ahead of the ON/OFF lines. With domain and private active
    // but only private enabled, the log shows both as active, then OFF for domain, then ON for
    // private. A profile that is enabled but not active is left out.
    for (const ProfileLines& lines : kProfileLines)
        if ((state.activeProfiles & lines.profile) != 0) LogMessage(QString::fromLatin1(lines.active));
    for (const ProfileLines& lines : kProfileLines)
        if ((state.activeProfiles & lines.profile) != 0)
            LogMessage(QString::fromLatin1((state.enabledProfiles & lines.profile) != 0 ? lines.on : lines.off));
}

}  // namespace

bool IsFirewallScopeValue(const QString& value) {
    return value.compare(QLatin1String("LocalSubnet"), Qt::CaseInsensitive) == 0 ||
           value.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0;
}

// Only "All" widens the scope, so a misspelt value ends up as the narrower LocalSubnet.
// IsFirewallScopeValue can tell such a value from a valid one, which this result cannot.
platform::FirewallScope FirewallScopeSetting() {
    const QString value = RegReadValue(platform::RegistryRoot::LocalMachine, kProductRegistryKey, kFirewallScopeSettingName, QString());
    return value.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0 ? platform::FirewallScope::All
                                                                          : platform::FirewallScope::LocalSubnet;
}

bool AddFirewallException(const QString& name, const QString& programPath) {
    const platform::FirewallException exception{name.toStdString(), programPath.toStdString(), FirewallScopeSetting(),
                                                ListeningPorts(programPath)};
    // Every outcome except NoFirewallManager counts as true; failures arrive as exceptions
    // instead.
    return platform::AddFirewallException(exception) != platform::FirewallChange::NoFirewallManager;
}

bool ReportFirewallState() {
    try {
        const auto state = platform::ReadFirewallState();
        // No state to report is not an error: nothing is logged and the result is still true.
        if (!state) return true;
        if (state->managerActive)
            LogProfileLines(*state);
        else
            LogMessage(kNoManagerReport);
        return true;
    } catch (const std::exception& error) {
        LogMessage(ErrorLine(error), true);
        return false;
    }
}

bool CheckServerFirewall(QString* errorMessage) {
    try {
        if (!AddFirewallException(kServerFirewallExceptionName, ProgramInExeFolder(kServerProgramFileName))) {
            // Returns before the report, which would otherwise add a second line about the missing
            // manager.
            LogMessage(kNoManagerChange);
            return true;
        }
    } catch (const std::exception& error) {
        LogMessage(ErrorLine(error), true);
        // The window gets the bare message, without the class name that the log line carries. On
        // success the text is left untouched, so callers must go by the return value.
        if (errorMessage != nullptr) *errorMessage = QString::fromStdString(error.what());
        return false;
    }
    LogMessage(QStringLiteral("Server exception added to firewall."));
    // The result is ignored on purpose: the exception is already in place, and a failed report has
    // logged its own error.
    ReportFirewallState();
    return true;
}

}  // namespace vantrel
