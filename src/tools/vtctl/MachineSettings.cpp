/*
 * Checks and stores single settings of the machine store, driven by one table. Each entry of
 * Settable() pairs a name with a check that either returns the value to store or raises UsageError
 * through Refuse or a parser. Setting and unsetting both go through Find, which ignores case and
 * supplies the table's spelling, so a value is written and deleted under the same name however it
 * was typed. A new setting needs one more table entry and, where none fits, a new check.
 */
#include "MachineSettings.h"

#include "CommandLine.h"

#include "base/Firewall.h"
#include "base/RegistryAccess.h"
#include "base/Settings.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <vector>

namespace vantrel::vtctl {
namespace {

// Turns the text into the value to store, or raises UsageError saying what it must be.
using Check = std::function<QVariant(const QString& name, const QString& text)>;

// One table row. A true `secret` makes SetMachineSetting return "(hidden)" in place of the stored
// value.
struct SettableSetting {
    const char* name;
    Check check;
    bool secret = false;
};

// Never returns, so the checks can call it and carry on below as if the text were good.
[[noreturn]] void Refuse(const QString& name, const QString& expected, const QString& text) {
    throw UsageError(QStringLiteral("settings: %1 takes %2, not \"%3\"").arg(name, expected, text).toStdString());
}

// Makes a check for a range, both ends included. For 1 to 65535 the text "65535" is stored as a
// number, while "0", "65536" and "80a" are refused; a number too large for an int fails in toInt.
Check WholeNumber(int low, int high) {
    return [low, high](const QString& name, const QString& text) -> QVariant {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < low || value > high) Refuse(name, QStringLiteral("a whole number from %1 to %2").arg(low).arg(high), text);
        return value;
    };
}

QVariant IpAddress(const QString& name, const QString& text) {
    // Only parses the text and looks nothing up, so a host name is refused here.
    if (QHostAddress(text).isNull()) Refuse(name, QStringLiteral("an IP address"), text);
    return text;
}

QVariant HostName(const QString& name, const QString& text) {
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    // The pattern wants a letter or digit at both ends, so "-cloud" fails. The second test lets in
    // what the pattern cannot match, such as the IPv6 address "::1".
    if (!host.match(text).hasMatch() && QHostAddress(text).isNull()) Refuse(name, QStringLiteral("a host name or address"), text);
    return text;
}

QVariant MailAddress(const QString& name, const QString& text) {
    static const QRegularExpression mail(QStringLiteral("^[^@\\s]+@[A-Za-z0-9.-]+$"));
    if (!mail.match(text).hasMatch()) Refuse(name, QStringLiteral("a mail address"), text);
    return text;
}

QVariant Flag(const QString& name, const QString& text) {
    // Compared as text, so "01" or "true" is refused although a number or a flag could be read
    // from it.
    if (text != QLatin1String("0") && text != QLatin1String("1")) Refuse(name, QStringLiteral("0 or 1"), text);
    return text.toInt();
}

QVariant AnyText(const QString& name, const QString& text) {
    if (text.isEmpty() || text.contains(QLatin1Char('\n'))) Refuse(name, QStringLiteral("a text of one line"), text);
    return text;
}

QVariant ExistingFile(const QString& name, const QString& text) {
    if (!QFileInfo(text).isFile()) Refuse(name, QStringLiteral("the path of an existing file"), text);
    // Stored as an absolute path, because a relative one would mean another file to a program
    // started in another folder.
    return QFileInfo(text).absoluteFilePath();
}

QVariant ExistingFolder(const QString& name, const QString& text) {
    if (!QFileInfo(text).isDir()) Refuse(name, QStringLiteral("the path of an existing folder"), text);
    return QFileInfo(text).absoluteFilePath();
}

// A base address of the update site: http or https, with a host; a missing final slash is added.
QVariant WebFolderAddress(const QString& name, const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // A query or fragment is refused because the slash added below would land behind it instead of
    // ending the path.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.hasQuery() || url.hasFragment())
        Refuse(name, QStringLiteral("an http or https address"), text);
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

// Accepts each form that ParseScheduleTime reads and stores it rewritten in FileDateFormat. The
// parser raises its own UsageError, so the name is not needed.
QVariant ScheduleTime(const QString&, const QString& text) {
    return FileDateText(ParseScheduleTime(text), TheSettings().FileDateFormat);
}

QVariant FirewallScopeValue(const QString& name, const QString& text) {
    if (!IsFirewallScopeValue(text)) Refuse(name, QStringLiteral("LocalSubnet or All"), text);
    return text;
}

// Built on the first call and kept, so the references that Find returns stay valid. The order here
// is the order in which SettableMachineSettings lists the names, and no two names may differ only
// in case, since Find would stop at the first.
const std::vector<SettableSetting>& Settable() {
    static const std::vector<SettableSetting> settings = {
        {"Configpath", ExistingFolder},
        {"NextBackup", ScheduleTime},
        {"ServerListenAddress", IpAddress},
        {"ServerPort", WholeNumber(1, 65535)},
        {"DiscoveryPort", WholeNumber(1, 65535)},
        {"DiscoveryBroadcastAddress", IpAddress},
        {"ServiceWaitSeconds", WholeNumber(1, 3600)},
        {"MonitorCycleMilliseconds", WholeNumber(1, 30000)},
        {"MonitorSleepMilliseconds", WholeNumber(1, 1000)},
        {"CloudHost", HostName},
        {"CloudPort", WholeNumber(1, 65535)},
        {"CloudUserDomain", HostName},
        {"ScrambleKey", AnyText, true},
        {"SupportMailAddress", MailAddress},
        {"CloudTls", Flag},
        {"CloudCaFile", ExistingFile},
        {"FirewallScope", FirewallScopeValue},
        {"UpdateCheckAddress", WebFolderAddress},
        {"UpdateDownloadAddress", WebFolderAddress},
        {"UpdatePublisher", AnyText},
        {"UpdatePublisherCertificate", ExistingFile},
    };
    return settings;
}

const SettableSetting& Find(const QString& name) {
    for (const SettableSetting& setting : Settable())
        if (name.compare(QLatin1String(setting.name), Qt::CaseInsensitive) == 0) return setting;
    throw UsageError("settings: unknown setting \"" + name.toStdString() + "\" (see vtctl settings --help)");
}

}  // namespace

QStringList SettableMachineSettings() {
    QStringList names;
    for (const SettableSetting& setting : Settable()) names << QString::fromLatin1(setting.name);
    return names;
}

// The check runs before the write, so a refused value leaves the store as it was. "serverport"
// with "8080" is stored as the number 8080 under "ServerPort", and the result shows "8080".
SettingChange SetMachineSetting(const QString& name, const QString& value) {
    const SettableSetting& setting = Find(name);
    const QString spelled = QString::fromLatin1(setting.name);
    const QVariant stored = setting.check(spelled, value);
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {spelled}, {stored});
    return {spelled, setting.secret ? QStringLiteral("(hidden)") : stored.toString()};
}

QString UnsetMachineSetting(const QString& name) {
    // An unknown name raises here, before the store is touched.
    const QString spelled = QString::fromLatin1(Find(name).name);
    RegDeleteValue(RegistryRoot::LocalMachine, kProductRegistryKey, spelled);
    return spelled;
}

}  // namespace vantrel::vtctl
