// The discovery datagrams: a client broadcasts kDiscoveryQuery to the discovery port, and each
// server answers the sender with kDiscoveryAnswerPrefix followed by name@address (":port" added
// when the server does not listen on the standard port).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace vantrel::db {

inline const QByteArray kDiscoveryQuery = QByteArrayLiteral("VTDISCOVER 1");
inline const QByteArray kDiscoveryAnswerPrefix = QByteArrayLiteral("VTSERVER 1 ");

// The server name from an answer, or nothing when the datagram is not an answer.
std::optional<QString> ServerNameFromAnswer(const QByteArray& datagram);

// The address a server that listens on `listen` gives to a client at `sender`: the listen
// address itself, or when it listens on every address, its address on the sender's network.
QHostAddress AddressForSender(const QHostAddress& listen, const QHostAddress& sender);

// A server that listens on loopback only answers only loopback senders: nobody else could
// reach it, and answering would tell the network that it exists.
bool ShouldAnswer(const QHostAddress& listen, const QHostAddress& sender);

}  // namespace vantrel::db
