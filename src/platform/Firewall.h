// The firewall of this computer: an exception that lets a program accept connections, and the
// state of the firewall's profiles. Windows: the firewall's automation objects. Linux: the
// firewall manager that runs (ufw when active, else firewalld), or none (docs/platform.md has the
// mapping of their zones and policies onto the profiles).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::platform {

// Every failure to read or change the firewall: an object that cannot be created, a manager
// that cannot be started or that refuses. The text says what was attempted and why it failed.
class FirewallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which remote addresses an exception admits.
enum class FirewallScope {
    LocalSubnet,  // the networks this computer is attached to
    All,          // every address
};

struct FirewallPort {
    std::uint16_t number = 0;
    bool udp = false;  // TCP otherwise
};

struct FirewallException {
    std::string name;         // "Vantrel Server Service"
    std::string programPath;  // the program's full path
    FirewallScope scope = FirewallScope::LocalSubnet;
    // The ports the program listens on. The Linux managers filter by port, not by program, so
    // there the exception opens these; Windows admits the program as a whole and ignores them.
    std::vector<FirewallPort> ports;
};

enum class FirewallChange {
    Added,              // the exception was added
    KeptExisting,       // one for the same program was there; its scope was left as it was
    NoFirewallManager,  // Linux: no firewall manager is active, nothing was changed
};

// Adds the exception. Raises FirewallError.
FirewallChange AddFirewallException(const FirewallException& exception);

namespace firewall_profile {
inline constexpr unsigned kDomain = 1;
inline constexpr unsigned kPrivate = 2;
inline constexpr unsigned kPublic = 4;
}  // namespace firewall_profile

struct FirewallState {
    bool managerActive = true;    // false: Linux without an active firewall manager
    unsigned activeProfiles = 0;  // firewall_profile bits
    unsigned enabledProfiles = 0; // the active profiles on which the firewall filters
};

// The firewall's current profiles; nothing where the system keeps no profiles (Windows before
// 6.0). Raises FirewallError.
std::optional<FirewallState> ReadFirewallState();

#ifndef _WIN32
// The networks this computer is attached to, as "address/prefix" (IPv4, and IPv6 other than
// link-local), loopback excluded: what a local-subnet exception admits on Linux.
std::vector<std::string> LocalSubnets();
#endif

}  // namespace vantrel::platform
