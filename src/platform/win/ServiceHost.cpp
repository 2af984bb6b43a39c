// Windows side of the service host. The service control dispatcher runs on a thread of its own
// and only hands control requests over; the program's handlers run on the thread that called
// RunServiceProgram, as on Linux. In the foreground, Ctrl+C and Ctrl+Break stop the program.
#include "../ServiceRunner.h"

#include "../SystemError.h"
#include "WinText.h"

#include <cstdio>
#include <thread>

namespace vantrel::platform {
namespace {

// What the dispatcher's callbacks need; they get no context pointer of their own.
struct Dispatch {
    std::wstring serviceName;
    ServiceRunner* runner = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    DWORD dispatcherError = 0;
    win::UniqueHandle registered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    win::UniqueHandle finished{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};
Dispatch* theDispatch = nullptr;
ServiceRunner* theConsoleRunner = nullptr;

class ScmStatusReporter : public StatusReporter {
public:
    void Report(const ServiceStatus& status) override {
        SERVICE_STATUS raw{status.serviceType,   status.currentState, status.controlsAccepted,
                           status.win32ExitCode, status.serviceSpecificExitCode, status.checkPoint,
                           status.waitHint};
        if (theDispatch != nullptr && theDispatch->statusHandle != nullptr) SetServiceStatus(theDispatch->statusHandle, &raw);
    }
};

class NoReporter : public StatusReporter {
public:
    void Report(const ServiceStatus&) override {}
};

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
        case SERVICE_CONTROL_SHUTDOWN:
        case SERVICE_CONTROL_INTERROGATE: theDispatch->runner->Post(control); return NO_ERROR;
        default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Called by the dispatcher on a thread of its own: registers the control handler and keeps the
// service alive until the program's thread has reported "stopped".
void WINAPI ServiceMain(DWORD, LPWSTR*) {
    theDispatch->statusHandle =
        RegisterServiceCtrlHandlerExW(theDispatch->serviceName.c_str(), ControlHandler, nullptr);
    if (theDispatch->statusHandle == nullptr) theDispatch->dispatcherError = GetLastError();
    SetEvent(theDispatch->registered.get());
    if (theDispatch->statusHandle != nullptr) WaitForSingleObject(theDispatch->finished.get(), INFINITE);
}

void RunDispatcher(Dispatch& dispatch) {
    SERVICE_TABLE_ENTRYW table[] = {{dispatch.serviceName.data(), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        dispatch.dispatcherError = GetLastError();
        SetEvent(dispatch.registered.get());
    }
}

BOOL WINAPI ConsoleHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    theConsoleRunner->Post(service_control::kStop);
    return TRUE;
}

}  // namespace

int RunUnderServiceManager(const ServiceDefinition& definition, HostedService& service) {
    ScmStatusReporter reporter;
    ServiceRunner runner(definition, service, reporter);
    Dispatch dispatch;
    dispatch.serviceName = win::Widen(definition.name);
    dispatch.runner = &runner;
    theDispatch = &dispatch;
    std::thread dispatcher([&dispatch] { RunDispatcher(dispatch); });
    WaitForSingleObject(dispatch.registered.get(), INFINITE);
    if (dispatch.statusHandle == nullptr) {
        dispatcher.join();
        theDispatch = nullptr;
        if (dispatch.dispatcherError == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            std::fprintf(stderr,
                         "%s runs as the service %s: start it through the service manager, install it with INSTALL, "
                         "or run it in the foreground with --console.\n",
                         definition.displayName.c_str(), definition.name.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s\n", SystemErrorText(static_cast<int>(dispatch.dispatcherError)).c_str());
        return 1;
    }
    const int exitStatus = runner.Run();
    SetEvent(dispatch.finished.get());
    dispatcher.join();
    theDispatch = nullptr;
    return exitStatus;
}

int RunInConsole(const ServiceDefinition& definition, HostedService& service) {
    NoReporter reporter;
    ServiceRunner runner(definition, service, reporter);
    theConsoleRunner = &runner;
    SetConsoleCtrlHandler(ConsoleHandler, TRUE);
    const int exitStatus = runner.Run();
    SetConsoleCtrlHandler(ConsoleHandler, FALSE);
    theConsoleRunner = nullptr;
    return exitStatus;
}

}  // namespace vantrel::platform
