// TffLegacyTransport: how the client components reach a database server over TCP/IP. It holds
// the server name ("name@address", optionally "name@address:port") and finds the servers on
// the network by a discovery broadcast.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace vantrel::db {

enum class TffProtocol { ptTCPIP };

// Where a server name points.
struct ServerEndpoint {
    QString name;
    QString host;
    std::uint16_t port = 0;
};

// Raises EngineError (InvalidArgument) for a name without "@address" or with a bad port.
ServerEndpoint ParseServerName(const QString& serverName, std::uint16_t defaultPort);

class TffLegacyTransport {
public:
    static constexpr int kDiscoveryWaitMs = 1500;

    TffProtocol protocol() const { return protocol_; }
    void setProtocol(TffProtocol protocol) { protocol_ = protocol; }
    const QString& serverName() const { return serverName_; }
    void setServerName(const QString& name) { serverName_ = name; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // The port used when the server name gives none, and where discovery goes.
    std::uint16_t serverPort() const { return serverPort_; }
    void setServerPort(std::uint16_t port) { serverPort_ = port; }
    std::uint16_t discoveryPort() const { return discoveryPort_; }
    void setDiscoveryPort(std::uint16_t port) { discoveryPort_ = port; }
    const QString& broadcastAddress() const { return broadcastAddress_; }
    void setBroadcastAddress(const QString& address) { broadcastAddress_ = address; }

    // Raises EngineError when the transport is disabled or the name is unusable.
    ServerEndpoint Endpoint() const;

    // Broadcasts a discovery query and collects the answers that arrive within `waitMs`, one
    // entry (name@address) per answer, in the order they came.
    QStringList GetServerNames(int waitMs = kDiscoveryWaitMs) const;

private:
    TffProtocol protocol_ = TffProtocol::ptTCPIP;
    QString serverName_;
    bool enabled_ = false;
    std::uint16_t serverPort_ = 25445;
    std::uint16_t discoveryPort_ = 25445;
    QString broadcastAddress_ = QStringLiteral("127.255.255.255");
};

}  // namespace vantrel::db
