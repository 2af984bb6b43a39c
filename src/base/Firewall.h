// The firewall exception of the database server program and the report of the firewall's state
// in the event log, over platform/Firewall.h. The server monitor's "Check Firewall" button, its
// start-up check after reinstalling the server service, and "vtctl firewall" share these.
#pragma once

#include "platform/Firewall.h"

#include <QString>

namespace vantrel {

inline const QString kServerFirewallExceptionName = QStringLiteral("Vantrel Server Service");

// Machine-store value naming the addresses a new exception admits: "LocalSubnet" (the default)
// or "All"; any other value counts as the default.
inline const QString kFirewallScopeSettingName = QStringLiteral("FirewallScope");
bool IsFirewallScopeValue(const QString& value);
platform::FirewallScope FirewallScopeSetting();

// Adds the exception `name` for the program at `programPath` with the scope of FirewallScope; an
// exception already there for the same program keeps its own scope. Where the firewall filters by
// port (Linux), the server program's ports are opened: ServerPort (TCP) and DiscoveryPort (UDP).
// Raises platform::FirewallError. False when no firewall manager is active (Linux): nothing was
// changed and nothing is logged.
bool AddFirewallException(const QString& name, const QString& programPath);

// Logs which firewall profiles are active and whether the firewall is on in each; an error is
// logged as one error line "<class>:<message>". Never raises; false when it logged an error.
bool ReportFirewallState();

// The "Check Firewall" command: the exception "Vantrel Server Service" for ffsrvice in
// ExeFolder, the status line "Server exception added to firewall.", and the report. Never
// raises: a failing change is logged as an error line, the report is skipped, and the message is
// given back in `errorMessage` for the window's error box. True when the command did its job
// (also when no firewall manager is active, which it logs in one status line).
bool CheckServerFirewall(QString* errorMessage = nullptr);

}  // namespace vantrel
