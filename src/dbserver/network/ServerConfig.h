// How one run of the server program is set up: where it listens, where it answers discovery,
// where it keeps its aliases. Filled from the machine settings and the command line.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vantrel::db {

inline constexpr std::uint16_t kDefaultServerPort = 25445;
inline constexpr std::uint16_t kDefaultDiscoveryPort = 25445;  // UDP
inline constexpr char kServerName[] = "VantrelServer";

struct ServerConfig {
    QString serverName = QString::fromLatin1(kServerName);
    QString listenAddress = QStringLiteral("127.0.0.1");
    std::uint16_t port = kDefaultServerPort;
    std::uint16_t discoveryPort = kDefaultDiscoveryPort;  // 0: do not answer discovery
    QString configFolder;  // the server's own files (aliases); empty: keep them in memory
    std::uint64_t memoryMaxMB = 256;
    QString accessKeyFile;  // where the key is kept (made there at the first start)
    QByteArray accessKey;   // the installation's key (AccessKey.h); clients must prove they hold it
};

}  // namespace vantrel::db
