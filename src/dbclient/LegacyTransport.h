// TffLegacyTransport: how the client components reach a database server over TCP/IP. It holds
// the server name ("name@address", optionally "name@address:port"), the access key that the
// server asks its clients to prove they hold, and finds the servers on the network by a
// discovery broadcast.
#pragma once

#include <QString>
#include <QStringList>

#include <QByteArray>

#include <cstdint>
#include <filesystem>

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

    // The installation's access key: the one set here, else the one read from the key file
    // (by default this computer's, AccessKey.h). Raises EngineError (AccessDenied) with a text
    // that says where the key was looked for when there is none to read.
    QByteArray AccessKey() const;
    void setAccessKey(const QByteArray& key) { accessKey_ = key; }
    const std::filesystem::path& accessKeyFile() const { return accessKeyFile_; }
    void setAccessKeyFile(const std::filesystem::path& file) { accessKeyFile_ = file; }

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
    QByteArray accessKey_;
    std::filesystem::path accessKeyFile_;  // empty: this computer's key file
};

}  // namespace vantrel::db
