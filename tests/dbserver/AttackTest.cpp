// A hostile local user against the real server: the server runs as root (as the service manager
// starts it), and the attacks run as an unprivileged user through vt_attacker, which holds no
// access key. Each case is one attack of the four that once worked; run as anyone but root, the
// cases are skipped (they need to create that user and to start a server with more rights).
#include "DatabaseFixtures.h"
#include "ServerProcess.h"
#include "StorageFixtures.h"

#include "base/PathText.h"
#include "base/Settings.h"
#include "storage/Table.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace vantrel;
namespace vt = vantrel::testing;
namespace fs = std::filesystem;

namespace {

constexpr char kAttacker[] = "vtattacker";
constexpr char kSecretText[] = "root only: do not touch";

std::optional<std::pair<uid_t, gid_t>> AttackerAccount() {
    if (const passwd* entry = ::getpwnam(kAttacker)) return std::make_pair(entry->pw_uid, entry->pw_gid);
    QProcess add;
    add.start(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                                          QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kAttacker)});
    if (!add.waitForFinished(30000) || add.exitCode() != 0) return std::nullopt;
    if (const passwd* entry = ::getpwnam(kAttacker)) return std::make_pair(entry->pw_uid, entry->pw_gid);
    return std::nullopt;
}

std::uint64_t ResidentBytes(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

class AttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the attacks need root: to create the user " << kAttacker << " and run the server";
        const auto account = AttackerAccount();
        if (!account) GTEST_SKIP() << "the user " << kAttacker << " cannot be created (useradd failed)";
        account_ = *account;
        // The sandbox stands for /var/lib: everybody may pass through it, so that only the
        // product's own folder and file modes keep the attacker out.
        fs::permissions(sandbox_.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(secretFolder_);
        fs::permissions(secretFolder_, fs::perms::owner_all);
        vt::WriteTextFile(target_, kSecretText);
        fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write);
        {
            auto secret = storage::Table::Create(secretFolder_ / "secret.ff2", vt::PeopleDictionary());
            storage::RecordBuffer record = vt::Person(secret->dictionary(), 1, "classified");
            secret->Insert(record);
        }
        std::string pattern = "/tmp/vtattack-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        attackerFolder_ = pattern;
        ASSERT_EQ(::chown(attackerFolder_.c_str(), account_.first, account_.second), 0);

        LoadSettings(settings_);  // the product's folders, as the installation makes them
        counts_ = vt::WriteSmallSample(ToPath(settings_.DataFolder));
        server_ = std::make_unique<vt::ServerProcess>(sandbox_.root() / "server");
        admin_ = std::make_unique<vt::RemoteChain>(server_->serverName());
        admin_->chain.session.Open();
        admin_->chain.session.AddAlias(QStringLiteral("Current"), settings_.DataFolder);
    }

    void TearDown() override {
        std::error_code ignored;
        if (!attackerFolder_.empty()) fs::remove_all(attackerFolder_, ignored);
    }

    // Starts vt_attacker as the unprivileged user; its output is read with Lines.
    std::unique_ptr<QProcess> StartAttacker(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("VANTREL_SANDBOX"));
        process->setProcessEnvironment(environment);
        const auto [uid, gid] = account_;
        process->setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        });
        process->setWorkingDirectory(QStringLiteral("/"));
        process->start(QStringLiteral(ATTACKER_PATH), QStringList{arguments.front(), QString::number(server_->port())} + arguments.mid(1));
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    std::string RunAttacker(const QStringList& arguments) {
        auto process = StartAttacker(arguments);
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(90000));
        const std::string output = process->readAll().toStdString();
        EXPECT_EQ(process->exitCode(), 0) << output;
        return output;
    }

    // Waits for a line of a running attacker that starts with `prefix`, and returns it.
    static std::string WaitForLine(QProcess& process, const char* prefix) {
        std::string seen;
        while (process.waitForReadyRead(60000)) {
            seen += process.readAll().toStdString();
            if (const auto at = seen.find(prefix); at != std::string::npos) return seen.substr(at, seen.find('\n', at) - at);
        }
        ADD_FAILURE() << "no line \"" << prefix << "\" in: " << seen;
        return {};
    }

    static void EndAttacker(QProcess& process) {
        process.closeWriteChannel();
        if (!process.waitForFinished(30000)) process.kill();
    }

    QString AttackerPath(const char* name) const { return QString::fromStdString((attackerFolder_ / name).string()); }
    std::string TargetText() const { return vt::ReadTextFile(target_); }

    std::uint64_t TimesRecords() {
        db::TffTable times;
        vt::OpenTable(times, admin_->chain.database, "times");
        return times.RecordCount();
    }

    vt::TestSandbox sandbox_;
    std::pair<uid_t, gid_t> account_{};
    fs::path secretFolder_ = sandbox_.root() / "secret";
    fs::path target_ = secretFolder_ / "root-only.txt";
    fs::path attackerFolder_;
    SharedSettings settings_;
    std::map<std::string, std::uint64_t> counts_;
    std::unique_ptr<vt::ServerProcess> server_;
    std::unique_ptr<vt::RemoteChain> admin_;
};

// 1. A table name in the user's own folder that links to a root-only file, and a journal of
// recorded size 0 beside it: opening the table once emptied the target.
TEST_F(AttackTest, ATableNameThatLinksToARootFileLeavesTheFileAlone) {
    const std::string output = RunAttacker({QStringLiteral("link-journal"), QString::fromStdString(attackerFolder_.string()),
                                            QString::fromStdString(target_.string())});
    EXPECT_EQ(output.find("opened t"), std::string::npos) << output;
    EXPECT_EQ(TargetText(), kSecretText) << output;
}

// 2. A table the server has open, whose absent journal the user replaces by a link: the next
// change once created the journal through the link and overwrote the target.
TEST_F(AttackTest, AJournalReplacedByALinkLeavesTheTargetAlone) {
    const std::string output = RunAttacker({QStringLiteral("swap-journal"), QString::fromStdString(attackerFolder_.string()),
                                            QString::fromStdString(target_.string())});
    EXPECT_EQ(output.find("deleted"), std::string::npos) << output;
    EXPECT_EQ(TargetText(), kSecretText) << output;
}

// 3. Without the key the user once read root-only tables, deleted live records and repointed
// "Current"; and read the cloud login straight from "loc.ff2". Now the server says "access
// denied" and nothing else, and the product's files are closed to others.
TEST_F(AttackTest, WithoutTheKeyNothingIsReadDeletedOrRepointed) {
    const QString currentBefore = admin_->chain.session.GetAliasPath(QStringLiteral("Current"));
    const std::string output = RunAttacker({QStringLiteral("read-root"), QString::fromStdString(secretFolder_.string()),
                                            AttackerPath("fake")});
    EXPECT_NE(output.find("Access denied"), std::string::npos) << output;
    for (const char* leak : {"classified", "table secret", "opened", "deleted", "moved Current"})
        EXPECT_EQ(output.find(leak), std::string::npos) << leak << " in: " << output;
    EXPECT_EQ(admin_->chain.session.GetAliasPath(QStringLiteral("Current")), currentBefore);
    EXPECT_EQ(TimesRecords(), counts_["times"]);

    const std::string loc = (ToPath(settings_.DataFolder) / "loc.ff2").string();
    const std::string read = RunAttacker({QStringLiteral("read-file"), QString::fromStdString(loc)});
    EXPECT_NE(read.find("cannot read"), std::string::npos) << read;
}

// 4. Connections that send nothing once locked every other client out; a frame trickled a
// byte at a time never met its time limit; frames announced at 16 MiB held the server's memory.
TEST_F(AttackTest, CrowdsTrickledFramesAndHugeFramesLockNobodyOut) {
    {
        auto crowd = StartAttacker({QStringLiteral("crowd"), QStringLiteral("256")});
        WaitForLine(*crowd, "crowd of");
        vt::RemoteChain late(server_->serverName());
        late.chain.session.Open();
        EXPECT_EQ(late.chain.session.GetTableNames(QStringLiteral("Current")).size(), 5);
        EndAttacker(*crowd);
    }
    EXPECT_NE(RunAttacker({QStringLiteral("trickle")}).find("closed after"), std::string::npos);
    {
        const std::uint64_t before = ResidentBytes(server_->processId());
        auto hog = StartAttacker({QStringLiteral("hog"), QStringLiteral("32")});
        WaitForLine(*hog, "hogging");
        const std::uint64_t during = ResidentBytes(server_->processId());
        EXPECT_LT(during, before + (128u << 20)) << "before " << before << ", during " << during;
        EXPECT_EQ(admin_->chain.session.GetTableNames(QStringLiteral("Current")).size(), 5);
        EndAttacker(*hog);
    }
}

}  // namespace
