// vtctl of the build without Qt (cmake/windows, the Windows build tested under Wine): the
// commands that work on table files alone, with the same texts and exit statuses as the vtctl
// of the full build.
#include "Command.h"

#include "platform/Utf8Paths.h"

using namespace vantrel::vtctl;

int main(int argc, char* argv[]) {
    return RunCommandLine({&SampleCommand(), &VerifyCommand(), &RepairCommand()},
                          vantrel::platform::ProgramArguments(argc, argv));
}
