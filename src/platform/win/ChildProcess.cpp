/*
 * Starts a program with its output and error streams joined in one pipe, and collects what it
 * writes until it ends. Start builds the command line and pipe and keeps the handles in State,
 * which the other methods share. Output grows only while WaitForOutput or Wait runs, since nothing
 * reads in the background. Wait stores the exit result, after which Kill does nothing and a second
 * Wait returns the stored value.
 */
#include "../ChildProcess.h"

#include "../SystemError.h"
#include "WinText.h"

#include <windows.h>

#include <optional>
#include <thread>

namespace vantrel::platform {

namespace {

// The exit code Kill gives the child, so that Wait can tell a kill from a normal end.
constexpr UINT kKilledExitCode = 0xDEADu;

// Quotes an argument so that the usual Windows parsing gives back the same text. An empty one
// becomes "" because it would otherwise vanish from the command line.
std::wstring QuotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; others stay as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

}  // namespace

struct ChildProcess::State {
    HANDLE process = nullptr;
    HANDLE output = nullptr;
    DWORD id = 0;
    std::string received;
    // Set once Wait has seen the end; while empty, the child may still be running.
    std::optional<ChildExit> exit;
    bool killed = false;

    ~State() {
        if (output) CloseHandle(output);
        if (process) CloseHandle(process);
    }

    // Reads what the pipe holds now; false when it held nothing.
    bool ReadAvailable() {
        // Peeking first avoids blocking, as ReadFile would wait on an empty pipe. A pipe whose
        // writers are gone also gives false.
        DWORD available = 0;
        if (!PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr) || available == 0) return false;
        std::string buffer(available, '\0');
        DWORD count = 0;
        if (!ReadFile(output, buffer.data(), available, &count, nullptr) || count == 0) return false;
        received.append(buffer.data(), count);
        return true;
    }
};

ChildProcess ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        throw SystemError("Cannot create a pipe for " + program + ":", static_cast<int>(GetLastError()));
    // Both ends were created inheritable, but the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    const std::wstring wideProgram = win::Widen(program);
    std::wstring commandLine = QuotedArgument(wideProgram);
    for (const std::string& argument : arguments) commandLine += L" " + QuotedArgument(win::Widen(argument));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION information{};
    // Naming the program separately avoids a search along the path and any guess at where its name
    // ends. CreateProcessW may change the command line, so it gets a writable buffer, and the
    // child receives the pipe only because handle inheritance is on.
    const BOOL started = CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &information);
    // Read before CloseHandle, which could replace the error code.
    const DWORD error = GetLastError();
    // The child has its own copy. Keeping this one open would stop the pipe from ever reporting
    // that its writers are gone.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw SystemError("Cannot start " + program + ":", static_cast<int>(error));
    }
    CloseHandle(information.hThread);

    auto state = std::make_unique<State>();
    state->process = information.hProcess;
    state->output = readEnd;
    state->id = information.dwProcessId;
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

// A moved-from object has no state and a finished child has its exit stored; any other child is
// killed and waited for, so none outlives its owner.
ChildProcess::~ChildProcess() {
    if (!state_ || state_->exit) return;
    Kill();
    Wait();
}

bool ChildProcess::WaitForOutput(std::chrono::milliseconds timeout) {
    // Anonymous pipes cannot be waited on; a short poll is plenty for a test helper.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (state_->ReadAvailable()) return true;
        // The child may have written between the read above and its end, so the pipe is read once
        // more before giving up.
        if (WaitForSingleObject(state_->process, 0) == WAIT_OBJECT_0) return state_->ReadAvailable();
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::Kill() {
    if (state_->exit) return;
    // Marked only if the call succeeds; it fails for a child that has already ended.
    if (TerminateProcess(state_->process, kKilledExitCode)) state_->killed = true;
}

// Empties the pipe about every 20 ms while waiting, because a child blocked on a full pipe would
// never end. What is left is read after the end.
ChildExit ChildProcess::Wait() {
    if (state_->exit) return *state_->exit;
    while (WaitForSingleObject(state_->process, 20) == WAIT_TIMEOUT) state_->ReadAvailable();
    while (state_->ReadAvailable()) {
    }
    DWORD code = 0;
    GetExitCodeProcess(state_->process, &code);
    ChildExit exit;
    // Both are needed: the child may return this code by itself, or end with its own code just as
    // Kill is called.
    exit.killed = state_->killed && code == kKilledExitCode;
    exit.exitCode = exit.killed ? 0 : static_cast<int>(code);
    state_->exit = exit;
    return exit;
}

const std::string& ChildProcess::Output() const { return state_->received; }

std::uint32_t ChildProcess::id() const { return state_->id; }

}  // namespace vantrel::platform
