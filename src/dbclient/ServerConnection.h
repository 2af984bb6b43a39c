// The programs' side of the database server: pointing the client components at the server the
// settings name, and the texts in which the status panel (and vtctl) show its figures.
#pragma once

#include "base/Settings.h"

#include "LegacyTransport.h"
#include "dbserver/engine/EngineTypes.h"

namespace vantrel {

// TCP/IP to `serverName` (name@address[:port]), with the port, discovery port and broadcast
// address of the settings; the transport is enabled afterwards.
void ConfigureTransport(db::TffLegacyTransport& transport, const SharedSettings& settings, const QString& serverName);

// "Started, Clients: 1, Sessions: 1, Databases: 0, Open tables: 0, Open cursors: 0"
QString ServerStatusText(const db::ServerStatistics& statistics);
// "Used: 12, Max: 256"
QString MemoryText(const db::ServerStatistics& statistics);
// "Messages: 40, Up Time: 1.50 hours", the hours with the system's decimal separator.
QString ActivityText(std::uint64_t messageCount, std::uint64_t upTimeSeconds);

}  // namespace vantrel
