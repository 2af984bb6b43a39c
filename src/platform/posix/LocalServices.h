// The Linux local service manager's database, shared by the controlling side (ServiceManager.cpp)
// and the service side (ServiceHost.cpp). One folder per service below the database folder,
// named by the service name in lower case (names compare without regard to case):
//   config   what the service is registered with (name, display name, command line, types)
//   status   the status the service process publishes, with its process id and start time
//   lock     held while a service is started, so two starters never launch two processes
//   output.log  standard output and error of the service process
// docs/platform.md describes the files.
#pragma once

#include "../ServiceManager.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::platform::local_services {

// Set in the environment of a process the manager starts: the name of the service it runs.
inline constexpr const char* kServiceNameVariable = "VANTREL_SERVICE_NAME";

// <sandbox>/services, else /var/lib/vantrel5/services (writable by root and the services' account
// only, as only administrators and the local system account may control services on Windows).
std::filesystem::path DatabaseFolder();

// Folder of a service; nothing for a name that cannot be a service name.
std::optional<std::filesystem::path> ServiceFolder(const std::string& name);

struct RegisteredService {
    std::string name;  // as it was created
    ServiceConfig config;
};

std::optional<RegisteredService> ReadConfig(const std::filesystem::path& folder);
void WriteConfig(const std::filesystem::path& folder, const RegisteredService& service);  // raises SystemError

// A status as the service process published it, with the process it belongs to.
struct PublishedStatus {
    ServiceStatus status;
    pid_t processId = 0;
    unsigned long long processStartTime = 0;  // field 22 of /proc/<pid>/stat
};

std::optional<PublishedStatus> ReadPublishedStatus(const std::filesystem::path& folder);
void WritePublishedStatus(const std::filesystem::path& folder, const PublishedStatus& published);  // raises

// Start time of a process (clock ticks since boot), 0 when it is gone or a zombie.
unsigned long long ProcessStartTime(pid_t processId);

// The status as it stands: the published one while its process lives, otherwise "stopped"
// (with exit code 1067 when the process died without saying it stopped).
ServiceStatus CurrentStatus(const std::filesystem::path& folder);

// Whether the published process still lives (the same process, not a reused id).
bool PublisherAlive(const PublishedStatus& published);

}  // namespace vantrel::platform::local_services
