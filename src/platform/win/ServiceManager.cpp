// Windows backend of the service manager: the service control manager, opened with all access.
#include "../ServiceManager.h"

#include "../SystemError.h"
#include "WinText.h"

#include <vector>

namespace vantrel::platform {
namespace {

// Must be called straight after the failing call, since a later Win32 call may overwrite the
// thread's error code.
int LastError() { return static_cast<int>(GetLastError()); }

// Closes its service control manager handle exactly once: copying is deleted, so no two owners can
// hold the same handle. Both the manager's handle and those of single services are kept this way,
// and null is allowed.
class UniqueServiceHandle {
public:
    explicit UniqueServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~UniqueServiceHandle() {
        if (handle_ != nullptr) CloseServiceHandle(handle_);
    }
    UniqueServiceHandle(const UniqueServiceHandle&) = delete;
    UniqueServiceHandle& operator=(const UniqueServiceHandle&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

void CopyStatus(const SERVICE_STATUS& from, ServiceStatus& to) {
    to.serviceType = from.dwServiceType;
    to.currentState = from.dwCurrentState;
    to.controlsAccepted = from.dwControlsAccepted;
    to.win32ExitCode = from.dwWin32ExitCode;
    to.serviceSpecificExitCode = from.dwServiceSpecificExitCode;
    to.checkPoint = from.dwCheckPoint;
    to.waitHint = from.dwWaitHint;
}

// The configuration's strings may be null, and a string view must not be built from a null
// pointer.
std::string NarrowOrEmpty(const wchar_t* text) { return text != nullptr ? win::Narrow(text) : std::string(); }

class ScmService : public ServiceHandle {
public:
    explicit ScmService(SC_HANDLE handle) : handle_(handle) {}

    // Leaves the caller's status untouched on failure, unlike Control.
    int QueryStatus(ServiceStatus& status) override {
        SERVICE_STATUS raw{};
        if (!QueryServiceStatus(handle_.get(), &raw)) return LastError();
        CopyStatus(raw, status);
        return 0;
    }

    // Asked twice: first for the size the configuration needs, then with a buffer of that size.
    int QueryConfig(ServiceConfig& config) override {
        DWORD needed = 0;
        // With no buffer this call is expected to fail with ERROR_INSUFFICIENT_BUFFER and to put
        // the byte count in needed; another error is a real failure, such as a missing access
        // right.
        if (!QueryServiceConfigW(handle_.get(), nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return LastError();
        // The strings of the configuration lie behind the structure in the same block, so needed
        // is larger than the structure, and the pointers in raw are good only while buffer lives.
        // Narrow therefore copies them out before the return.
        std::vector<std::uint8_t> buffer(needed);
        auto* raw = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (!QueryServiceConfigW(handle_.get(), raw, needed, &needed)) return LastError();
        config.serviceType = raw->dwServiceType;
        config.startType = raw->dwStartType;
        config.errorControl = raw->dwErrorControl;
        config.binaryPath = NarrowOrEmpty(raw->lpBinaryPathName);
        config.displayName = NarrowOrEmpty(raw->lpDisplayName);
        return 0;
    }

    // Success means only that the start was accepted; the service may still be starting, so its
    // progress has to be followed with QueryStatus.
    int Start() override { return StartServiceW(handle_.get(), 0, nullptr) ? 0 : LastError(); }

    int Control(std::uint32_t control, ServiceStatus& status) override {
        SERVICE_STATUS raw{};
        const BOOL done = ControlService(handle_.get(), control, &raw);
        // The error code is taken before anything else runs. The status is then copied even on
        // failure: raw was zeroed, so the caller gets either what the system filled in or zeros,
        // never its old values.
        const int code = done ? 0 : LastError();
        CopyStatus(raw, status);
        return code;
    }

    // Only marks the service for deletion: the entry goes away once the service has stopped and
    // every open handle to it is closed, this object's included.
    int Delete() override { return DeleteService(handle_.get()) ? 0 : LastError(); }

private:
    UniqueServiceHandle handle_;
};

class ScmManager : public ServiceManagerHandle {
public:
    explicit ScmManager(SC_HANDLE handle) : handle_(handle) {}

    int Open(const std::string& name, std::unique_ptr<ServiceHandle>& service) override {
        // The widened name is a temporary that lives until the end of this statement, long enough
        // for the call. The output pointer is set only on success.
        SC_HANDLE opened = OpenServiceW(handle_.get(), win::Widen(name).c_str(), SERVICE_ALL_ACCESS);
        if (opened == nullptr) return LastError();
        service = std::make_unique<ScmService>(opened);
        return 0;
    }

    int Create(const std::string& name, const std::string& displayName, const std::string& binaryPath,
               std::unique_ptr<ServiceHandle>& service) override {
        SC_HANDLE created = CreateServiceW(handle_.get(), win::Widen(name).c_str(), win::Widen(displayName).c_str(),
                                           SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                           SERVICE_ERROR_NORMAL, win::Widen(binaryPath).c_str(), nullptr, nullptr,
                                           nullptr, nullptr, nullptr);  // local system, no group or dependencies
        if (created == nullptr) return LastError();
        service = std::make_unique<ScmService>(created);
        return 0;
    }

private:
    UniqueServiceHandle handle_;
};

}  // namespace

// Null machine and database names select this computer and its active service database. Full
// access is requested, so a caller without administrative rights gets an error code, typically
// ERROR_ACCESS_DENIED, and manager stays as it was.
int OpenLocalServiceManager(std::unique_ptr<ServiceManagerHandle>& manager) {
    SC_HANDLE handle = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (handle == nullptr) return LastError();
    manager = std::make_unique<ScmManager>(handle);
    return 0;
}

std::string ServiceErrorText(int code) { return SystemErrorText(code); }

}  // namespace vantrel::platform
