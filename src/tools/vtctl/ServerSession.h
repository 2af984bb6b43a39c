// What the commands that talk to the running database server share: one session with the
// server, and the echo of the log lines an operation writes.
#pragma once

#include "dbclient/RemoteServerEngine.h"
#include "dbclient/Session.h"
#include "base/EventLog.h"

#include <QString>

namespace vantrel::vtctl {

// One session with the server (this computer's when `serverName` is empty), open for the
// lifetime of the object. Loads the settings.
class ServerSession {
public:
    explicit ServerSession(const QString& serverName);
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    db::TffSession& operator*() { return session_; }
    db::TffSession* operator->() { return &session_; }

private:
    db::TffLegacyTransport transport_;
    db::TFFRemoteServerEngine engine_;
    db::TffClient client_;
    db::TffSession session_;
};

// While it lives, every line logged through LogMessage is also printed to standard output.
class LogEchoToOutput : public LogEchoSink {
public:
    LogEchoToOutput();
    ~LogEchoToOutput() override;
    LogEchoToOutput(const LogEchoToOutput&) = delete;
    LogEchoToOutput& operator=(const LogEchoToOutput&) = delete;

    void AppendLogLine(const QString& line) override;
};

}  // namespace vantrel::vtctl
