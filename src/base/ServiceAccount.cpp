#include "ServiceAccount.h"

#include "EventLog.h"
#include "PathText.h"
#include "ServiceControl.h"

#include "platform/ServiceAccount.h"

#include <filesystem>
#include <vector>

namespace vantrel {
namespace {

struct AccountFolder {
    std::filesystem::path folder;
    bool wholeTree;
};

// The machine's state (the settings store and the service database) and the application data
// are the product's own through and through; a data folder may be one that an operator chose,
// so only its files are handed over.
std::vector<AccountFolder> MachineStateOfTheAccount() {
    std::vector<AccountFolder> folders;
    for (const auto& folder : platform::MachineStateFolders()) folders.push_back({folder, true});
    return folders;
}

std::vector<AccountFolder> DataOfTheAccount(const SharedSettings& s) {
    std::vector<AccountFolder> folders{{ToPath(s.AppDataFolder), true}};
    for (const QString* folder : {&s.DataFolder, &s.SampleFolder, &s.BackupFolder})
        folders.push_back({ToPath(*folder), false});
    return folders;
}

int EntriesToHandOver(const std::vector<AccountFolder>& folders, const std::string& account) {
    int count = 0;
    for (const AccountFolder& entry : folders)
        count += platform::HandToAccount(entry.folder, account, entry.wholeTree, true).entriesToChange;
    return count;
}

void HandOver(const std::vector<AccountFolder>& folders, const std::string& account) {
    for (const AccountFolder& entry : folders)
        for (const std::string& error : platform::HandToAccount(entry.folder, account, entry.wholeTree).errors)
            LogMessage(QString::fromStdString(error), true);
}

void StopIfRunning(const QString& serviceName, const QString& programFileName) {
    if (IsServiceRunning(serviceName)) StopNamedService(serviceName, programFileName);
}

}  // namespace

void PutServicesUnderAccount(const SharedSettings& s) {
    if (s.ServiceAccount.isEmpty() || !platform::CanUseServiceAccount()) return;
    const std::string account = s.ServiceAccount.toStdString();
    if (const std::string failure = platform::EnsureServiceAccount(account); !failure.empty()) {
        LogMessage(QStringLiteral("Unable to set up the service account: ") + QString::fromStdString(failure), true);
        return;
    }
    const std::vector<AccountFolder> machineState = MachineStateOfTheAccount();
    for (const AccountFolder& entry : machineState) {
        std::error_code ignored;  // a folder that cannot be made is reported by the hand-over
        std::filesystem::create_directories(entry.folder, ignored);
    }
    // Which account a service runs under follows the service database, so the services move
    // (and restart) only when it changes; a file that root's tools left in a data folder (a
    // backup's ZIP) is handed over quietly.
    if (EntriesToHandOver(machineState, account) > 0) {
        LogMessage(QStringLiteral("Handing the services and their files to the account \"") + s.ServiceAccount +
                   QStringLiteral("\"."));
        // The monitor first, so that it does not start the server again meanwhile.
        StopIfRunning(kMonitorServiceName, kMonitorProgramFileName);
        StopIfRunning(kServerServiceName, kServerProgramFileName);
        HandOver(machineState, account);
    }
    HandOver(DataOfTheAccount(s), account);
}

}  // namespace vantrel
