// The machine-store settings an operator may set with "vtctl settings --set NAME=VALUE" (and
// remove with --unset NAME), each with the check its value must pass before it is stored.
#pragma once

#include <QString>
#include <QStringList>

namespace vantrel::vtctl {

// Every name that --set and --unset take, in the order of docs/settings.md.
QStringList SettableMachineSettings();

struct SettingChange {
    QString name;   // the setting's own spelling
    QString shown;  // the stored value as it may be shown ("(hidden)" for a secret)
};

// Checks `value` and stores it in the machine store under the setting's own spelling. Raises
// UsageError for an unknown name or a bad value, platform::SystemError when the store refuses.
SettingChange SetMachineSetting(const QString& name, const QString& value);

// Removes the value, so the programs use the default again. Raises UsageError for an unknown
// name. Returns the setting's own spelling.
QString UnsetMachineSetting(const QString& name);

}  // namespace vantrel::vtctl
