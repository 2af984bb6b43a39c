// Installed by root, the services run under an account of their own and the installation's
// files belong to it; an installation made before runs as root until the next start-up check
// moves it over. Needs root (it creates the account, as the product does).
#include "HeadlessServerFixture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr char kAccount[] = "vtservice";

// The real user id of a process, from /proc/<pid>/status ("Uid:\treal\teffective\t...").
uid_t ProcessUid(std::uint32_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
    return static_cast<uid_t>(-1);
}

class ServiceAccountTest : public HeadlessServerTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "only root installs services under an account of their own";
        HeadlessServerTest::SetUp();
        // The sandbox stands for /var/lib: every account may pass through it.
        fs::permissions(sandbox_.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
        Run({"sample", AppData() + "Data"});
    }

    void UseAccount() {
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServiceAccount"}, {QString(kAccount)});
    }

    // The user ids of the installation's running service programs.
    std::vector<uid_t> ServiceProcessUids(const char* program) const {
        std::vector<uid_t> uids;
        for (const platform::ProcessEntry& process : platform::ProcessSnapshot())
            if (process.executable == (programs_.folder() / program).string()) uids.push_back(ProcessUid(process.id));
        return uids;
    }

    static uid_t AccountUid() {
        const passwd* entry = ::getpwnam(kAccount);
        return entry != nullptr ? entry->pw_uid : static_cast<uid_t>(-1);
    }

    void ExpectOwnedByAccount(const fs::path& path, mode_t mode) const {
        struct stat status{};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_uid, AccountUid()) << path;
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
    }

    void ExpectServicesRunAs(uid_t uid) const {
        for (const char* program : {"ffsrvice", "vtmonitor"})
            EXPECT_EQ(ServiceProcessUids(program), std::vector<uid_t>{uid}) << program;
    }

    fs::path AppDataPath() const { return sandbox_.root() / "appdata" / "Vantrel"; }
};

TEST_F(ServiceAccountTest, InstallRunsTheServicesUnderTheirAccountAndHandsThemTheFiles) {
    UseAccount();
    const RunResult install = Run({"install"});
    EXPECT_TRUE(install.out.contains("Handing the services and their files to the account \"vtservice\"."))
        << install.out.toStdString();
    ASSERT_NE(AccountUid(), static_cast<uid_t>(-1)) << "the install creates the account";
    ExpectServicesRunAs(AccountUid());

    ExpectOwnedByAccount(AppDataPath() / "Data", 0750);
    ExpectOwnedByAccount(AppDataPath() / "Data" / "times.ff2", 0640);
    ExpectOwnedByAccount(AppDataPath() / "Server" / "access.key", 0600);
    ExpectOwnedByAccount(sandbox_.root() / "services", 0750);
    ExpectOwnedByAccount(sandbox_.root() / "registry" / "machine.reg", 0640);

    // Root's tools go on working with the account's server, and what they write stays usable
    // by it: the backup's ZIP, then a pack that rewrites every table through the server.
    EXPECT_TRUE(Run({"status"}).out.contains("Server Status\tStarted"));
    Run({"backup"});
    ExpectOwnedByAccount(AppDataPath() / "backup.lock", 0640);
    const RunResult pack = Run({"pack"});
    EXPECT_TRUE(pack.out.contains("Pack complete.")) << pack.out.toStdString();
    EXPECT_FALSE(pack.out.contains("Unable to pack")) << pack.out.toStdString();
    ExpectServicesRunAs(AccountUid());

    // A restore by root puts tables in place that the account's server goes on serving.
    const QString backups = FromPath(AppDataPath() / "Backup") + "/";
    const QStringList zips = QDir(backups).entryList({"VTBackup *.zip"}, QDir::Files, QDir::Time);
    ASSERT_FALSE(zips.isEmpty());
    const RunResult restore = Run({"restore", backups + zips.back()});
    EXPECT_TRUE(restore.out.contains(" complete.")) << restore.out.toStdString();
    ExpectOwnedByAccount(AppDataPath() / "Data" / "times.ff2", 0640);
    ExpectServicesRunAs(AccountUid());
    EXPECT_TRUE(Run({"status"}).out.contains("Server Status\tStarted"));

    // The monitor, under the account, starts the server again when it ends.
    Run({"service", "stop", "FlashFilerService"});
    bool restarted = false;
    for (int attempt = 0; attempt < 120 && !restarted; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        restarted = ServiceProcessUids("ffsrvice") == std::vector<uid_t>{AccountUid()};
    }
    EXPECT_TRUE(restarted) << "the monitor service did not start the server again";

    Run({"uninstall"});
    EXPECT_FALSE(AnyProgramOfTheInstallationRuns());
}

TEST_F(ServiceAccountTest, AnInstallationOfRootMovesToTheAccountAtTheNextStartUpCheck) {
    Run({"install"});
    ExpectServicesRunAs(0);

    UseAccount();
    const RunResult check = Run({"install"});
    EXPECT_TRUE(check.out.contains("Handing the services and their files to the account \"vtservice\"."))
        << check.out.toStdString();
    ExpectServicesRunAs(AccountUid());
    ExpectOwnedByAccount(AppDataPath() / "Data" / "times.ff2", 0640);
    EXPECT_TRUE(Run({"status"}).out.contains("Server Status\tStarted"));

    // Nothing left to move: the next check changes nothing and restarts nothing.
    const RunResult again = Run({"install"});
    EXPECT_FALSE(again.out.contains("Handing the services")) << again.out.toStdString();
    Run({"uninstall"});
}

}  // namespace
}  // namespace vantrel
