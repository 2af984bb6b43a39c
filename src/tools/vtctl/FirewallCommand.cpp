// vtctl firewall add|status: the server monitor's "Check Firewall" command and its report of the
// firewall's state, for servers without a desktop. The lines go to the event log and to standard
// output.
#include "CommandLine.h"
#include "ServerSession.h"

#include "base/Firewall.h"
#include "base/Settings.h"

namespace vantrel::vtctl {
namespace {

// An array with static storage, so the plain pointer that Command keeps to it stays valid for the
// whole run.
constexpr char kHelp[] =
    "Usage: vtctl firewall add\n"
    "       vtctl firewall status\n"
    "\n"
    "  add     adds the firewall exception \"Vantrel Server Service\" for the database server\n"
    "          program in this program's folder, as the server monitor's \"Check Firewall\"\n"
    "          does, then reports the firewall's state; the machine-store setting FirewallScope\n"
    "          (LocalSubnet, the default, or All) says which addresses a new exception admits\n"
    "  status  reports which firewall profiles are active and whether the firewall is on in each\n"
    "On Linux the firewall is that of ufw when it is active, else that of firewalld when it runs;\n"
    "with neither, nothing is changed and one line says so. The lines go to the event log and to\n"
    "standard output.\n"
    "Exit status: 0 when the firewall was changed or read (or no manager is active), 1 when that\n"
    "failed, 2 for bad usage.\n";

// The action is checked before the settings are loaded or the firewall is touched, so a mistyped
// word changes nothing and ends with the usage status 2.
int Run(const Arguments& arguments) {
    const QString action = Text(arguments.words()[0]);
    if (action != QLatin1String("add") && action != QLatin1String("status"))
        throw UsageError("firewall: unknown action \"" + action.toStdString() + "\" (see vtctl firewall --help)");
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    // Set before the firewall call below, so that the lines it logs carry this program's source
    // word.
    settings.LogSource = QStringLiteral("vtctl");
    // Must be a named local: it has to live through the call on the next line, and an unnamed
    // temporary would be gone before it.
    const LogEchoToOutput echo;
    const bool done = action == QLatin1String("add") ? CheckServerFirewall() : ReportFirewallState();
    return done ? kExitOk : kExitFailure;
}

}  // namespace

const Command& FirewallCommand() {
    // The two ones demand exactly one word, which is what lets Run read words()[0] without a check
    // of its own.
    static const Command command{
        "firewall", "add|status: add the server's firewall exception, report the firewall", kHelp,
        {{}, 1, 1, "needs an action: add or status"}, Run};
    return command;
}

}  // namespace vantrel::vtctl
