/*
 * Turns the transport's settings into what a connection needs: an endpoint parsed from the server
 * name, the access key, and the servers found by a UDP broadcast. An unusable name, a disabled
 * transport or an unreadable key file raises EngineError, while a discovery that cannot bind or
 * send returns an empty list.
 */
#include "LegacyTransport.h"

#include "dbserver/engine/EngineTypes.h"
#include "dbserver/protocol/AccessKey.h"
#include "dbserver/protocol/Discovery.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace vantrel::db {

ServerEndpoint ParseServerName(const QString& serverName, std::uint16_t defaultPort) {
    const qsizetype at = serverName.indexOf(QLatin1Char('@'));
    // The text splits at the first "@". The name before it may be empty, the address after it may
    // not.
    if (at < 0 || at + 1 >= serverName.size())
        throw EngineError(ErrorCode::InvalidArgument, "\"" + serverName.toStdString() + "\" is not a server name of the form name@address.");
    ServerEndpoint endpoint{serverName.left(at), serverName.mid(at + 1), defaultPort};
    const qsizetype colon = endpoint.host.lastIndexOf(QLatin1Char(':'));
    // Only a single colon, not in first place, starts a port: "main@dbhost:3000" gives host
    // "dbhost" and port 3000. A bare IPv6 address such as "::1" has more colons, so it stays whole
    // and keeps defaultPort.
    if (colon > 0 && !endpoint.host.contains(QLatin1Char(']')) && endpoint.host.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const uint port = endpoint.host.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw EngineError(ErrorCode::InvalidArgument, "\"" + serverName.toStdString() + "\" has no usable port.");
        endpoint.port = static_cast<std::uint16_t>(port);
        endpoint.host.truncate(colon);
    }
    return endpoint;
}

QByteArray TffLegacyTransport::AccessKey() const {
    if (!accessKey_.isEmpty()) return accessKey_;
    try {
        return wire::ReadAccessKey(accessKeyFile_.empty() ? wire::DefaultAccessKeyFile() : accessKeyFile_);
    } catch (const wire::AccessKeyError& error) {
        throw EngineError(ErrorCode::AccessDenied,
                          std::string(error.what()) +
                              " The server admits only programs that hold it; on the server's computer `vtctl accesskey` "
                              "shows how to hand it to another computer.");
    }
}

ServerEndpoint TffLegacyTransport::Endpoint() const {
    if (!enabled_) throw EngineError(ErrorCode::InvalidArgument, "The transport is not enabled.");
    return ParseServerName(serverName_, serverPort_);
}

QStringList TffLegacyTransport::GetServerNames(int waitMs) const {
    QUdpSocket socket;
    QStringList names;
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) return names;
    if (socket.writeDatagram(kDiscoveryQuery, QHostAddress(broadcastAddress_), discoveryPort_) < 0) return names;
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        // Waits only for what is left of waitMs, so an early answer does not start the full wait
        // again.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) continue;
        while (socket.hasPendingDatagrams())
            if (const auto name = ServerNameFromAnswer(socket.receiveDatagram(512).data())) names.append(*name);
    }
    return names;
}

}  // namespace vantrel::db
