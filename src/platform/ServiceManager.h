// The service manager of the local computer, as the service-control operations see it: the
// Windows service control manager, or on Linux a local service manager of the project's own
// (docs/platform.md, "Services"). Every call returns a Windows error code, 0 on success, so the
// operations above it behave the same on both systems; ServiceErrorText gives the message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel::platform {

// The seven fields of Windows' SERVICE_STATUS, in its order.
struct ServiceStatus {
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
};

namespace service_state {
inline constexpr std::uint32_t kStopped = 1;
inline constexpr std::uint32_t kStartPending = 2;
inline constexpr std::uint32_t kStopPending = 3;
inline constexpr std::uint32_t kRunning = 4;
inline constexpr std::uint32_t kContinuePending = 5;
inline constexpr std::uint32_t kPausePending = 6;
inline constexpr std::uint32_t kPaused = 7;
}  // namespace service_state

namespace service_control {
inline constexpr std::uint32_t kStop = 1;
inline constexpr std::uint32_t kPause = 2;
inline constexpr std::uint32_t kContinue = 3;
inline constexpr std::uint32_t kInterrogate = 4;
inline constexpr std::uint32_t kShutdown = 5;
}  // namespace service_control

namespace service_accept {
inline constexpr std::uint32_t kStop = 0x1;
inline constexpr std::uint32_t kPauseContinue = 0x2;
inline constexpr std::uint32_t kShutdown = 0x4;
}  // namespace service_accept

inline constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr std::uint32_t kServiceAutoStart = 2;
inline constexpr std::uint32_t kServiceErrorNormal = 1;

// Windows error codes that the service operations meet on both systems.
namespace service_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kInvalidName = 123;
inline constexpr int kInsufficientBuffer = 122;
inline constexpr int kServiceRequestTimeout = 1053;
inline constexpr int kServiceAlreadyRunning = 1056;
inline constexpr int kServiceDisabled = 1058;
inline constexpr int kServiceDoesNotExist = 1060;
inline constexpr int kServiceCannotAcceptControl = 1061;
inline constexpr int kServiceNotActive = 1062;
inline constexpr int kFailedServiceControllerConnect = 1063;
inline constexpr int kServiceSpecificError = 1066;
inline constexpr int kProcessAborted = 1067;
inline constexpr int kServiceMarkedForDelete = 1072;
inline constexpr int kServiceExists = 1073;
inline constexpr int kInternalError = 1359;
}  // namespace service_error

// The system's message for a Windows error code (Windows: FormatMessage; Linux: the same
// wording for the codes above).
std::string ServiceErrorText(int code);

// What a service is registered with. `binaryPath` is the command line the manager starts,
// with the program path quoted when it holds blanks.
struct ServiceConfig {
    std::uint32_t serviceType = 0;
    std::uint32_t startType = 0;
    std::uint32_t errorControl = 0;
    std::string binaryPath;
    std::string displayName;
};

// One opened service. Closed when destroyed.
class ServiceHandle {
public:
    virtual ~ServiceHandle() = default;
    virtual int QueryStatus(ServiceStatus& status) = 0;
    virtual int QueryConfig(ServiceConfig& config) = 0;
    // Starts the service with no arguments.
    virtual int Start() = 0;
    // Sends a control (service_control); `status` receives the latest status.
    virtual int Control(std::uint32_t control, ServiceStatus& status) = 0;
    // Marks the service for deletion; it disappears once it has stopped.
    virtual int Delete() = 0;
    // After a Start through this handle that did not bring the service up: the last line the
    // service's program wrote about it, where the manager keeps the program's output (the
    // Linux local manager does; Windows keeps it in the event log, so there it is empty).
    virtual std::string StartFailureText() { return {}; }
};

// The opened service manager. Closed when destroyed. (The method names keep clear of the Win32
// macros OpenService and CreateService.)
class ServiceManagerHandle {
public:
    virtual ~ServiceManagerHandle() = default;
    virtual int Open(const std::string& name, std::unique_ptr<ServiceHandle>& service) = 0;
    // Registers an own-process service that starts automatically, with normal error control,
    // no group, no dependencies, under the local system account.
    virtual int Create(const std::string& name, const std::string& displayName, const std::string& binaryPath,
                       std::unique_ptr<ServiceHandle>& service) = 0;
};

// Opens the service manager of the local computer with all access.
int OpenLocalServiceManager(std::unique_ptr<ServiceManagerHandle>& manager);

// The program path of a registered command line: the text inside the leading quotes when it is
// quoted, otherwise the whole text.
std::string ProgramPathOf(const std::string& binaryPath);

// The command line to register for a program: quoted when it holds a blank, so the system can
// never take "C:\Program" for the program of "C:\Program Files\...".
std::string QuotedProgramPath(const std::string& programPath);

}  // namespace vantrel::platform
