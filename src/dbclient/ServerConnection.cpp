/*
 * Applies the program's settings to the transport and formats the server's figures as one-line
 * texts for display.
 */
#include "ServerConnection.h"

#include "base/TextHelpers.h"

namespace vantrel {

void ConfigureTransport(db::TffLegacyTransport& transport, const SharedSettings& settings, const QString& serverName) {
    // Disabled while its settings change and enabled again at the end, so that it is not enabled
    // with the new server name and the old port.
    transport.setEnabled(false);
    transport.setProtocol(db::TffProtocol::ptTCPIP);
    transport.setServerName(serverName);
    transport.setServerPort(static_cast<std::uint16_t>(settings.ServerPort));
    transport.setDiscoveryPort(static_cast<std::uint16_t>(settings.DiscoveryPort));
    transport.setBroadcastAddress(settings.DiscoveryBroadcastAddress);
    transport.setEnabled(true);
}

QString ServerStatusText(const db::ServerStatistics& s) {
    return QStringLiteral("%1, Clients: %2, Sessions: %3, Databases: %4, Open tables: %5, Open cursors: %6")
        .arg(QString::fromStdString(s.state))
        .arg(s.clients)
        .arg(s.sessions)
        .arg(s.databases)
        .arg(s.openTables)
        .arg(s.openCursors);
}

QString MemoryText(const db::ServerStatistics& s) {
    return QStringLiteral("Used: %1, Max: %2").arg(s.memoryUsedMB).arg(s.memoryMaxMB);
}

QString ActivityText(std::uint64_t messageCount, std::uint64_t upTimeSeconds) {
    // Seconds become hours with two decimals: 5400 s / 3600 gives 1.50.
    return QStringLiteral("Messages: %1, Up Time: %2 hours")
        .arg(messageCount)
        .arg(FixedText(static_cast<double>(upTimeSeconds) / 3600.0, 2));
}

}  // namespace vantrel
