// Fakes of the database server and the services for the monitor service's unit tests. Both write
// into one journal, so a test sees the order of everything a cycle did.
#pragma once

#include "vtmonitor/WatchCycle.h"

#include "base/ServiceControl.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::testing {

using Journal = std::vector<std::string>;

// Records each call as a line of text and answers from public fields, so a test sets the outcome
// in advance and compares the journal afterwards. Both fakes hold the journal by reference; it has
// to outlive them, as even the server's destructor writes to it. Calls are journalled before any
// exception is thrown, so a step that fails still shows in the sequence.
class FakeServices : public monitor::MonitorServices {
public:
    explicit FakeServices(Journal& journal) : journal_(journal) {}

    bool KillProcessByName(const QString& programFileName) override {
        journal_.push_back("Kill " + programFileName.toStdString());
        if (onKill) onKill();
        return false;
    }
    bool IsServiceRunning(const QString& name) override {
        journal_.push_back("IsRunning " + name.toStdString());
        return serverRunning;
    }
    bool StartNamedService(const QString& name) override {
        journal_.push_back("Start " + name.toStdString());
        // A failed start leaves the service stopped, so the next IsServiceRunning agrees with the
        // result returned here.
        serverRunning = startWorks;
        return startWorks;
    }
    bool StopNamedService(const QString& name, const QString& programFileName) override {
        journal_.push_back("Stop " + name.toStdString() + " " + programFileName.toStdString());
        serverRunning = false;
        return true;
    }

    bool serverRunning = true;
    bool startWorks = true;
    std::function<void()> onKill;  // runs inside the cycle's first step

private:
    Journal& journal_;
};

class FakeServer : public monitor::MonitorServer {
public:
    explicit FakeServer(Journal& journal) : journal_(journal) {}
    ~FakeServer() override { journal_.push_back("Destroyed"); }
    // A copy would write a second "Destroyed" into the shared journal.
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    void OpenDatabase() override {
        journal_.push_back("Open");
        if (!openError.empty()) throw std::runtime_error(openError);
    }
    CloudLogin ReadCloudLogin() override {
        journal_.push_back("Login");
        if (!loginError.empty()) throw std::runtime_error(loginError);
        return login;
    }
    BackupOutcome Backup(const CloudLogin& used, const platform::ExclusiveLock&) override {
        journal_.push_back("Backup " + used.userName.toStdString() + ":" + used.password.toStdString());
        // Runs before the lock is probed, so a hook that affected the lock would change
        // lockHeldDuringBackup.
        if (onBackup) onBackup();
        // The caller holds the machine-wide lock while the backup runs.
        lockHeldDuringBackup = TryTakeBackupLock(TheSettings()) == nullptr;
        return BackupOutcome::kDone;
    }
    std::uint64_t UpTimeSeconds() override {
        journal_.push_back("UpTime");
        if (!upTime) throw std::runtime_error("The server did not answer the statistics request.");
        return *upTime;
    }
    void Close() override { journal_.push_back("Close"); }

    std::string openError;
    std::string loginError;
    CloudLogin login;
    std::optional<std::uint64_t> upTime = 3600;  // none: the statistics request fails
    // Set by Backup, which tries to take the lock a second time: a null result means it was
    // refused, hence already held. It stays false if Backup never ran.
    bool lockHeldDuringBackup = false;
    std::function<void()> onBackup;

private:
    Journal& journal_;
};

}  // namespace vantrel::testing
