// Linux firewall: the manager that runs on the computer, driven through its own command-line
// program (ufw when active, else firewall-cmd when firewalld runs), each started as a program
// with arguments. Neither keeps exceptions per program, so the exception opens the program's
// ports; the mapping onto the Windows profiles is described in docs/platform.md.
#include "../Firewall.h"

#include "../ChildProcess.h"
#include "../Sandbox.h"
#include "../SystemError.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// ChildProcess::Start passes this process's environment on unchanged, so env is started in the
// manager's place: it sets LC_ALL=C and then runs the manager.
constexpr const char* kEnvProgram = "/usr/bin/env";

// Compares the paths as text, so neither has to exist and symbolic links are not followed. With
// the root /tmp/s, the folder /tmp/s/bin gives "bin" and counts, /tmp/x gives "../x" and does not;
// the root itself gives "." and counts as well.
bool IsBelow(const fs::path& folder, const fs::path& root) {
    const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// The first executable `name` in a folder of PATH. Inside a sandbox only folders below it count,
// so that tests and demos find stand-in managers and never the machine's own firewall.
std::optional<fs::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    const auto sandbox = SandboxFolder();
    std::istringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty or relative entry would be looked up from the current folder, so the manager
        // found would depend on where the program was started.
        if (folder.empty() || !fs::path(folder).is_absolute()) continue;
        if (sandbox && !IsBelow(folder, *sandbox)) continue;
        const fs::path candidate = fs::path(folder) / name;
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has to leave here, as the subtraction below needs a first
    // character to count from.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

// Both managers spell the protocols this way, in the arguments they take and in the listings
// searched below.
std::string ProtocolName(const FirewallPort& port) { return port.udp ? "udp" : "tcp"; }

// A manager's command-line program. It runs in the C locale, whose texts are the ones parsed here.
class ManagerProgram {
public:
    explicit ManagerProgram(fs::path program) : program_(std::move(program)) {}

    // The output holds the standard output and error together, in the order they arrived; the exit
    // code is -1 for a program ended by a signal.
    struct Outcome {
        int exitCode = 0;
        std::string output;
    };

    // A non-zero exit is handed back for the caller to judge. Only a failure to start or wait for
    // the program raises, turned into a FirewallError so that callers meet one exception type.
    Outcome Run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> line = {"LC_ALL=C", program_.string()};
        line.insert(line.end(), arguments.begin(), arguments.end());
        try {
            ChildProcess child = ChildProcess::Start(kEnvProgram, line);
            const ChildExit exit = child.Wait();
            // A killed child reports exit code 0 next to its killed flag; without the -1 Require
            // would take it for a success. Output is read after Wait, which has by then emptied
            // the pipe.
            return {exit.killed ? -1 : exit.exitCode, child.Output()};
        } catch (const SystemError& error) {
            throw FirewallError(error.what());
        }
    }

    // The output of a run that must succeed; a refusal raises with the manager's own words.
    std::string Require(const std::vector<std::string>& arguments) const {
        // A run that exits with 1 and prints nothing gives, for example, "ufw status verbose
        // failed with exit status 1."; printed text takes the place of the status.
        const Outcome outcome = Run(arguments);
        if (outcome.exitCode == 0) return outcome.output;
        std::string text = CommandText(arguments) + " failed";
        const std::string said = Trimmed(outcome.output);
        text += said.empty() ? " with exit status " + std::to_string(outcome.exitCode) + "." : ": " + said;
        throw FirewallError(text);
    }

private:
    // For messages only: the arguments are joined without quoting, while Run passes them on as
    // separate strings.
    std::string CommandText(const std::vector<std::string>& arguments) const {
        std::string text = program_.filename().string();
        for (const std::string& argument : arguments) text += " " + argument;
        return text;
    }

    fs::path program_;
};

// Where an exception admits connections from, read when a rule is to be added.
std::vector<std::string> SourcesOf(const FirewallException& exception) {
    // "any" is ufw's word for every source. The firewalld branch opens the port itself for this
    // scope and does not come here.
    if (exception.scope == FirewallScope::All) return {"any"};
    std::vector<std::string> subnets = LocalSubnets();
    // An empty list must not be returned: the loops over the sources would add no rule and the
    // caller would still report Added.
    if (subnets.empty())
        throw FirewallError("This computer is attached to no network besides loopback, so a local-subnet exception admits nobody.");
    return subnets;
}

// ufw: one rule set for every network, reported as the public profile.
namespace ufw {

struct Status {
    bool active = false;
    // Stays true when the listing has no "Default:" line, or one with another incoming policy.
    bool filtersIncoming = true;  // the default incoming policy is not "allow"
    std::vector<std::string> rules;
};

Status ReadStatus(const ManagerProgram& program) {
    Status status;
    bool inRules = false;
    // Require raises when ufw refuses to give its status, which also ends the search in
    // FindActiveManager before firewall-cmd is tried.
    for (const std::string& line : Lines(program.Require({"status", "verbose"}))) {
        if (line.starts_with("Status:")) status.active = Trimmed(line.substr(7)) == "active";
        if (line.starts_with("Default:") && line.find("allow (incoming)") != std::string::npos) status.filtersIncoming = false;
        if (inRules && !Trimmed(line).empty()) status.rules.push_back(line);
        // The rules follow the dashed line under the column titles. The flag is set after the test
        // that stores rules, so that the dashed line itself is not stored as one.
        if (line.starts_with("--")) inRules = true;
    }
    return status;
}

// A rule of this exception for the port: "25445/tcp  ALLOW IN  192.168.1.0/24  # <name>".
bool HasRule(const Status& status, const FirewallException& exception, const FirewallPort& port) {
    // The blank searched for after this text ends the first column, so the whole port and protocol
    // must agree and not just their beginning.
    const std::string to = std::to_string(port.number) + "/" + ProtocolName(port);
    const std::string comment = "# " + exception.name;
    return std::any_of(status.rules.begin(), status.rules.end(), [&](const std::string& rule) {
        const std::string text = Trimmed(rule);
        return text.starts_with(to + " ") && text.ends_with(comment);
    });
}

// Works from the status read before the first change. Ports that already have their rule are
// skipped, so a repeated call leaves the rules as they are and returns KeptExisting; one new port
// among several is enough for Added.
FirewallChange AddException(const ManagerProgram& program, const Status& status, const FirewallException& exception) {
    FirewallChange change = FirewallChange::KeptExisting;
    for (const FirewallPort& port : exception.ports) {
        if (HasRule(status, exception, port)) continue;
        // One ufw rule takes one source, so two subnets and one port make two commands. The name
        // goes in as the rule's comment, which is what HasRule looks for on the next call.
        for (const std::string& source : SourcesOf(exception))
            program.Require({"allow", "proto", ProtocolName(port), "from", source, "to", "any", "port",
                             std::to_string(port.number), "comment", exception.name});
        change = FirewallChange::Added;
    }
    return change;
}

}  // namespace ufw

// firewalld: each active zone is reported as the profile whose kind of network it is meant for.
namespace firewalld {

// What ReadZone takes from one zone's listing; a field whose line does not occur stays empty.
struct Zone {
    std::string name;
    std::string target;
    std::vector<std::string> ports;       // "25445/tcp"
    std::vector<std::string> richRules;
};

bool IsRunning(const ManagerProgram& program) {
    // Run and not Require, because a stopped firewalld answers with a non-zero exit status, which
    // is an ordinary reply here and no failure.
    const auto outcome = program.Run({"--state"});
    return outcome.exitCode == 0 && Trimmed(outcome.output) == "running";
}

std::vector<std::string> ActiveZoneNames(const ManagerProgram& program) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(program.Require({"--get-active-zones"}))) {
        // Zone names begin in the first column and the interfaces and sources bound to them are
        // indented below, so "public (default)" gives "public" and the indented lines are passed
        // over.
        if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
        names.push_back(Trimmed(line.substr(0, line.find(' '))));  // newer versions add " (default)"
    }
    // Without interfaces or sources bound to a zone, the default zone filters everything.
    if (names.empty()) names.push_back(Trimmed(program.Require({"--get-default-zone"})));
    return names;
}

// Splits at any run of white space; text of blanks alone gives an empty list, as for a zone with
// no open ports.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) words.push_back(word);
    return words;
}

Zone ReadZone(const ManagerProgram& program, const std::string& name) {
    Zone zone{name, {}, {}, {}};
    bool inRichRules = false;
    for (const std::string& line : Lines(program.Require({"--info-zone=" + name}))) {
        const std::string text = Trimmed(line);
        // Rules are indented by a tab or at least four blanks, deeper than the names of the
        // fields. The test for empty text comes first, so line[0] is read only where there is a
        // character.
        if (inRichRules && !text.empty() && (line[0] == '\t' || line.starts_with("    "))) {
            zone.richRules.push_back(text);
            // A rule's text must not reach the field tests below; the first line that is not
            // indented as a rule ends the block.
            continue;
        }
        inRichRules = false;
        if (text.starts_with("target:")) zone.target = Trimmed(text.substr(7));
        // The text must begin with the name, which keeps "forward-ports:" and "source-ports:" from
        // being taken for this field.
        if (text.starts_with("ports:")) zone.ports = Words(text.substr(6));
        if (text.starts_with("rich rules:")) inRichRules = true;
    }
    return zone;
}

// Names are compared exactly, and a zone with any other name, one made by the administrator
// included, counts as public.
unsigned ProfileOf(const std::string& zoneName) {
    if (zoneName == "work") return firewall_profile::kDomain;
    if (zoneName == "home" || zoneName == "internal" || zoneName == "trusted") return firewall_profile::kPrivate;
    return firewall_profile::kPublic;
}

// The target decides about packets that no rule matches, so ACCEPT lets them in. Any other target
// counts as filtering, as does an empty one.
bool ZoneFilters(const Zone& zone) { return zone.target != "ACCEPT"; }

// A port can be open in two forms, matching the two that AddException writes: an entry such as
// 25445/tcp in the port list, or a rich rule that names the port and ends in "accept". Rules
// ending in "reject" or "drop" do not count.
bool HasPortOpen(const Zone& zone, const FirewallPort& port) {
    const std::string portText = std::to_string(port.number) + "/" + ProtocolName(port);
    if (std::find(zone.ports.begin(), zone.ports.end(), portText) != zone.ports.end()) return true;
    // The quotes belong to the searched text: without the closing one, port 2544 would be found
    // inside 25445. RichRule writes the same wording, and the two must be changed together.
    const std::string rulePort = "port port=\"" + std::to_string(port.number) + "\" protocol=\"" + ProtocolName(port) + "\"";
    return std::any_of(zone.richRules.begin(), zone.richRules.end(), [&](const std::string& rule) {
        return rule.find(rulePort) != std::string::npos && rule.ends_with("accept");
    });
}

std::string RichRule(const std::string& source, const FirewallPort& port) {
    // Only IPv6 addresses contain a colon, and the rule has to name the family its source address
    // belongs to.
    const std::string family = source.find(':') != std::string::npos ? "ipv6" : "ipv4";
    return "rule family=\"" + family + "\" source address=\"" + source + "\" port port=\"" + std::to_string(port.number) +
           "\" protocol=\"" + ProtocolName(port) + "\" accept";
}

// Each change is made in the running firewall and in its permanent configuration, so it holds
// at once and after a restart, without a reload that would drop other runtime changes.
void Change(const ManagerProgram& program, const std::string& zone, const std::string& change) {
    // The running firewall comes first: if it refuses, Require raises and the permanent
    // configuration is left untouched.
    program.Require({"--zone=" + zone, change});
    program.Require({"--permanent", "--zone=" + zone, change});
}

// Goes through every active zone, since each filters its own interfaces and a port opened in one
// stays closed in the others. Added means that at least one port was opened in at least one zone.
FirewallChange AddException(const ManagerProgram& program, const FirewallException& exception) {
    FirewallChange change = FirewallChange::KeptExisting;
    for (const std::string& name : ActiveZoneNames(program)) {
        const Zone zone = ReadZone(program, name);
        for (const FirewallPort& port : exception.ports) {
            if (HasPortOpen(zone, port)) continue;
            // A plain port entry has no place for a source address, so an exception limited to the
            // local subnets needs a rich rule for each subnet.
            if (exception.scope == FirewallScope::All)
                Change(program, name, "--add-port=" + std::to_string(port.number) + "/" + ProtocolName(port));
            else
                for (const std::string& source : SourcesOf(exception)) Change(program, name, "--add-rich-rule=" + RichRule(source, port));
            change = FirewallChange::Added;
        }
    }
    return change;
}

FirewallState ReadState(const ManagerProgram& program) {
    FirewallState state;
    // Collects the profiles that have at least one zone letting everything in. With the zones home
    // (filtering) and trusted (target ACCEPT) active, both map to the private profile, which is
    // then reported as active but not as enabled.
    unsigned profilesWithOpenZone = 0;
    for (const std::string& name : ActiveZoneNames(program)) {
        const Zone zone = ReadZone(program, name);
        const unsigned profile = ProfileOf(name);
        state.activeProfiles |= profile;
        if (!ZoneFilters(zone)) profilesWithOpenZone |= profile;
    }
    // A profile counts as on only when every zone of its kind filters.
    state.enabledProfiles = state.activeProfiles & ~profilesWithOpenZone;
    return state;
}

}  // namespace firewalld

// The program is present exactly when kind is not None, so kind must be checked before it is
// dereferenced. The ufw status is filled in only for Ufw.
struct ActiveManager {
    enum Kind { None, Ufw, Firewalld } kind = None;
    std::optional<ManagerProgram> program;
    ufw::Status ufwStatus;
};

// Being installed is not enough: a ufw that reports itself inactive is passed over, and
// firewall-cmd counts only while its service answers. The ufw status read for this decision is
// kept, so callers need not run ufw a second time.
ActiveManager FindActiveManager() {
    if (const auto path = FindOnPath("ufw")) {
        ManagerProgram program(*path);
        ufw::Status status = ufw::ReadStatus(program);
        if (status.active) return {ActiveManager::Ufw, program, std::move(status)};
    }
    if (const auto path = FindOnPath("firewall-cmd")) {
        ManagerProgram program(*path);
        if (firewalld::IsRunning(program)) return {ActiveManager::Firewalld, program, {}};
    }
    return {};
}

// Works byte by byte, so it serves IPv4 and IPv6 addresses alike and does not depend on the
// machine's byte order. An address byte 0x37 under the mask byte 0xF0 becomes 0x30.
template <typename Bytes>
void ClearHostBits(Bytes& address, const Bytes& mask) {
    for (std::size_t i = 0; i < sizeof address; ++i)
        reinterpret_cast<unsigned char*>(&address)[i] &= reinterpret_cast<const unsigned char*>(&mask)[i];
}

template <typename Bytes>
int PrefixLength(const Bytes& mask) {
    int bits = 0;
    for (std::size_t i = 0; i < sizeof mask; ++i) bits += std::popcount(reinterpret_cast<const unsigned char*>(&mask)[i]);
    return bits;
}

// Needs an entry whose address and mask are both set; LocalSubnets checks this before the call.
// Entries of other families, such as the packet entries Linux lists for each interface, give no
// subnet.
std::optional<std::string> SubnetOf(const ifaddrs& entry) {
    char text[INET6_ADDRSTRLEN] = {};
    if (entry.ifa_addr->sa_family == AF_INET) {
        // A copy, so that clearing the host bits leaves the system's list unchanged.
        in_addr address = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr)->sin_addr;
        const in_addr mask = reinterpret_cast<const sockaddr_in*>(entry.ifa_netmask)->sin_addr;
        ClearHostBits(address, mask);
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        return std::string(text) + "/" + std::to_string(PrefixLength(mask));
    }
    if (entry.ifa_addr->sa_family == AF_INET6) {
        in6_addr address = reinterpret_cast<const sockaddr_in6*>(entry.ifa_addr)->sin6_addr;
        // The link-local prefix is the same on every interface, so it does not tell one attached
        // network from another.
        if (IN6_IS_ADDR_LINKLOCAL(&address)) return std::nullopt;
        const in6_addr mask = reinterpret_cast<const sockaddr_in6*>(entry.ifa_netmask)->sin6_addr;
        ClearHostBits(address, mask);
        ::inet_ntop(AF_INET6, &address, text, sizeof text);
        return std::string(text) + "/" + std::to_string(PrefixLength(mask));
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> LocalSubnets() {
    ifaddrs* list = nullptr;
    // The system's message is carried over into a FirewallError, the type callers of this module
    // handle.
    if (::getifaddrs(&list) != 0) throw FirewallError(SystemError("Cannot list the network interfaces:", errno).what());
    std::vector<std::string> subnets;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Interfaces without an address are listed too, with null pointers that SubnetOf would
        // dereference.
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto subnet = SubnetOf(*entry);
        // Two interfaces can be attached to the same subnet, by cable and by radio for example;
        // listing it twice would run the same rule command twice.
        if (subnet && std::find(subnets.begin(), subnets.end(), *subnet) == subnets.end()) subnets.push_back(*subnet);
    }
    ::freeifaddrs(list);
    return subnets;
}

FirewallChange AddFirewallException(const FirewallException& exception) {
    const ActiveManager manager = FindActiveManager();
    if (manager.kind == ActiveManager::None) return FirewallChange::NoFirewallManager;
    // Tested after the search for a manager, so a computer without one gets NoFirewallManager even
    // when no port is known.
    if (exception.ports.empty())
        throw FirewallError("The firewall manager opens ports, and no port of " + exception.programPath + " is known.");
    if (manager.kind == ActiveManager::Ufw) return ufw::AddException(*manager.program, manager.ufwStatus, exception);
    return firewalld::AddException(*manager.program, exception);
}

// The optional always holds a value here; a computer without an active manager is told through
// managerActive.
std::optional<FirewallState> ReadFirewallState() {
    const ActiveManager manager = FindActiveManager();
    FirewallState state;
    if (manager.kind == ActiveManager::None) {
        state.managerActive = false;
    } else if (manager.kind == ActiveManager::Ufw) {
        state.activeProfiles = firewall_profile::kPublic;
        // A ufw whose default policy allows incoming connections is reported as an active profile
        // that is not enabled.
        state.enabledProfiles = manager.ufwStatus.filtersIncoming ? firewall_profile::kPublic : 0;
    } else {
        state = firewalld::ReadState(*manager.program);
    }
    return state;
}

}  // namespace vantrel::platform
