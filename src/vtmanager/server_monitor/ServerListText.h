// The text of the "ERROR: Too many servers running" row: the addresses of the database servers
// that answered the discovery broadcast, each with its host name when a reverse look-up finds one.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vantrel::monitor {

// Host name of an address, or empty text when the look-up fails.
using ReverseLookup = std::function<QString(const QString& address)>;

// `answers` are name@address entries in the order they arrived. Entries after the first are
// preceded by ", "; an address already in the text is not repeated (its separator still is).
QString ServerListText(const QStringList& answers, const ReverseLookup& lookup);

// The reverse look-up of the system's resolver.
QString LookupHostName(const QString& address);

}  // namespace vantrel::monitor
