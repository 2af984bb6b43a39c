/*
 * Runs a program with its standard output and error joined in one pipe and collects what it
 * writes. Start spawns the child and hands the pid and the pipe's read end to the State;
 * WaitForOutput, called alone or from within Wait, appends what arrives to the received text. Wait
 * reaps the child once and stores its exit, after which Kill and the destructor leave the pid
 * alone. A child not yet reaped when its owner is destroyed is killed and reaped there.
 */
#include "../ChildProcess.h"

#include "../SystemError.h"
#include "UniqueFd.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>

extern char** environ;

namespace vantrel::platform {

struct ChildProcess::State {
    pid_t pid = -1;
    posix::UniqueFd output;
    std::string received;
    std::optional<ChildExit> exit;

    bool atEnd = false;

    // One read after poll reported the pipe readable; false at the end of the stream.
    bool ReadAvailable() {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(output.get(), buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
                return true;
            }
            if (count < 0 && errno == EINTR) continue;
            // A count of 0 means that all write ends are closed; a read error other than an
            // interruption ends the stream too.
            atEnd = true;
            return false;
        }
    }
};

ChildProcess ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    // Close-on-exec keeps these two descriptors out of the started program; the copies that dup2
    // makes for its standard output and error stay open across exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw SystemError("Cannot create a pipe for " + program + ":", errno);
    posix::UniqueFd readEnd(pipeEnds[0]);
    posix::UniqueFd writeEnd(pipeEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report it through errno.
    if (result != 0) throw SystemError("Cannot start " + program + ":", result);

    auto state = std::make_unique<State>();
    state->pid = pid;
    state->output = std::move(readEnd);
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
    // A moved-from object has no State and so no child to end.
    if (!state_ || state_->exit) return;
    Kill();
    Wait();
}

bool ChildProcess::WaitForOutput(std::chrono::milliseconds timeout) {
    if (state_->atEnd) return false;
    pollfd entry{state_->output.get(), POLLIN, 0};
    // The deadline is fixed once, so a poll repeated after a signal waits only for the time left.
    // The clamp to 0 below matters because a negative timeout makes poll wait without limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready > 0) return state_->ReadAvailable();
        if (ready == 0) return false;
        if (errno != EINTR) throw SystemError("Cannot wait for the output of a child process:", errno);
    }
}

void ChildProcess::Kill() {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (!state_->exit) ::kill(state_->pid, SIGKILL);
}

ChildExit ChildProcess::Wait() {
    if (state_->exit) return *state_->exit;
    // Reads while waiting, so that a child writing more than the pipe holds is not blocked; a
    // grandchild that inherited the pipe cannot keep this waiting once the child has ended.
    int status = 0;
    for (;;) {
        WaitForOutput(std::chrono::milliseconds(20));
        const pid_t ended = ::waitpid(state_->pid, &status, WNOHANG);
        if (ended == state_->pid) break;
        if (ended < 0 && errno != EINTR) throw SystemError("Cannot wait for a child process:", errno);
    }
    // The child may have written just before it ended; this takes what is still in the pipe.
    while (WaitForOutput(std::chrono::milliseconds(0))) {
    }
    ChildExit exit;
    exit.killed = WIFSIGNALED(status);
    exit.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    state_->exit = exit;
    return exit;
}

const std::string& ChildProcess::Output() const { return state_->received; }

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(state_->pid); }

}  // namespace vantrel::platform
