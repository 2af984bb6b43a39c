// "vtctl firewall" run as a real process in a sandbox with a stand-in ufw, as an operator of a
// server without a desktop would run it.
#include "FirewallStandIns.h"
#include "QtPrinters.h"
#include "TestSandbox.h"
#include "base/PathText.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using testing::FirewallStandIns;
using testing::TestSandbox;

struct RunResult {
    int exitCode = -1;
    QStringList messages;  // each printed log line after "<date> vtctl: "
};

class FirewallCommandTest : public ::testing::Test {
protected:
    RunResult Run(const QStringList& arguments) {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();  // PATH with the stand-ins first
        environment.insert("HOME", FromPath(sandbox_.root() / "home"));
        process.setProcessEnvironment(environment);
        process.start(VTCTL_PATH, QStringList{"firewall"} + arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        RunResult result{process.exitCode(), {}};
        // Cuts each line after its first ": " and keeps later ones, so "failed: ERROR: You need"
        // stays whole within a message.
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            result.messages << line.section(QStringLiteral(": "), 1);
        return result;
    }

    // Must be declared before managers_, whose folder lies below this sandbox's root.
    TestSandbox sandbox_;
    FirewallStandIns managers_{sandbox_.root() / "bin"};
};

TEST_F(FirewallCommandTest, AddRunsTheCheckFirewallSequenceAndStatusOnlyTheReport) {
    managers_.UfwActive();
    const RunResult added = Run({"add"});
    EXPECT_EQ(added.exitCode, 0);
    EXPECT_EQ(added.messages, QStringList({"Status. Server exception added to firewall.", "Status. Public Firewall Profile is active.",
                                           "Status. Firewall is ON on public profile."}));
    const auto changes = managers_.Changes();
    ASSERT_FALSE(changes.empty());
    // Only the first recorded change is examined; it must carry the port and the comment of the
    // server's rule.
    EXPECT_NE(changes.front().find("|port|25445|comment|Vantrel Server Service|"), std::string::npos) << changes.front();

    const RunResult status = Run({"status"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.messages, QStringList({"Status. Public Firewall Profile is active.", "Status. Firewall is ON on public profile."}));
    // The record is the same as before "status", so reporting changed nothing.
    EXPECT_EQ(managers_.Changes(), changes);
}

TEST_F(FirewallCommandTest, ExitStatusSaysWhetherTheFirewallCouldBeChangedOrRead) {
    struct Case {
        const char* name;
        void (*arrange)(FirewallStandIns&);
        QStringList arguments;
        int exitCode;
        const char* firstMessage;
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        {"no manager, add", [](FirewallStandIns&) {}, {"add"}, 0,
         "Status. No firewall manager is active (ufw, firewalld); nothing was changed."},
        {"no manager, status", [](FirewallStandIns&) {}, {"status"}, 0, "Status. No firewall manager is active (ufw, firewalld)."},
        {"refused change", [](FirewallStandIns& m) { m.UfwActive(); m.UfwRefusesChanges(); }, {"add"}, 1,
         "Error. FirewallError:ufw allow proto tcp from "},
        {"unreadable state", [](FirewallStandIns& m) { m.UfwNotRoot(); }, {"status"}, 1,
         "Error. FirewallError:ufw status verbose failed: ERROR: You need to be root to run this script"},
        {"unknown action", [](FirewallStandIns&) {}, {"open"}, 2, nullptr},
        {"no action", [](FirewallStandIns&) {}, {}, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSandbox sandbox;
        FirewallStandIns managers(sandbox.root() / "bin");
        c.arrange(managers);
        const RunResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Usage errors must leave standard output empty. The loop moves on here because front()
        // needs at least one message.
        if (c.firstMessage == nullptr) {
            EXPECT_TRUE(result.messages.isEmpty());
            continue;
        }
        ASSERT_EQ(result.messages.size(), 1) << result.messages.join('\n').toStdString();
        // Only the beginning is compared, as the refused change goes on with details after "from
        // ".
        EXPECT_TRUE(result.messages.front().startsWith(c.firstMessage)) << result.messages.front().toStdString();
    }
}

}  // namespace
}  // namespace vantrel
