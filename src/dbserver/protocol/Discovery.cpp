/*
 * Reads discovery answers on the client's side and, on the server's, decides whom to answer and
 * with which address. The functions keep no state.
 */
#include "Discovery.h"

#include <QNetworkInterface>

namespace vantrel::db {

std::optional<QString> ServerNameFromAnswer(const QByteArray& datagram) {
    if (!datagram.startsWith(kDiscoveryAnswerPrefix) || datagram.size() > 512) return std::nullopt;
    const QString name = QString::fromUtf8(datagram.mid(kDiscoveryAnswerPrefix.size()));
    if (name.isEmpty() || !name.contains(QLatin1Char('@'))) return std::nullopt;
    return name;
}

QHostAddress AddressForSender(const QHostAddress& listen, const QHostAddress& sender) {
    if (listen != QHostAddress::AnyIPv4 && listen != QHostAddress::Any) return listen;
    if (sender.isLoopback()) return QHostAddress(QHostAddress::LocalHost);
    QHostAddress fallback(QHostAddress::LocalHost);
    for (const QNetworkInterface& face : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : face.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.ip().isLoopback()) continue;
            // An address on the sender's own subnet wins; else the first non-loopback IPv4 address
            // serves, and loopback only if there is none.
            if (sender.isInSubnet(entry.ip(), entry.prefixLength())) return entry.ip();
            if (fallback.isLoopback()) fallback = entry.ip();
        }
    return fallback;
}

bool ShouldAnswer(const QHostAddress& listen, const QHostAddress& sender) {
    // A server on a wildcard address is not on loopback, so it answers everyone.
    return !listen.isLoopback() || sender.isLoopback();
}

}  // namespace vantrel::db
