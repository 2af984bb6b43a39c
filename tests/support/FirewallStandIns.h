// Stand-ins for the Linux firewall managers, so that no test changes the firewall of the machine
// it runs on: small shell programs named ufw and firewall-cmd in a folder of the sandbox, put
// first on PATH. Each records its arguments, one call per line with "|" after every argument,
// and answers from files the test writes.
#pragma once

#include "TestSandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::testing {

class FirewallStandIns {
public:
    explicit FirewallStandIns(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        WriteProgram("ufw",
                     "case \"$1\" in\n"
                     "status)\n"
                     "  if [ -f \"$dir/ufw-not-root\" ]; then echo 'ERROR: You need to be root to run this script'; exit 1; fi\n"
                     "  if [ -f \"$dir/ufw-status.txt\" ]; then /bin/cat \"$dir/ufw-status.txt\"; else echo 'Status: inactive'; fi;;\n"
                     "allow)\n"
                     "  if [ -f \"$dir/ufw-refuses\" ]; then echo 'ERROR: Could not update running firewall'; exit 1; fi\n"
                     "  echo 'Rule added';;\n"
                     "esac\n");
        WriteProgram("firewall-cmd",
                     "case \"$1\" in\n"
                     "--state)\n"
                     "  if [ -f \"$dir/zones.txt\" ]; then echo running; exit 0; fi\n"
                     "  echo 'not running'; exit 252;;\n"
                     "--get-active-zones) /bin/cat \"$dir/zones.txt\";;\n"
                     "--get-default-zone) echo public;;\n"
                     "--info-zone=*) /bin/cat \"$dir/zone-${1#--info-zone=}.txt\";;\n"
                     "*) echo success;;\n"
                     "esac\n");
        const char* path = ::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        ::setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
    }
    ~FirewallStandIns() { ::setenv("PATH", savedPath_.c_str(), 1); }
    FirewallStandIns(const FirewallStandIns&) = delete;
    FirewallStandIns& operator=(const FirewallStandIns&) = delete;

    // ufw active, with `defaultLine` ("Default: deny (incoming), ...") and `rules` below the header.
    void UfwActive(const std::string& defaultLine = "Default: deny (incoming), allow (outgoing), disabled (routed)",
                   const std::string& rules = "") {
        WriteTextFile(folder_ / "ufw-status.txt", "Status: active\nLogging: on (low)\n" + defaultLine +
                                                      "\nNew profiles: skip\n\nTo                         Action      From\n"
                                                      "--                         ------      ----\n" +
                                                      rules);
    }
    void UfwNotRoot() { WriteTextFile(folder_ / "ufw-not-root", ""); }
    void UfwRefusesChanges() { WriteTextFile(folder_ / "ufw-refuses", ""); }

    // firewalld running with the zones of `activeZones` (the output of --get-active-zones).
    void FirewalldRunning(const std::string& activeZones) { WriteTextFile(folder_ / "zones.txt", activeZones); }
    void Zone(const std::string& name, const std::string& target, const std::string& ports = "",
              const std::string& richRules = "") {
        WriteTextFile(folder_ / ("zone-" + name + ".txt"),
                      name + " (active)\n  target: " + target + "\n  icmp-block-inversion: no\n  interfaces: eth0\n"
                      "  sources: \n  services: ssh\n  ports: " + ports + "\n  protocols: \n  masquerade: no\n"
                      "  forward-ports: \n  rich rules: \n" + richRules);
    }

    // Every call so far, as "program|argument|argument|".
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        std::istringstream lines(ReadTextFile(folder_ / "calls.log"));
        std::string line;
        while (std::getline(lines, line)) calls.push_back(line);
        return calls;
    }
    // The calls that change something: everything but the queries.
    std::vector<std::string> Changes() const {
        std::vector<std::string> changes;
        for (const std::string& call : Calls())
            if (call.find("|status|") == std::string::npos && call.find("|--state|") == std::string::npos &&
                call.find("|--get-") == std::string::npos && call.find("|--info-zone=") == std::string::npos)
                changes.push_back(call);
        return changes;
    }

private:
    void WriteProgram(const std::string& name, const std::string& body) {
        const std::filesystem::path program = folder_ / name;
        WriteTextFile(program, "#!/bin/sh\ndir='" + folder_.string() + "'\n{ printf '" + name +
                                   "|'; printf '%s|' \"$@\"; echo; } >> \"$dir/calls.log\"\n" + body);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }

    std::filesystem::path folder_;
    std::string savedPath_;
};

}  // namespace vantrel::testing
