/*
 * Connects transport, engine, client and session in turn, each to the one before, and opens the
 * session last, after the settings have been loaded. The log echo works through the shared
 * settings record.
 */
#include "ServerSession.h"

#include "CommandLine.h"

#include "dbclient/ServerConnection.h"
#include "base/Settings.h"

namespace vantrel::vtctl {

ServerSession::ServerSession(const QString& serverName) {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    ConfigureTransport(transport_, settings, serverName.isEmpty() ? DefaultServerAddress() : serverName);
    engine_.setTransport(&transport_);
    client_.setClientName(QStringLiteral("vtctl"));
    client_.setServerEngine(&engine_);
    session_.setClient(&client_);
    session_.setSessionName(QStringLiteral("vtctl"));
    session_.Open();
}

LogEchoToOutput::LogEchoToOutput() { TheSettings().LogEchoList = this; }

// Clears the entry and does not put back an earlier one, so only one echo can be in use at a time.
LogEchoToOutput::~LogEchoToOutput() { TheSettings().LogEchoList = nullptr; }

void LogEchoToOutput::AppendLogLine(const QString& line) { PrintOut(line + QLatin1Char('\n')); }

}  // namespace vantrel::vtctl
