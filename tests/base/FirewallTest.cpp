// The firewall front against stand-in ufw and firewall-cmd programs in the sandbox: the lines
// of the report and of the "Check Firewall" command, and the manager calls the exception makes.
#include "base/Firewall.h"

#include "FirewallStandIns.h"
#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "TestSandbox.h"
#include "base/EventLog.h"
#include "base/RegistryAccess.h"
#include "base/ServiceControl.h"
#include "base/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel {
namespace {

using testing::FirewallStandIns;
using testing::RecordingEcho;
using testing::TestSandbox;

class FirewallTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the settings are loaded with the sandbox
    // already in place and the address of echo_ is valid.
    FirewallTest() {
        LoadSettings(TheSettings());
        TheSettings().LogEchoList = &echo_;
    }
    // TheSettings() outlives the fixture. The pointer is cleared here, before echo_ is destroyed,
    // so that later logging does not write to a dead object.
    ~FirewallTest() override { TheSettings().LogEchoList = nullptr; }

    // The logged messages, each with its kind: "Status. ..." or "Error. ...".
    QStringList Messages() const {
        QStringList messages;
        // Drops the text before the first ": " and keeps any later one, so a message such as
        // "failed: ERROR: You need" stays whole.
        for (const QString& line : echo_.lines) messages << line.section(QStringLiteral(": "), 1);
        return messages;
    }

    // The constructor has already loaded the settings when a test calls this, so the tests need
    // the new scope to take effect without another LoadSettings of their own.
    static void SetScope(const QString& value) {
        RegWriteValues(platform::RegistryRoot::LocalMachine, kProductRegistryKey, {kFirewallScopeSettingName}, {value});
    }

    // "ufw|allow|proto|tcp|from|<source>|to|any|port|25445|comment|Vantrel Server Service|"
    static std::string UfwAllow(const std::string& protocol, const std::string& source) {
        // A bar ends each argument, so the blanks inside the rule's comment cannot be mistaken for
        // breaks between arguments.
        return "ufw|allow|proto|" + protocol + "|from|" + source + "|to|any|port|25445|comment|Vantrel Server Service|";
    }

    TestSandbox sandbox_;
    FirewallStandIns managers_{sandbox_.root() / "bin"};
    RecordingEcho echo_;
};

TEST_F(FirewallTest, ReportsTheProfilesOfTheActiveManager) {
    // arrange is a plain function pointer, so the lambdas in the table cannot capture anything and
    // receive the managers of their case as a parameter.
    struct Case {
        const char* name;
        void (*arrange)(FirewallStandIns&);
        QStringList expected;
    };
    // The expected lines fix how firewalld zones map to profiles: work is domain, home and trusted
    // are private, public is public. ON means that unlisted incoming traffic is not admitted, so
    // the target ACCEPT gives OFF while default and %%REJECT%% give ON.
    const Case cases[] = {
        {"ufw filtering incoming connections", [](FirewallStandIns& m) { m.UfwActive(); },
         {"Status. Public Firewall Profile is active.", "Status. Firewall is ON on public profile."}},
        {"ufw admitting every incoming connection",
         [](FirewallStandIns& m) { m.UfwActive("Default: allow (incoming), allow (outgoing), disabled (routed)"); },
         {"Status. Public Firewall Profile is active.", "Status. Firewall is OFF on public profile."}},
        {"firewalld with a public and a home zone: both 'active' lines first, domain-private-public order",
         [](FirewallStandIns& m) {
             m.FirewalldRunning("public\n  interfaces: eth0\nhome\n  interfaces: eth1\n");
             m.Zone("public", "default");
             m.Zone("home", "default");
         },
         {"Status. Private Firewall Profile is active.", "Status. Public Firewall Profile is active.",
          "Status. Firewall is ON on private profile.", "Status. Firewall is ON on public profile."}},
        {"firewalld with a trusted zone, which admits everything, beside a work zone",
         [](FirewallStandIns& m) {
             m.FirewalldRunning("trusted\n  sources: 10.0.0.0/8\nwork (default)\n  interfaces: eth0\n");
             m.Zone("trusted", "ACCEPT");
             m.Zone("work", "default");
         },
         {"Status. Domain Firewall Profile is active.", "Status. Private Firewall Profile is active.",
          "Status. Firewall is ON on domain profile.", "Status. Firewall is OFF on private profile."}},
        {"firewalld without bound zones: the default zone", [](FirewallStandIns& m) {
             m.FirewalldRunning("");
             m.Zone("public", "%%REJECT%%");
         },
         {"Status. Public Firewall Profile is active.", "Status. Firewall is ON on public profile."}},
        {"ufw inactive and firewalld not running", [](FirewallStandIns&) {},
         {"Status. No firewall manager is active (ufw, firewalld)."}},
        {"ufw refusing a user without root rights", [](FirewallStandIns& m) { m.UfwNotRoot(); },
         {"Error. FirewallError:ufw status verbose failed: ERROR: You need to be root to run this script"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own sandbox and managers, so a manager made active by one case cannot
        // answer in the next. echo_ is shared by all cases and therefore has to be emptied.
        TestSandbox sandbox;
        FirewallStandIns managers(sandbox.root() / "bin");
        c.arrange(managers);
        echo_.lines.clear();
        // The expected result is taken from the first expected line: a case that starts with
        // "Error." must return false, the others true.
        EXPECT_EQ(ReportFirewallState(), !c.expected.front().startsWith("Error."));
        EXPECT_EQ(Messages(), c.expected);
        // Reporting may only ask the managers; a recorded change here would mean that looking at
        // the firewall altered it.
        EXPECT_TRUE(managers.Changes().empty());
    }
}

TEST_F(FirewallTest, CheckFirewallAddsTheServerPortsForTheLocalSubnetsAndReports) {
    managers_.UfwActive();
    ASSERT_TRUE(CheckServerFirewall());

    EXPECT_EQ(Messages(), QStringList({"Status. Server exception added to firewall.", "Status. Public Firewall Profile is active.",
                                       "Status. Firewall is ON on public profile."}));
    // The subnets come from the machine running the test. The order is tcp for every subnet, then
    // udp for every subnet, so two subnets give four calls.
    std::vector<std::string> expected;
    for (const char* protocol : {"tcp", "udp"})
        for (const std::string& subnet : platform::LocalSubnets()) expected.push_back(UfwAllow(protocol, subnet));
    // With no subnet the list would be empty, and the comparison below would also pass for a check
    // that opened nothing.
    ASSERT_FALSE(expected.empty()) << "the machine running the tests has no network besides loopback";
    EXPECT_EQ(managers_.Changes(), expected);
}

TEST_F(FirewallTest, ScopeAllIsTheOptInAndAnExistingRuleOfTheExceptionIsKept) {
    SetScope("All");
    // The TCP port is open already, for one subnet only: that scope stays; the UDP port is added.
    managers_.UfwActive("Default: deny (incoming), allow (outgoing), disabled (routed)",
                        "25445/tcp                  ALLOW IN    10.1.0.0/16                # Vantrel Server Service\n"
                        "25445/udp                  ALLOW IN    Anywhere                   # Another Program\n");
    ASSERT_TRUE(CheckServerFirewall());
    // The udp status line opens the same port to everyone but carries another program's comment,
    // so it does not count as a rule of this exception and udp is still added.
    EXPECT_EQ(managers_.Changes(), std::vector<std::string>({UfwAllow("udp", "any")}));
}

TEST_F(FirewallTest, FirewalldGetsTheRuleInEveryActiveZoneAtOnceAndPermanently) {
    managers_.FirewalldRunning("public\n  interfaces: eth0\nhome\n  interfaces: eth1\n");
    managers_.Zone("public", "default", "25445/tcp");  // opened before, by hand: kept as it is
    // The port list of this zone is empty, but a rich rule already admits udp 25445 from one
    // source, which is enough for udp to be left alone. That leaves udp missing in public and tcp
    // missing in home.
    managers_.Zone("home", "default", "", "\trule family=\"ipv4\" source address=\"10.0.0.0/8\" port port=\"25445\" protocol=\"udp\" accept\n");
    ASSERT_TRUE(AddFirewallException(kServerFirewallExceptionName, ProgramInExeFolder(kServerProgramFileName)));

    std::vector<std::string> expected;
    const auto addRule = [&](const std::string& zone, const std::string& protocol) {
        for (const std::string& subnet : platform::LocalSubnets()) {
            const std::string family = subnet.find(':') != std::string::npos ? "ipv6" : "ipv4";
            const std::string change = "--add-rich-rule=rule family=\"" + family + "\" source address=\"" + subnet +
                                       "\" port port=\"25445\" protocol=\"" + protocol + "\" accept|";
            expected.push_back("firewall-cmd|--zone=" + zone + "|" + change);
            expected.push_back("firewall-cmd|--permanent|--zone=" + zone + "|" + change);
        }
    };
    addRule("public", "udp");
    addRule("home", "tcp");
    EXPECT_EQ(managers_.Changes(), expected);
}

TEST_F(FirewallTest, ScopeAllOpensThePortsInFirewalld) {
    SetScope("all");
    managers_.FirewalldRunning("public\n  interfaces: eth0\n");
    managers_.Zone("public", "default");
    ASSERT_TRUE(AddFirewallException(kServerFirewallExceptionName, ProgramInExeFolder(kServerProgramFileName)));
    // An opened port names no source, so one pair of calls per protocol is enough however many
    // subnets the machine has. The lower-case "all" set above must work like "All".
    EXPECT_EQ(managers_.Changes(), std::vector<std::string>({"firewall-cmd|--zone=public|--add-port=25445/tcp|",
                                                             "firewall-cmd|--permanent|--zone=public|--add-port=25445/tcp|",
                                                             "firewall-cmd|--zone=public|--add-port=25445/udp|",
                                                             "firewall-cmd|--permanent|--zone=public|--add-port=25445/udp|"}));
}

TEST_F(FirewallTest, ARefusedChangeIsLoggedAndReturnedAndEndsTheCommand) {
    managers_.UfwActive();
    managers_.UfwRefusesChanges();
    QString message;
    EXPECT_FALSE(CheckServerFirewall(&message));

    EXPECT_TRUE(message.contains("ERROR: Could not update running firewall")) << message.toStdString();
    // This is the whole log: neither the line about the added exception nor the profile report
    // follows a refused change. The caller gets the same text that is logged after
    // "FirewallError:".
    EXPECT_EQ(Messages(), QStringList({"Error. FirewallError:" + message}));
}

TEST_F(FirewallTest, WithoutAnActiveManagerNothingChangesAndOneLineSaysSo) {
    // Finding no active manager counts as success, so the command returns true and leaves the
    // explanation to the log line.
    ASSERT_TRUE(CheckServerFirewall());
    EXPECT_EQ(Messages(), QStringList({"Status. No firewall manager is active (ufw, firewalld); nothing was changed."}));
    EXPECT_TRUE(managers_.Changes().empty());
    EXPECT_FALSE(managers_.Calls().empty());  // ufw and firewall-cmd were asked
}

// In a sandbox a manager outside it is never used, so a test can never reach the real firewall.
TEST_F(FirewallTest, InASandboxManagersOutsideItAreIgnored) {
    // A sibling of the sandbox root, named after it, so that it lies outside the sandbox while its
    // name stays tied to this test.
    const auto outside = sandbox_.root().parent_path() / (sandbox_.root().filename().string() + "-outside");
    {
        FirewallStandIns machineManagers(outside);
        machineManagers.UfwActive();
        EXPECT_TRUE(CheckServerFirewall());
        // No calls at all means that the outside ufw was not even asked for its status, although
        // it would have answered as active.
        EXPECT_TRUE(machineManagers.Calls().empty());
    }
    std::filesystem::remove_all(outside);
    EXPECT_EQ(Messages(), QStringList({"Status. No firewall manager is active (ufw, firewalld); nothing was changed."}));
}

TEST(FirewallScopeTest, TakesLocalSubnetAndAllInAnyCase) {
    for (const char* value : {"LocalSubnet", "localsubnet", "All", "ALL"}) EXPECT_TRUE(IsFirewallScopeValue(value)) << value;
    // The value is compared whole: "All " with its trailing blank is refused rather than trimmed.
    for (const char* value : {"", "Any", "Subnet", "192.168.0.0/16", "All "}) EXPECT_FALSE(IsFirewallScopeValue(value)) << value;
}

}  // namespace
}  // namespace vantrel
