/*
 * Takes a command line from its raw words to an exit status. RunCommandLine hands the words to
 * Dispatch, which answers help itself or finds the command, parses the rest against its syntax and
 * runs it. Failures travel as exceptions: Dispatch turns a command's usage errors into that
 * command's own status, and RunCommandLine catches what is left.
 */
#include "Command.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vantrel::vtctl {
namespace {

bool IsHelpFlag(std::string_view argument) { return argument == "--help" || argument == "-h"; }

std::string Usage(const std::vector<const Command*>& commands) {
    std::string text =
        "Usage: vtctl COMMAND [ARGUMENTS]\n"
        "\n"
        "Drives the Vantrel Server programs' own code from the command line.\n"
        "Set VANTREL_SANDBOX to a folder to keep all machine state below it.\n"
        "\n"
        "Commands:\n";
    for (const Command* command : commands) {
        std::string name = command->name;
        // Pads short names so that the synopses line up: "log" gets nine blanks. The maximum keeps
        // resize from cutting a name longer than 12.
        name.resize(std::max<std::size_t>(name.size(), 12), ' ');
        text += "  " + name + "  " + command->synopsis + "\n";
    }
    return text + "\nRun \"vtctl COMMAND --help\" for the arguments of a command.\n";
}

int ReportUsageError(const UsageError& error, int status) {
    WriteError(std::string("vtctl: ") + error.what() + "\n");
    return status;
}

int Dispatch(const std::vector<const Command*>& commands, const std::vector<std::string>& line) {
    if (line.empty()) throw UsageError("no command given (see vtctl --help)");
    const std::string& name = line.front();
    if (IsHelpFlag(name)) {
        WriteOut(Usage(commands));
        return kExitOk;
    }
    const Command* command = nullptr;
    for (const Command* candidate : commands)
        if (name == candidate->name) command = candidate;
    if (command == nullptr) throw UsageError("unknown command \"" + name + "\" (see vtctl --help)");
    const std::vector<std::string> arguments(line.begin() + 1, line.end());
    // Answered before parsing, since a command that requires a word would otherwise refuse a lone
    // --help.
    if (arguments.size() == 1 && IsHelpFlag(arguments.front())) {
        WriteOut(command->help);
        return kExitOk;
    }
    // Covers run as well as the parsing, so a UsageError raised deep inside a command also ends
    // with its usageStatus.
    try {
        return command->run(ParseArguments(command->name, command->syntax, arguments));
    } catch (const UsageError& error) {
        return ReportUsageError(error, command->usageStatus);
    }
}

}  // namespace

int RunCommandLine(const std::vector<const Command*>& commands, const std::vector<std::string>& line) {
    try {
        return Dispatch(commands, line);
    } catch (const UsageError& error) {
        return ReportUsageError(error, kExitUsage);
    } catch (const std::exception& error) {
        WriteError(std::string("vtctl: ") + error.what() + "\n");
        return kExitFailure;
    }
}

void WriteOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once, so that lines appear as they are written and keep their order relative to
    // standard error.
    std::fflush(stdout);
}

void WriteError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vantrel::vtctl
