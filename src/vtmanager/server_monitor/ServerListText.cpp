/*
 * Builds one line of text from the servers' answers and asks the given look-up for a host name for
 * each address it adds.
 */
#include "ServerListText.h"

#include <QHostAddress>
#include <QHostInfo>

namespace vantrel::monitor {
namespace {

constexpr int kMaxAddressLength = 100;

QString AddressOf(const QString& answer) {
    const qsizetype at = answer.indexOf(QLatin1Char('@'));
    return at < 0 ? answer : answer.mid(at + 1, kMaxAddressLength);
}

}  // namespace

QString ServerListText(const QStringList& answers, const ReverseLookup& lookup) {
    QString text;
    for (qsizetype position = 0; position < answers.size(); ++position) {
        const QString address = AddressOf(answers[position]);
        if (position > 0) text += QStringLiteral(", ");
        if (text.contains(address)) continue;
        text += address;
        const QString name = lookup(address);
        if (!name.isEmpty()) text += QStringLiteral(" [") + name + QLatin1Char(']');
    }
    return text;
}

QString LookupHostName(const QString& address) {
    // Text that is no IP address ends here, because fromName would otherwise look it up as a host
    // name. The look-up blocks until the resolver answers.
    if (QHostAddress(address).isNull()) return {};
    const QHostInfo info = QHostInfo::fromName(address);
    // Without a name the resolver hands back the address itself.
    if (info.error() != QHostInfo::NoError || info.hostName() == address) return {};
    return info.hostName();
}

}  // namespace vantrel::monitor
