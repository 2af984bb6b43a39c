/*
 * Puts the engine on the network: Start binds UDP discovery and then opens the TCP port, after
 * which Qt's signals and callbacks drive the rest from the event loop. A new socket first clears
 * out finished connections, then needs a place from MakeRoom, and only then becomes a Connection
 * in connections_. That vector is used without a lock, and its order of arrival decides which
 * handshake gives way.
 */
#include "DatabaseServer.h"

#include <QNetworkDatagram>
#include <QTcpSocket>

#include <algorithm>
#include <stdexcept>

namespace vantrel::db {

DatabaseServer::DatabaseServer(TffServerEngine& engine, ServerConfig config) : engine_(engine), config_(std::move(config)) {
    connect(&discovery_, &QUdpSocket::readyRead, this, &DatabaseServer::AnswerDiscovery);
}

DatabaseServer::~DatabaseServer() { Stop(); }

void DatabaseServer::Start() {
    const QHostAddress address(config_.listenAddress);
    // The text is parsed and not looked up, so a host name such as localhost fails here too.
    if (address.isNull()) throw std::runtime_error("\"" + config_.listenAddress.toStdString() + "\" is not an IP address.");
    // Every server on the machine binds the discovery port shared, so that each one hears a
    // broadcast and answers it.
    if (config_.discoveryPort != 0 &&
        !discovery_.bind(QHostAddress::AnyIPv4, config_.discoveryPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        throw std::runtime_error("Cannot answer discovery on UDP port " + std::to_string(config_.discoveryPort) + ": " +
                                 discovery_.errorString().toStdString());
    // Listening comes last: a client that can connect can also find the server.
    if (!listen(address, config_.port))
        throw std::runtime_error("Cannot listen on " + config_.listenAddress.toStdString() + " port " +
                                 std::to_string(config_.port) + ": " + errorString().toStdString());
}

void DatabaseServer::Stop() {
    // Closing the listener first keeps newcomers out of the list while it is taken down. All
    // connections are told to stop before the first is destroyed, so their threads can wind down
    // side by side.
    close();
    discovery_.close();
    engine_.BeginShutdown();
    for (auto& connection : connections_) connection->Stop();
    connections_.clear();  // each waits for its thread
}

void DatabaseServer::incomingConnection(qintptr socketDescriptor) {
    ForgetFinishedConnections();
    if (!MakeRoom()) {
        // The descriptor is already accepted and belongs to this function, so a temporary socket
        // adopts it just to close it at once.
        QTcpSocket refused;
        refused.setSocketDescriptor(socketDescriptor);
        refused.abort();
        return;
    }
    connections_.push_back(
        std::make_unique<Connection>(engine_, config_.serverName, config_.accessKey, frameBudget_, socketDescriptor));
}

bool DatabaseServer::MakeRoom() {
    std::vector<Connection*> handshaking;
    std::vector<Connection*> idle;
    std::size_t live = 0;
    for (const auto& connection : connections_) {
        if (connection->stopping()) continue;
        ++live;
        if (!connection->admitted()) handshaking.push_back(connection.get());
        else if (connection->idle()) idle.push_back(connection.get());
    }
    // connections_ is in the order of arrival, so the front of `handshaking` is the oldest.
    std::size_t stopped = 0;
    // Leaves at most 63 handshakes, so that the newcomer is the 64th: with 66 waiting, the three
    // oldest are stopped.
    for (; stopped < handshaking.size() && handshaking.size() - stopped >= kMaxHandshaking; ++stopped)
        handshaking[stopped]->Stop();
    live -= stopped;
    if (live < kMaxConnections) return true;
    if (stopped < handshaking.size()) {
        handshaking[stopped]->Stop();
        return true;
    }
    // Reached only at the limit with no handshake left to drop. If all are busy, `idle` is empty,
    // min_element returns its end and the newcomer is refused.
    const auto longestIdle = std::min_element(idle.begin(), idle.end(), [](const Connection* a, const Connection* b) {
        return a->idleSince() < b->idleSince();
    });
    if (longestIdle == idle.end()) return false;
    (*longestIdle)->Stop();
    return true;
}

void DatabaseServer::ForgetFinishedConnections() {
    // remove_if keeps the survivors in order, which MakeRoom relies on to find the oldest.
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const std::unique_ptr<Connection>& c) { return c->finished(); }),
                       connections_.end());
}

void DatabaseServer::AnswerDiscovery() {
    const QHostAddress listenAddress(config_.listenAddress);
    // Reads until the queue is empty, since readyRead is not raised again while a datagram is left
    // waiting.
    while (discovery_.hasPendingDatagrams()) {
        const QNetworkDatagram query = discovery_.receiveDatagram(64);
        if (query.data() != kDiscoveryQuery || !ShouldAnswer(listenAddress, query.senderAddress())) continue;
        QString name = config_.serverName + QLatin1Char('@') + AddressForSender(listenAddress, query.senderAddress()).toString();
        if (config_.port != kDefaultServerPort) name += QLatin1Char(':') + QString::number(config_.port);
        discovery_.writeDatagram(kDiscoveryAnswerPrefix + name.toUtf8(), query.senderAddress(),
                                 static_cast<quint16>(query.senderPort()));
    }
}

}  // namespace vantrel::db
