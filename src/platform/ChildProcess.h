// ChildProcess: a program started with arguments (never through a shell), whose standard output
// and standard error arrive through one pipe. Tests use it to start a helper, wait until it says
// it is ready, and kill it at a chosen moment, the same way on both systems.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::platform {

struct ChildExit {
    bool killed = false;  // ended by Kill (or a signal), not by returning
    int exitCode = 0;     // the program's exit status when it returned
};

class ChildProcess {
public:
    // Starts `program` (a full path) with `arguments`. Raises SystemError when it cannot start.
    static ChildProcess Start(const std::string& program, const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();  // kills and waits for a child that still runs

    // Waits until the child has written something since the last call, or ended, or the time
    // is up; true when there was output. What arrived is kept for Output().
    bool WaitForOutput(std::chrono::milliseconds timeout);
    // Ends the child at once (Linux: SIGKILL; Windows: TerminateProcess).
    void Kill();
    // Waits for the child to end; collects the rest of its output.
    ChildExit Wait();
    // Everything the child wrote so far.
    const std::string& Output() const;

    std::uint32_t id() const;

    struct State;

private:
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vantrel::platform
