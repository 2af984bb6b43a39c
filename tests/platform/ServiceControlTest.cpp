// Service control over the real local service manager with real service processes (the
// test_service program through the service host), and the wait rules against a scripted manager.
#include "platform/Processes.h"
#include "platform/ServiceControl.h"
#include "platform/ServiceHost.h"

#include "TestSandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
// The Windows runtime has these calls under names with an underscore; the macros let one helper
// serve both systems.
#define popen _popen
#define pclose _pclose
#else
#include <unistd.h>
#endif

namespace vantrel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

namespace fs = std::filesystem;

// Keeps the log lines in the order they came, each with its kind, so a test can compare the whole
// sequence and an extra or missing line fails it.
class RecordingLog : public ServiceLog {
public:
    void Status(const std::string& line) override { lines.emplace_back("Status", line); }
    void Error(const std::string& line) override { lines.emplace_back("Error", line); }
    std::vector<std::pair<std::string, std::string>> lines;
};

// Polls until the condition holds; a bounded wait for another process, not a measurement.
bool Eventually(const std::function<bool()>& condition) {
    // 400 attempts 25 ms apart give the other process about 10 s.
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // One more look after the last sleep, or a change during it would be missed.
    return condition();
}

std::string ProcessTag() {
#ifdef _WIN32
    return std::to_string(_getpid());
#else
    return std::to_string(::getpid());
#endif
}

// Wine's service manager never notices that a service process was terminated: it goes on
// reporting "running". Windows and the Linux manager report "stopped".
bool ServiceManagerSeesTerminatedProcesses() {
#ifdef _WIN32
    // Wine's ntdll exports this function and that of Windows does not, so a null address means a
    // real Windows.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
    return true;
#endif
}

// ---- pure rules ----

TEST(ServiceRules, ProgramNamesMatchTheFileNameOrTheWholeNameInAnyCase) {
    struct Case {
        const char* executable;
        const char* wanted;
        bool matches;
    };
    // An empty name must match nothing, and neither must a bare ".exe" on Linux, where dropping
    // the extension leaves an empty name. Otherwise a caller that looks for processes by name
    // could hit a program it never meant. Only ".exe" is dropped: "ffsrvice.bin" is a different
    // program from "ffsrvice.exe".
    const Case cases[] = {
        {"ffsrvice.exe", "ffsrvice.exe", true},
        {"FFSRVICE.EXE", "ffsrvice.exe", true},
        {"ffsrvice.exe", "FfSrvice.Exe", true},
        {"ffsrvice.exe", "ffsrvic.exe", false},
        {"vtserver.exe", "ffsrvice.exe", false},
        {"ffsrvice.exe", "", false},
#ifdef _WIN32
        {"C:\\Program Files\\Vantrel\\FFSRVICE.EXE", "ffsrvice.exe", true},
        {"C:\\Vantrel\\ffsrvice.exe", "c:\\vantrel\\ffsrvice.exe", true},
#else
        {"/opt/vantrel/FFSRVICE.EXE", "ffsrvice.exe", true},
        {"/opt/vantrel/ffsrvice", "ffsrvice.exe", true},  // Linux programs carry no extension
        {"/opt/vantrel/ffsrvice", "FFSRVICE.EXE", true},
        {"/opt/vantrel/ffsrvice", "/opt/vantrel/ffsrvice", true},
        {"/opt/vantrel/ffsrvice", "ffsrvice", true},
        {"/opt/vantrel/ffsrvice.bin", "ffsrvice.exe", false},
        {"/opt/vantrel/ffsrvice", ".exe", false},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramNameMatches(c.executable, c.wanted), c.matches) << c.executable << " / " << c.wanted;
}

TEST(ServiceRules, ProgramPathsWithBlanksAreQuotedAndReadBackWithoutQuotes) {
    // Without quotes Windows may end the program's path at the first blank and look for
    // "C:\Program".
    EXPECT_EQ(QuotedProgramPath("C:\\Program Files\\Vantrel\\ffsrvice.exe"), "\"C:\\Program Files\\Vantrel\\ffsrvice.exe\"");
    EXPECT_EQ(QuotedProgramPath("C:\\vantrel\\ffsrvice.exe"), "C:\\vantrel\\ffsrvice.exe");
    // A line that starts with a quote is kept as it is; quoting it again would draw the options
    // into the path.
    EXPECT_EQ(QuotedProgramPath("\"C:\\a b\\x.exe\" -v"), "\"C:\\a b\\x.exe\" -v");
    EXPECT_EQ(ProgramPathOf("\"C:\\Program Files\\x.exe\""), "C:\\Program Files\\x.exe");
    // The path ends at the closing quote, so options after it are left out.
    EXPECT_EQ(ProgramPathOf("\"C:\\a b\\x.exe\" --name y"), "C:\\a b\\x.exe");
    EXPECT_EQ(ProgramPathOf("C:\\vantrel\\x.exe"), "C:\\vantrel\\x.exe");
}

TEST(ServiceRules, TheCommandLineSwitchesAreFoundInAnyCaseWithOrWithoutAPrefix) {
    struct Case {
        std::vector<const char*> arguments;
        ServiceRunMode mode;
        bool silent;
        std::vector<std::string> others;
    };
    // The last row shows that unknown arguments are passed on in their order, with the program's
    // own name left out.
    const Case cases[] = {
        {{"prog"}, ServiceRunMode::Service, false, {}},
        {{"prog", "INSTALL"}, ServiceRunMode::Install, false, {}},
        {{"prog", "/install", "/silent"}, ServiceRunMode::Install, true, {}},
        {{"prog", "-UnInstall", "SILENT"}, ServiceRunMode::Uninstall, true, {}},
        {{"prog", "--console", "--port", "9"}, ServiceRunMode::Console, false, {"--port", "9"}},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseServiceCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(parsed.mode, c.mode) << c.arguments.back();
        EXPECT_EQ(parsed.silent, c.silent) << c.arguments.back();
        EXPECT_EQ(parsed.otherArguments, c.others) << c.arguments.back();
    }
}

// ---- the wait, against a scripted manager ----

// Statuses a fake service reports, one per query; the last one repeats.
struct Script {
    // Needs at least one entry, since a query reads the front without looking whether there is
    // one.
    std::deque<ServiceStatus> statuses;
    int queries = 0;
};
// ServiceControl gets its handles through a plain function that carries no data, so the script is
// reached through this pointer. Each wait test points it at its own local Script before it uses
// the control.
Script* theScript = nullptr;

// Accepts every request and changes nothing by it: only the script decides which state is seen
// next, so a test fixes the course of a wait in advance.
class ScriptedService : public ServiceHandle {
public:
    int QueryStatus(ServiceStatus& status) override {
        ++theScript->queries;
        status = theScript->statuses.front();
        // The last status stays, so a script of one entry describes a service that hangs in that
        // state for good.
        if (theScript->statuses.size() > 1) theScript->statuses.pop_front();
        return 0;
    }
    int QueryConfig(ServiceConfig&) override { return service_error::kInsufficientBuffer; }
    int Start() override { return 0; }
    int Control(std::uint32_t, ServiceStatus&) override { return 0; }
    int Delete() override { return 0; }
};

// Opens a new handle for whatever name is asked. The position in the script lies outside the
// handle, so opening the service again does not start the script over.
class ScriptedManager : public ServiceManagerHandle {
public:
    int Open(const std::string&, std::unique_ptr<ServiceHandle>& service) override {
        service = std::make_unique<ScriptedService>();
        return 0;
    }
    int Create(const std::string&, const std::string&, const std::string&, std::unique_ptr<ServiceHandle>&) override {
        return 0;
    }
};

// Stands in for OpenLocalServiceManager as the third argument of ServiceControl.
int OpenScriptedManager(std::unique_ptr<ServiceManagerHandle>& manager) {
    manager = std::make_unique<ScriptedManager>();
    return 0;
}

// Builds a status from the three fields the scripts vary. The state is the caller's choice and
// need not be a pending one; the script below ends with a running service.
ServiceStatus Pending(std::uint32_t state, std::uint32_t checkPoint, std::uint32_t waitHint) {
    ServiceStatus status;
    status.currentState = state;
    status.checkPoint = checkPoint;
    status.waitHint = waitHint;
    return status;
}

TEST(ServiceWait, AFallingCheckPointEndsTheWaitAndTheRealStateIsReported) {
    // The check point goes from 3 to 5, which is progress, and then falls to 2, which ends the
    // wait at the third query. The "running" entry is there to prove that it is never read.
    Script script{{Pending(service_state::kStartPending, 3, 0), Pending(service_state::kStartPending, 5, 0),
                   Pending(service_state::kStartPending, 2, 0), Pending(service_state::kRunning, 0, 0)}};
    theScript = &script;
    RecordingLog log;
    // The 30 s are far more than the script needs, so a wait that overlooked the fall would go on
    // to "running" and return true.
    ServiceControl control(log, std::chrono::seconds(30), OpenScriptedManager);
    EXPECT_FALSE(control.StartNamedService("Scripted"));
    EXPECT_EQ(script.queries, 3);  // the wait ended at the fall, not at "running" or the deadline
    EXPECT_THAT(log.lines, ElementsAre(Pair("Status", "Starting service Scripted"), Pair("Error", "Starting service.")));
}

TEST(ServiceWait, WaitHintsNeitherSpinNorSleepPastTheDeadline) {
    // The two extremes of a hint: 0 would make a loop that trusts it poll without a pause, and
    // 0xFFFFFFFF milliseconds would make it sleep for almost 50 days.
    for (const std::uint32_t waitHint : {0u, 0xFFFFFFFFu}) {
        Script script{{Pending(service_state::kStopPending, 1, waitHint)}};
        theScript = &script;
        RecordingLog log;
        ServiceControl control(log, std::chrono::seconds(1), OpenScriptedManager);
        // A stop that runs out of time goes on to terminate the named program, as the test of the
        // stuck service shows. The name therefore has to be one that no process bears.
        EXPECT_FALSE(control.StopNamedService("Scripted", "no-such-program-" + ProcessTag() + ".exe"));
        // Polls come at least 250 ms apart and at most 2 s, never past the 1 s deadline.
        EXPECT_GE(script.queries, 2) << waitHint;
        // At 250 ms apart, polls fall at 0, 250, 500, 750 and 1000 ms, which makes five; six
        // leaves room for one more. With the huge hint the sleep is cut to the deadline, which
        // leaves one poll at the start and one at the end.
        EXPECT_LE(script.queries, 6) << waitHint;
        EXPECT_THAT(log.lines, ElementsAre(Pair("Status", "Stopping service Scripted"), Pair("Error", "Stopping service.")));
    }
}

// ---- real services through the local service manager ----

class LocalServiceTest : public ::testing::Test {
protected:
    // Gives each test its own copy of the test program. The process id in the program's and the
    // service's name keeps test runs at the same time from sharing a service or terminating each
    // other's program.
    void SetUp() override {
        programName_ = "svc_" + ProcessTag();
#ifdef _WIN32
        programName_ += ".exe";
#endif
        serviceName_ = "VantrelTest" + ProcessTag();
        // The blank in the folder's name makes these tests depend on correct quoting of the path.
        programPath_ = sandbox_.root() / "program folder" / programName_;
        fs::create_directories(programPath_.parent_path());
        fs::copy_file(TEST_SERVICE_PATH, programPath_);
        journal_ = sandbox_.root() / "journal.txt";
    }

    // Runs after a failed test too, so no process or registration outlives it. The program is
    // terminated first, because a service that hangs would not end by itself.
    void TearDown() override {
        ServiceControl::KillProcessByName(programName_);
        try {
            // Raises when the service does not exist, as after a test that removed it itself; that
            // is no failure here.
            ServiceControl(quiet_).RemoveService(serviceName_);
        } catch (const std::exception&) {
        }
    }

    // The registered command line: the quoted program and the test service's options.
    std::string CommandLine(const std::string& extraOptions = "") const {
        // The extra options follow the closing quote directly, so they have to begin with a blank,
        // as " --hang-on-stop" does.
        return "\"" + programPath_.string() + "\" --name " + serviceName_ + " --journal \"" + journal_.string() + "\"" +
               extraOptions;
    }

    // The names of the service's handlers in the order they ran, one per line. A journal that was
    // never written reads as an empty list.
    std::vector<std::string> Journal() const {
        std::vector<std::string> handlers;
        std::ifstream file(journal_);
        for (std::string line; std::getline(file, line);) handlers.push_back(line);
        return handlers;
    }

    // Asks the manager anew on each call, so Eventually can use it to wait for a state that
    // another process brings about.
    std::uint32_t State(ServiceControl& control) const {
        ServiceStatus status;
        std::string displayName, path;
        control.QueryServiceInfo(serviceName_, status, displayName, path);
        return status.currentState;
    }

    testing::TestSandbox sandbox_;
    RecordingLog quiet_;
    std::string programName_;
    std::string serviceName_;
    fs::path programPath_;
    fs::path journal_;
};

TEST_F(LocalServiceTest, InstallStartQueryStopAndRemove) {
    RecordingLog log;
    ServiceControl control(log);
    // ServiceStatusText gives the path in lower case, while QueryServiceInfo below keeps its
    // capitals. The cast matters because std::tolower is undefined for negative values, which a
    // plain char may hold.
    const std::string pathInLowerCase = [&] {
        std::string text = programPath_.string();
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();

    ASSERT_TRUE(control.InstallService(serviceName_, "Vantrel Test Service", CommandLine()));
    EXPECT_EQ(control.ServiceStatusText(serviceName_), "Vantrel Test Service: Stopped " + pathInLowerCase);
    EXPECT_FALSE(control.IsServiceRunning(serviceName_));

    ASSERT_TRUE(control.StartNamedService(serviceName_));
    EXPECT_TRUE(control.IsServiceRunning(serviceName_));
    EXPECT_EQ(control.ServiceStatusText(serviceName_), "Vantrel Test Service: Running " + pathInLowerCase);
    ServiceStatus status;
    std::string displayName, path;
    ASSERT_TRUE(control.QueryServiceInfo(serviceName_, status, displayName, path));
    EXPECT_EQ(path, programPath_.string());  // without the quotes it is registered with

    EXPECT_TRUE(control.StartNamedService(serviceName_));  // already running: still a success
    EXPECT_TRUE(control.StopNamedService(serviceName_, programName_));
    EXPECT_FALSE(control.IsServiceRunning(serviceName_));
    control.RemoveService(serviceName_);
    // A removed service raises nothing here: name and path are empty and the state reads
    // "Unknown".
    EXPECT_EQ(control.ServiceStatusText(serviceName_), ": Unknown ");

    // One "SvcStart" for two calls of StartNamedService: the second found the service running and
    // did not reach its handler.
    EXPECT_THAT(Journal(), ElementsAre("SvcStart", "SvcStop"));
    const std::string& name = serviceName_;
    // The second start still writes the same two lines as the first, so the log alone does not
    // tell them apart.
    EXPECT_THAT(log.lines, ElementsAre(Pair("Status", "Installing Vantrel Test Service at " + CommandLine()),
                                       Pair("Status", "Vantrel Test Service installed."),
                                       Pair("Status", "Starting service " + name), Pair("Status", name + " started."),
                                       Pair("Status", "Starting service " + name), Pair("Status", name + " started."),
                                       Pair("Status", "Stopping service " + name), Pair("Status", name + " stopped."),
                                       Pair("Status", "Deleting service: " + name), Pair("Status", name + " deleted.")));
}

TEST_F(LocalServiceTest, InstallingAnExistingServiceSucceedsAndKeepsIt) {
    RecordingLog log;
    ServiceControl control(log);
    ASSERT_TRUE(control.InstallService(serviceName_, "First Name", CommandLine()));
    // True means that a service of this name is registered, not that this call's display name and
    // path are in effect. The log names the display name that was passed, yet the query below
    // still gives the first registration.
    EXPECT_TRUE(control.InstallService(serviceName_, "Second Name", "/elsewhere/other.exe"));
    EXPECT_THAT(log.lines.back(), Pair("Status", "Second Name installed."));
    ServiceStatus status;
    std::string displayName, path;
    ASSERT_TRUE(control.QueryServiceInfo(serviceName_, status, displayName, path));
    EXPECT_EQ(displayName, "First Name");
    EXPECT_EQ(path, programPath_.string());
}

TEST_F(LocalServiceTest, RemovingAMissingServiceRaisesTheSystemsMessage) {
    RecordingLog log;
    ServiceControl control(log);
    // Removing raises an error and leaves the log with its opening line only. Starting the same
    // missing service, further down, raises nothing: it returns false and puts the message into
    // the log. Callers have to handle the two differently.
    const std::string missing = "Missing" + ProcessTag();
    try {
        control.RemoveService(missing);
        FAIL() << "no error";
    } catch (const ServiceControlError& error) {
        EXPECT_EQ(error.code(), service_error::kServiceDoesNotExist);
        EXPECT_EQ(std::string(error.what()),
                  "Open service " + missing + " failed. " + ServiceErrorText(service_error::kServiceDoesNotExist));
#ifndef _WIN32
        EXPECT_THAT(error.what(), HasSubstr("The specified service does not exist as an installed service."));
#endif
    }
    EXPECT_THAT(log.lines, ElementsAre(Pair("Status", "Deleting service: " + missing)));
    EXPECT_FALSE(control.StartNamedService(missing));
    EXPECT_THAT(log.lines.back().second, HasSubstr("Open service " + missing + " failed."));
}

// A service that ends during its start is not waited for (the wait here is far longer than the
// test may run), and the error line carries what its program said.
TEST_F(LocalServiceTest, AFailedStartEndsTheWaitAndSaysWhy) {
    RecordingLog log;
    ServiceControl control(log, std::chrono::hours(1));
    ASSERT_TRUE(control.InstallService(serviceName_, "Vantrel Test Service", CommandLine(" --refuse-start")));
    // Drops the lines of the installation, so the comparison below covers the start alone.
    log.lines.clear();
    EXPECT_FALSE(control.StartNamedService(serviceName_));
#ifdef _WIN32
    // Windows keeps what a service says in its event log: the line gives its exit code's text.
    const std::string reason = ServiceErrorText(service_error::kServiceSpecificError);
#else
    const std::string reason = "test_service: refused to start, as asked";
#endif
    EXPECT_THAT(log.lines, ElementsAre(Pair("Status", "Starting service " + serviceName_), Pair("Error", "Starting service. " + reason)));
}

TEST_F(LocalServiceTest, AServiceStuckInStopPendingIsTerminatedAndNotReportedStopped) {
    RecordingLog log;
    // The service never finishes its stop, so the test lasts as long as this wait; 2 s keeps it
    // short.
    ServiceControl control(log, std::chrono::seconds(2));
    ASSERT_TRUE(control.InstallService(serviceName_, "Vantrel Test Service", CommandLine(" --hang-on-stop")));
    ASSERT_TRUE(control.StartNamedService(serviceName_));
    log.lines.clear();

    // False although the program is terminated afterwards: a service that had to be ended by force
    // did not stop in order, and the caller must learn of it.
    EXPECT_FALSE(control.StopNamedService(serviceName_, programName_));
    EXPECT_THAT(log.lines, ElementsAre(Pair("Status", "Stopping service " + serviceName_), Pair("Error", "Stopping service.")));
    // The stop did reach its handler, so it is the handler that hangs and not the request that got
    // lost.
    EXPECT_THAT(Journal(), ElementsAre("SvcStart", "SvcStop"));
    // Its program was terminated, so the service reads stopped soon after.
    if (ServiceManagerSeesTerminatedProcesses()) {
        EXPECT_TRUE(Eventually([&] { return State(control) == service_state::kStopped; }));
    }
}

TEST_F(LocalServiceTest, PauseAndContinueReachTheHandlersAndADeadProcessReadsStopped) {
    RecordingLog log;
    ServiceControl control(log);
    ASSERT_TRUE(control.InstallService(serviceName_, "Vantrel Test Service", CommandLine()));
    ASSERT_TRUE(control.StartNamedService(serviceName_));

    // Pause and continue are sent through the manager's own handles, next to the control that
    // reads the state.
    std::unique_ptr<ServiceManagerHandle> manager;
    std::unique_ptr<ServiceHandle> service;
    ASSERT_EQ(OpenLocalServiceManager(manager), 0);
    ASSERT_EQ(manager->Open(serviceName_, service), 0);
    ServiceStatus status;
    ASSERT_EQ(service->Control(service_control::kPause, status), 0);
    // The handler runs in the service's process, so the new state may come after Control has
    // returned. Waiting for "paused" also keeps the continue from arriving too early.
    EXPECT_TRUE(Eventually([&] { return State(control) == service_state::kPaused; }));
    ASSERT_EQ(service->Control(service_control::kContinue, status), 0);
    EXPECT_TRUE(Eventually([&] { return State(control) == service_state::kRunning; }));
    EXPECT_THAT(Journal(), ElementsAre("SvcStart", "SvcPause", "SvcContinue"));

    EXPECT_TRUE(ServiceControl::KillProcessByName(programName_));
    // The rest needs the manager to notice the dead process.
    if (!ServiceManagerSeesTerminatedProcesses()) return;
    EXPECT_TRUE(Eventually([&] { return State(control) == service_state::kStopped; }));
    // The handle was opened while the service ran. It stays usable after the process has died, and
    // the request is answered with an error code.
    EXPECT_EQ(service->Control(service_control::kStop, status), service_error::kServiceNotActive);
    EXPECT_TRUE(control.StartNamedService(serviceName_));  // and it can be started again
}

TEST_F(LocalServiceTest, KillProcessByNameMatchesCapitalsAndFullPaths) {
    RecordingLog log;
    ServiceControl control(log);
    ASSERT_TRUE(control.InstallService(serviceName_, "Vantrel Test Service", CommandLine()));

    std::string capitals = programName_;
    // With process id 4711 the Linux program "svc_4711" is looked for as "SVC_4711.EXE", so case
    // and extension are tested together.
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
#ifndef _WIN32
    capitals += ".EXE";  // "name.exe" stands for the Linux program "name"
#endif
    ASSERT_TRUE(control.StartNamedService(serviceName_));
    EXPECT_TRUE(ServiceControl::KillProcessByName(capitals));
    if (ServiceManagerSeesTerminatedProcesses()) {
        // The wait is also needed for the start that follows: while the manager still reads
        // "running", a start counts as a success without a new process, and the second kill would
        // find nothing.
        EXPECT_TRUE(Eventually([&] { return State(control) == service_state::kStopped; }));
    }

#ifndef _WIN32
    // Linux lists the program's whole path, and the whole name matches as well.
    ASSERT_TRUE(control.StartNamedService(serviceName_));
    EXPECT_TRUE(ServiceControl::KillProcessByName(programPath_.string()));
    EXPECT_TRUE(Eventually([&] { return State(control) == service_state::kStopped; }));
#endif

    // No match is reported as false and does not raise.
    EXPECT_FALSE(ServiceControl::KillProcessByName("no-such-program-" + ProcessTag() + ".exe"));
}

TEST_F(LocalServiceTest, TheInstallAndUninstallSwitchesRegisterTheProgramItself) {
    // Runs the program with the given switches through the shell, collects what it writes to
    // standard output and returns the status from pclose. On Linux that is a wait status and not
    // the bare exit code, so it should only be compared with zero.
    const auto run = [&](const std::string& switches, std::string& output) {
        std::string command = "\"" + programPath_.string() + "\" --name " + serviceName_ + " --journal \"" +
                              journal_.string() + "\" " + switches;
#ifdef _WIN32
        command = "\"" + command + "\"";  // cmd.exe takes off the outer quotes
#endif
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[256];
        // Each run starts with empty output, so a check sees the text of its own run only.
        output.clear();
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        return pclose(pipe);
    };
    std::string output;
    EXPECT_EQ(run("INSTALL SILENT", output), 0);
    EXPECT_EQ(output, "");
    // The installing process itself runs this handler. There is no "SvcStart", so installing does
    // not start the service.
    EXPECT_THAT(Journal(), ElementsAre("SvcAfterInstall"));
    RecordingLog log;
    ServiceControl control(log);
    ServiceStatus status;
    std::string displayName, path;
    ASSERT_TRUE(control.QueryServiceInfo(serviceName_, status, displayName, path));
    EXPECT_EQ(displayName, "Vantrel Test Service");
    EXPECT_EQ(path, programPath_.string());

    // Unlike InstallService above, which returns true for an existing service, the switch reports
    // it as a failure through the exit code.
    EXPECT_NE(run("/install", output), 0);  // it exists already
    // Without "SILENT" the program says what it did, which the next check relies on.
    EXPECT_EQ(run("-uninstall", output), 0);
    EXPECT_THAT(output, HasSubstr("Service uninstalled successfully"));
    // A service that is gone makes the query return false and not raise.
    EXPECT_FALSE(control.QueryServiceInfo(serviceName_, status, displayName, path));
}

}  // namespace
}  // namespace vantrel::platform
