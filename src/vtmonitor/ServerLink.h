// The watch cycle's connection to the database server on this computer: transport, remote
// engine, client "aClient", session "aSession" and database "aDatabase" on the alias "Current".
// Made once by the service thread at its first cycle; nothing connects until OpenDatabase.
#pragma once

#include "WatchCycle.h"

#include "dbclient/Database.h"
#include "dbclient/RemoteServerEngine.h"

namespace vantrel::monitor {

class ServerLink : public MonitorServer {
public:
    explicit ServerLink(const SharedSettings& settings);
    ~ServerLink() override;
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    void OpenDatabase() override;
    CloudLogin ReadCloudLogin() override;
    BackupOutcome Backup(const CloudLogin& login, const platform::ExclusiveLock& heldLock) override;
    std::uint64_t UpTimeSeconds() override;
    void Close() override;

private:
    const SharedSettings& settings_;
    db::TffLegacyTransport transport_;
    db::TFFRemoteServerEngine engine_;
    db::TffClient client_;
    db::TffSession session_;
    db::TffDatabase database_;
};

// The services of this computer through the programs' service control (base/ServiceControl.h).
class SystemServices : public MonitorServices {
public:
    bool KillProcessByName(const QString& programFileName) override;
    bool IsServiceRunning(const QString& name) override;
    bool StartNamedService(const QString& name) override;
    bool StopNamedService(const QString& name, const QString& programFileName) override;
};

}  // namespace vantrel::monitor
